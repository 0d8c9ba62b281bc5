// Reading .ANS and .ASC pictures: text with a small set of ANSI escape sequences.
#pragma once

#include "platform/short_string.h"

void ReadAnsiFile(const ShortString& name);
