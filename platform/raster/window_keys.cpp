#include "platform/raster/window_keys.h"

#include "platform/pc/scan_codes.h"

namespace {

using namespace sdl_key;

struct Block {
  std::int32_t sym;
  scan::PcKey key;
};
constexpr Block kBlock[] = {{kUp, scan::kUpKey},         {kDown, scan::kDownKey},
                            {kLeft, scan::kLeftKey},     {kRight, scan::kRightKey},
                            {kHome, scan::kHomeKey},     {kEnd, scan::kEndKey},
                            {kPageUp, scan::kPgUpKey},   {kPageDown, scan::kPgDnKey},
                            {kInsert, scan::kInsertKey}, {kDelete, scan::kDeleteKey}};
// The keypad's own cursor block, while Num Lock is off; with it on, its digits come as text.
constexpr Block kKeypadBlock[] = {
    {KeypadDigit(8), scan::kUpKey},     {KeypadDigit(2), scan::kDownKey},
    {KeypadDigit(4), scan::kLeftKey},   {KeypadDigit(6), scan::kRightKey},
    {KeypadDigit(7), scan::kHomeKey},   {KeypadDigit(1), scan::kEndKey},
    {KeypadDigit(9), scan::kPgUpKey},   {KeypadDigit(3), scan::kPgDnKey},
    {KeypadDigit(0), scan::kInsertKey}, {kKpPeriod, scan::kDeleteKey}};

// The PC key of a cursor-block or function key, as the enhanced keyboard's BIOS reports it with
// the modifiers held.
std::uint8_t modified(const scan::PcKey& key, std::uint16_t mod) {
  if (mod & kAlt) return key.alt;
  if (mod & kCtrl) return key.ctrl;
  if (mod & kShift) return key.shift;
  return key.plain;
}

bool is_letter(std::int32_t sym) {
  return sym >= 'a' && sym <= 'z';
}

// Whether SDL sends text with this key: a key of a character (the keypad's with Num Lock on, its
// / * - + always), but a letter or the space bar with Ctrl, whose control character it leaves out.
bool has_own_text(WindowKeyDown key) {
  if (key.sym >= kKpDivide && key.sym <= kKpPeriod && key.sym != kKpEnter)
    return key.sym < KeypadDigit(1) || (key.mod & kNumLock) != 0;
  if (key.sym < kSpace || key.sym >= kScancodeMask || key.sym == kDelete) return false;
  return !((key.mod & kCtrl) && (is_letter(key.sym) || key.sym == kSpace));
}

// Whether a text's first character is the key's own, in either case: what right Alt gives where
// it is only Alt.
bool is_own_character(std::int32_t sym, std::string_view text) {
  const auto decoded = DecodeUtf8(text);
  if (!decoded) return false;
  const auto c = static_cast<std::int32_t>(decoded->character);
  return c == sym || (is_letter(sym) && c == sym - 'a' + 'A');
}

// The key stroke of a key with no character of its own, if it has one.
std::optional<KeyDownAction> special_key(WindowKeyDown key) {
  const std::int32_t sym = key.sym;
  const bool ctrl = (key.mod & kCtrl) != 0;
  auto stroke = [](std::uint8_t character, std::uint8_t scan_code) {
    return KeyDownAction{KeyStroke{character, scan_code}};
  };
  if (sym >= kF1 && sym <= kF12)
    return stroke(0, modified(scan::FunctionKey(sym - kF1 + 1), key.mod));
  for (const Block& block : kBlock) {
    if (sym == block.sym) return stroke(0, modified(block.key, key.mod));
  }
  for (const Block& block : kKeypadBlock) {
    if (sym == block.sym && !(key.mod & kNumLock)) return stroke(0, modified(block.key, key.mod));
  }
  switch (sym) {
    case kReturn:
    case kKpEnter: return stroke(ctrl ? 0x0A : 0x0D, scan::kEnter);
    case kEscape: return stroke(0x1B, scan::kEsc);
    case kBackspace: return stroke(0x08, scan::kBackspace);
    case kTab: return stroke(0x09, scan::kTab);
    case kPause:
      if (ctrl) return KeyDownAction{std::nullopt, true};
      return KeyDownAction{};
    default: return std::nullopt;
  }
}

}  // namespace

KeyDownAction TakeWindowKeyDown(WindowKeyDown key, std::optional<std::string_view> next_text) {
  if (auto special = special_key(key)) return *special;
  const std::optional<std::string_view> own_text =
      has_own_text(key) ? next_text : std::optional<std::string_view>{};
  const bool ctrl = (key.mod & kCtrl) != 0;
  // AltGr: the mode switch always; right Alt alone when its text is the layout's third level, or
  // when it gives none (a dead key there).
  const bool right_alt_only = (key.mod & kAlt) == kRightAlt;
  const bool alt_gr =
      (key.mod & kModeSwitch) != 0 ||
      (right_alt_only && !ctrl && !(own_text && is_own_character(key.sym, *own_text)));
  const bool alt = (key.mod & kAlt) != 0 && !alt_gr;
  KeyDownAction action;
  if (is_letter(key.sym)) {
    const char upper = static_cast<char>(key.sym - 'a' + 'A');
    if (alt) {
      action.stroke = KeyStroke{0, scan::Letter(upper)};
    } else if (ctrl && upper == 'C') {
      action.ctrl_break = true;  // as in the terminal: Ctrl-C stands for Ctrl-Break
    } else if (ctrl) {
      action.stroke = KeyStroke{static_cast<std::uint8_t>(upper - 'A' + 1), scan::Letter(upper)};
    }
  } else if (alt && key.sym >= '0' && key.sym <= '9') {
    action.stroke = KeyStroke{0, scan::AltDigitKey(static_cast<char>(key.sym))};
  }
  // A chord with Ctrl or Alt types no text of its own, whether it gave a key stroke or not.
  action.swallows_next_text = own_text && (alt || ctrl);
  return action;
}
