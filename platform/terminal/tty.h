// The terminal device: raw mode and its exact restoration, the signal handlers that restore it on
// every way out (and bring it back after a stop), and a self-pipe through which signals wake the
// main loop. Handlers only write precomputed bytes, call tcsetattr and set flags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/window_size.h"

// Opens the terminal that standard input and output are. False, with the reason in error, when
// either of them is not a terminal.
bool TtyOpen(std::string& error);

// Opens the terminal on this pair of descriptors, which need not be a terminal at all (a socket
// pair in a test: the modes and the window's size are then unknown, and what is written or read
// is all there is). Both are made non-blocking until the restore. False, with the reason in
// error, when the wake-up pipe cannot be made.
bool TtyOpen(int input_fd, int output_fd, std::string& error);

int TtyInputFd();   // non-blocking; keys and the terminal's replies
int TtyOutputFd();  // non-blocking; frames
int TtyWakeFd();    // readable when a signal has left something to do

// Saves the terminal's modes and switches to raw mode (no echo, no signals from keys, no output
// processing), then installs the signal and exit handlers.
void TtyEnterRawMode();

// The bytes that set up the session's screen (alternate screen, modes) and the ones that undo
// them; enter is written now and again after a stop. Both are kept for the signal handlers.
void TtyEnterSession(std::string_view enter, std::string_view leave);

// Replaces the bytes kept for the handlers without writing anything (the modes of the session
// changed once the terminal's answers came).
void TtyUpdateSession(std::string_view enter, std::string_view leave);

// Bytes written only when the session ends for good, after everything else (not at a stop): the
// request that gives the window back the size it had. Empty: none.
void TtySetEndBytes(std::string_view bytes);

// Whether the bytes written so far leave a synchronized update open. The leave bytes always
// follow a CAN (a sequence may be cut off); an open update is ended before them, and only then,
// since a terminal may complain about an end without a beginning.
void TtySetFrameOpen(bool open);

// From now on the terminal's own interrupt key (as the shell had it, Ctrl-C as a rule) raises a
// signal that stands for Ctrl-Break, while the program reads no input; typed input stays queued.
void TtyInterruptAsBreak();
bool TtyTakeBreak();  // the interrupt key was pressed since the last call

// Stops the program as the terminal's suspend key would (the terminal's whole foreground group,
// so a wrapper such as make stops with it), the terminal restored first, when a shell with job
// control can bring it back; does nothing otherwise. Set up again once continued.
void TtySuspend();

// Undoes everything: writes the leave bytes, then after (text for the main screen), then the end
// bytes, then restores the saved modes. Does nothing the second time. Safe in a signal handler only
// through the handlers themselves.
void TtyRestore(std::string_view after = {});

// Writes all of bytes, waiting at most timeout_ms for a slow terminal. False when the terminal
// is gone or did not take them in time.
bool TtyWriteAll(int fd, std::string_view bytes, int timeout_ms);

// What the signal handlers left to do, each reported once.
bool TtyTakeResized();    // SIGWINCH
bool TtyTakeContinued();  // SIGCONT: the session was set up again, everything must be repainted
void TtyDrainWake();

// The window's size in cells, as the terminal reports it (0 when unknown).
WindowSize TtyWindowSize();
