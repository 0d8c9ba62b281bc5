// Placeholder until this piece is written.
#include "loading/load_dialog.h"
void LoadDialog() {}
