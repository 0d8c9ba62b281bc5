// The title and help screens as crunched data. The bytes in screen_data.cpp are made by
// tools/crunch_art from the drawings in display/art/; a test checks that they still match.
#pragma once

#include "display/crunch.h"

extern const CrunchedScreen TitleScreenData;
extern const CrunchedScreen HelpScreenData;
