// The picture named on the command line: read before the terminal or window is touched, put on
// the canvas when the editor opens, and kept on disk as it changes, on every way out too. Also
// the one-shot conversion of --write, which reads a picture the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/picture.h"
#include "program/command_line.h"

// Reads the named picture for a session (read_only: for looking only) and checks it can be held;
// false with one line for standard error otherwise. Nothing is shown or drawn yet.
bool PrepareNamedPicture(std::string_view program, const std::string& path, bool read_only,
                         std::string& error);

// Without a name: a new picture, untitled-YYYYMMDD-HHMMSS.ans in the state folder (the temporary
// folder when that cannot be made), kept as a named picture is; made at the first change, and the
// last line says where it went. False when no folder can take it (nothing is kept then).
bool PrepareUntitledPicture(std::string_view program);

// From the program's start, once the title is gone: the picture onto the canvas, read as Alt-L
// reads it (the same readers), and its keeping handed to the backends.
void OpenNamedPicture();

// As soon as the editing loop ends: the picture kept if it changed (or the recovery file
// written), once.
void KeepNamedPicture();
// At the end: KeepNamedPicture if it has not run; the exit code (non-zero when the picture could
// not be kept). The line on standard error follows when the backend has given the terminal back.
int FinishNamedPicture();

// The picture on the canvas in format (not .png) as --write writes it: the named picture's SAUCE
// record kept, a new one for a .bin that came without. The bytes stay valid until the next call
// or keeping; false when they did not fit.
bool EncodeCanvas(PictureFormat format, std::span<const std::uint8_t>& bytes);

// --write: reads PICTURE (or takes an empty canvas) and writes OUT in its extension's format,
// without starting the editor; one line on standard error says what was written. The exit code.
int ConvertPicture(const CommandLine& line, std::string_view program);
