// The page's keys as the BIOS buffers them. A browser's key-down names the key (KeyboardEvent.key:
// "F1", "ArrowUp", or the character it types in the user's layout) and the modifiers held; this
// turns it into the key-down and text the window's key unit takes, so the page makes exactly the
// key strokes the window does. Pure, as the window's: the backend passes the event's fields in.
#pragma once

#include <optional>
#include <string_view>

#include "platform/raster/window_keys.h"

// A browser key-down: KeyboardEvent.key and .code, and the modifiers held (AltGraph as the
// browser reports it through getModifierState, which some systems give as Ctrl and Alt too).
struct BrowserKeyDown {
  std::string_view key;
  std::string_view code;
  bool shift = false, ctrl = false, alt = false, alt_graph = false;
};

// What the page does with a browser key-down.
struct BrowserKeyAction {
  KeyDownAction down;                    // the key stroke (or Ctrl-Break) the key gives
  std::optional<std::string_view> text;  // the character it types, in the layout (UTF-8)
  bool taken = false;                    // the editor takes the key: the browser must not act on it
};

BrowserKeyAction TakeBrowserKeyDown(const BrowserKeyDown& key);
