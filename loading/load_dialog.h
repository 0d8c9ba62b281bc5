// The Load File dialog (Alt-L): the directory listing, the typed name and the reader it selects
// (the file read onto the canvas by loading/picture_loading).
#pragma once

void LoadDialog();
