// The terminal backend: the program's link to a real terminal.
#pragma once

// Checks that standard input and output are a terminal, takes it into raw mode and the alternate
// screen and installs the handlers that restore it on every way out. Exits with a message on
// standard error when there is no terminal.
void StartTerminalBackend();
