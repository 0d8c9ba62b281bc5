// Placeholder until this piece is written.
#include "loading/idf_reader.h"
void ReadIdfFile(const ShortString&) {}
