#include "platform/web/web_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A browser key-down and what the page must make of it: the key stroke (character/scan code as
// the BIOS buffers it, "break" for Ctrl-Break, "" for none), the text it types, and whether the
// browser is kept from acting on it.
struct Case {
  const char* name;
  BrowserKeyDown key;
  const char* stroke;
  const char* text;
  bool taken;
};

std::string stroke_of(const BrowserKeyAction& action) {
  if (action.down.ctrl_break) return "break";
  if (!action.down.stroke) return "";
  char out[8];
  std::snprintf(out, sizeof out, "%02X/%02X", action.down.stroke->character,
                action.down.stroke->scan);
  return out;
}

BrowserKeyDown plain(const char* key, const char* code) {
  return {key, code};
}
BrowserKeyDown with_alt(const char* key, const char* code) {
  return {.key = key, .code = code, .alt = true};
}
BrowserKeyDown with_ctrl(const char* key, const char* code) {
  return {.key = key, .code = code, .ctrl = true};
}

const Case kCases[] = {
    // Keys a browser would act on itself: help, find, reload, the menu bar, going back.
    {"F1", plain("F1", "F1"), "00/3B", "", true},
    {"F3", plain("F3", "F3"), "00/3D", "", true},
    {"F5", plain("F5", "F5"), "00/3F", "", true},
    {"F10", plain("F10", "F10"), "00/44", "", true},
    {"Backspace", plain("Backspace", "Backspace"), "08/0E", "", true},
    {"Alt-F12", with_alt("F12", "F12"), "00/8C", "", true},
    // The editor's Alt-letters, and Alt-digits as Alt-F1..Alt-F10.
    {"Alt-X", with_alt("x", "KeyX"), "00/2D", "", true},
    {"Alt-L", with_alt("l", "KeyL"), "00/26", "", true},
    {"Alt-2", with_alt("2", "Digit2"), "00/69", "", true},
    {"Alt-0", with_alt("0", "Digit0"), "00/71", "", true},
    // A layout without Latin letters still has the Alt-letters, by the key's place.
    {"Alt-Cyrillic-A", with_alt("ф", "KeyA"), "00/1E", "", true},
    {"Ctrl-W", with_ctrl("w", "KeyW"), "17/11", "", true},
    {"Ctrl-C is Ctrl-Break", with_ctrl("c", "KeyC"), "break", "", true},
    {"Enter", plain("Enter", "Enter"), "0D/1C", "", true},
    {"Esc", plain("Escape", "Escape"), "1B/01", "", true},
    {"Tab", plain("Tab", "Tab"), "09/0F", "", true},
    {"Up", plain("ArrowUp", "ArrowUp"), "00/48", "", true},
    {"PgDn", plain("PageDown", "PageDown"), "00/51", "", true},
    // Characters are typed as text, in the layout; AltGr's third level too.
    {"a", plain("a", "KeyA"), "", "a", true},
    {"é", plain("é", "Digit2"), "", "é", true},
    {"AltGr-Q", {.key = "@", .code = "KeyQ", .alt_graph = true}, "", "@", true},
    // Some systems report AltGr as Ctrl and Alt as well: still the layout's character, not Alt-Q.
    {"AltGr-Q as Ctrl-Alt",
     {.key = "@", .code = "KeyQ", .ctrl = true, .alt = true, .alt_graph = true},
     "",
     "@",
     true},
    // Keys the editor has no use for stay the browser's.
    {"Shift alone", {.key = "Shift", .code = "ShiftLeft", .shift = true}, "", "", false},
    {"Ctrl-1", with_ctrl("1", "Digit1"), "", "", false},
};

TEST(WebKeys, EachBrowserKeyGivesTheWindowsKeyStrokeOrText) {
  for (const Case& c : kCases) {
    const BrowserKeyAction action = TakeBrowserKeyDown(c.key);
    EXPECT_EQ(stroke_of(action), c.stroke) << c.name;
    EXPECT_EQ(action.text ? std::string(*action.text) : "", c.text) << c.name;
    EXPECT_EQ(action.taken, c.taken) << c.name;
  }
}

}  // namespace
