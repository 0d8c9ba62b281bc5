// Reading .IDF pictures: view limits, then run-length coded cells.
#pragma once

#include "platform/short_string.h"

void ReadIdfFile(const ShortString& name);
