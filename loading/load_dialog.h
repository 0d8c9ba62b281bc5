// The Load File dialog (Alt-L): the directory listing, the typed name and the reader it selects.
#pragma once

void LoadDialog();
