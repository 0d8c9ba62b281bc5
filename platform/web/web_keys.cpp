#include "platform/web/web_keys.h"

#include "platform/pc/cp437.h"

namespace {

using namespace sdl_key;

// The named keys (KeyboardEvent.key) the PC has, as the window's key unit knows them. The keypad
// with Num Lock off names its keys as the cursor block does, so it needs no rows of its own.
struct NamedKey {
  std::string_view key;
  std::int32_t sym;
};
constexpr NamedKey kNamedKeys[] = {
    {"Enter", kReturn},
    {"Escape", kEscape},
    {"Backspace", kBackspace},
    {"Tab", kTab},
    {"Delete", kDelete},
    {"Insert", kInsert},
    {"Home", kHome},
    {"End", kEnd},
    {"PageUp", kPageUp},
    {"PageDown", kPageDown},
    {"ArrowUp", kUp},
    {"ArrowDown", kDown},
    {"ArrowLeft", kLeft},
    {"ArrowRight", kRight},
    {"Pause", kPause},
    // Ctrl-Pause is Ctrl-Break, which browsers name for what it does.
    {"Cancel", kPause},
};

// F1..F12.
std::optional<std::int32_t> function_key(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return std::nullopt;
  int number = 0;
  for (const char c : key.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 12 || key[1] == '0') return std::nullopt;
  return kF1 + (number - 1);
}

// The text a key types: its key value when that is one character (a named key's value is a word).
std::optional<std::string_view> own_text(std::string_view key) {
  const auto decoded = DecodeUtf8(key);
  if (!decoded || decoded->length != key.size()) return std::nullopt;
  return key;
}

// The window's key code of a character key: the layout's character, a letter in lower case (as
// SDL gives it); for a letter the layout does not give (a Cyrillic layout, an Alt chord that types
// a symbol) the key's place on a US keyboard, so Alt-letters and Ctrl-letters still work.
std::int32_t character_sym(std::string_view text, std::string_view code) {
  const auto decoded = DecodeUtf8(text);
  const auto c = static_cast<std::int32_t>(decoded->character);
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c >= 0x20 && c < 0x7F) return c;
  if (code.size() == 4 && code.substr(0, 3) == "Key") return code[3] - 'A' + 'a';
  if (code.size() == 6 && code.substr(0, 5) == "Digit") return code[5];
  return c;
}

}  // namespace

BrowserKeyAction TakeBrowserKeyDown(const BrowserKeyDown& key) {
  WindowKeyDown down{kUnknownKey, 0};
  std::optional<std::string_view> text;
  if (const auto f = function_key(key.key)) {
    down.sym = *f;
  } else if (key.code == "NumpadEnter") {
    down.sym = kKpEnter;
  } else if (const auto typed = own_text(key.key)) {
    text = typed;
    down.sym = character_sym(*typed, key.code);
  } else {
    for (const NamedKey& named : kNamedKeys) {
      if (key.key == named.key) down.sym = named.sym;
    }
  }
  if (key.alt_graph) {
    down.mod |= kModeSwitch;  // the layout's third level: its text is typed, as the window does
  } else {
    if (key.ctrl) down.mod |= kLeftCtrl;
    if (key.alt) down.mod |= kLeftAlt;
  }
  if (key.shift) down.mod |= kLeftShift;
  BrowserKeyAction action;
  action.down = TakeWindowKeyDown(down, text);
  // A character typed with Ctrl or Alt is a chord, not text (the window's key unit swallows it the
  // same way); a browser sends no text of its own, so the page types it here or not at all.
  const bool chord = !key.alt_graph && (key.ctrl || key.alt);
  if (text && !chord && !action.down.swallows_next_text) action.text = text;
  action.taken = action.down.stroke || action.down.ctrl_break || action.text ||
                 (down.sym >= kF1 && down.sym <= kF12);
  return action;
}
