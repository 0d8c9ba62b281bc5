// The page's files: the one picture it keeps in the browser's storage (localStorage, written at
// once, so a closed tab loses nothing that was kept), pictures the user drops on the page or
// chooses, and the downloads of the picture on the canvas. The page going away or out of sight
// keeps at once (KeepNow); a dropped or chosen file is 16 MiB at most.
#pragma once

// The folder the page starts in, holding the example pictures and those the user adds (the Load
// File dialog lists it).
inline constexpr const char* kWebPictureFolder = "/home/web_user";

// The picture the page edits: named on its command line, so the by-name keeping keeps it as it
// keeps any named file; the browser's storage holds a copy of each keeping.
inline constexpr const char* kWebKeptPicture = "/kept/PICTURE.XB";

// Before the command line is read: puts the picture the browser's storage holds (if any) at
// kWebKeptPicture. Returns kWebKeptPicture.
const char* RestoreWebPicture();

// Takes drops, the file chooser, the download buttons and the page going away.
void StartWebFiles();

// At each wait and at the end: when the keeping has written the picture since the last call, its
// bytes go into the browser's storage.
void StoreKeptWebPicture();
