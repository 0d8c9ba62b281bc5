// Placeholder until this piece is written.
#include "loading/ansi_reader.h"
void ReadAnsiFile(const ShortString&) {}
