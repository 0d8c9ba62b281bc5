// Storage of the text screen's memory.
#include "platform/pc/text_memory.h"

std::array<Cell, kScreenCells> TextScreen{};
