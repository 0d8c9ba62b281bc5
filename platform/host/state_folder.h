// The folder of this user's own files for the program: $XDG_STATE_HOME/tesserae, or
// ~/.local/state/tesserae. Pictures that have nowhere else to go are kept there: the recovery
// files, and a drawing started without a name.
#pragma once

#include <string>

// The folder's path, "" when neither variable gives an absolute one. Not async-signal-safe (it
// reads the environment): read it once, at the start.
std::string StateFolder();

// The temporary folder: $TMPDIR when absolute, else /tmp.
std::string TemporaryFolder();

// Makes path and each missing folder above it (mode 0700); 0, or the errno of the first that
// cannot be made (ENOTDIR when one is there but no folder).
int MakeFolders(const std::string& path);
