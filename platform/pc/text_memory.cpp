#include "platform/pc/text_memory.h"

std::array<Cell, kScreenCells> TextScreen{};
