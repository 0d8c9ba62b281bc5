// The program from start to end; returns the exit code.
#pragma once

int RunProgram();
