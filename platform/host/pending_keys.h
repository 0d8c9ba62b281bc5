// Keys a frame-paced backend (the window's, the page's) took from its host, waiting for room in
// the BIOS keyboard buffer: a paste or a held key can come faster than the program reads them,
// and none may be lost. Once the program reads no more keys, what comes is dropped.
#pragma once

#include "platform/pc/keyboard_buffer.h"

void PutPendingKey(KeyStroke key);

// Moves the waiting keys into the keyboard buffer as far as it has room.
void TakePendingKeys();

// The program reads no more keys: the waiting ones and all that come later are dropped.
void ClosePendingKeys();
