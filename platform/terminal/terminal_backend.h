// The terminal backend: the program's link to a real terminal. It refuses TERM=dumb, and a terminal
// without UTF-8, however late the probe's answer comes while answers are awaited; sends the
// start-up queries from inside the alternate screen and takes their late answers; asks a window
// too small at start to grow; reads only as much input as the keyboard buffer has room for;
// pushes and pops the named picture's title; keeps the picture before a hang-up ends it; sends
// the clipboard as OSC 52 between frames.
#pragma once

// Checks that standard input and output are a terminal, takes it into raw mode and the alternate
// screen and installs the handlers that restore it on every way out. Exits with a message on
// standard error when there is no terminal.
void StartTerminalBackend();
