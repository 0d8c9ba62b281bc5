/*
 * Plays short runs of window events through TakeWindowKeyDown and TypeWindowText and compares the
 * key strokes that come out with a table. Typed does the work of an event loop: it offers a
 * key-down the text event right behind it, then either skips that text or lets the next round type
 * it, as the returned action says. Describe turns the typed and the expected lists into text, so a
 * mismatch prints as readable codes.
 */
#include "platform/raster/window_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc/scan_codes.h"

namespace {

using namespace sdl_key;

// One event of SDL's queue: a key-down, or a text event when text is set.
struct Event {
  // Stays zero in a text event, where Typed does not read it.
  WindowKeyDown key{};
  // Borrowed, not copied: the rows pass string literals, which live as long as the program. Null
  // marks a key-down, so an empty string would still count as a text event.
  const char* text = nullptr;
};
Event Down(std::int32_t sym, std::uint16_t mod = 0) {
  return {{sym, mod}, nullptr};
}
Event Text(const char* utf8) {
  return {{}, utf8};
}

// The key strokes a run of queued events types, taken as the backend takes them: a key-down sees
// the text event queued right after it, if there is one, and takes it out when it swallows it.
// Ctrl-Break shows as its key stroke.
std::vector<KeyStroke> Typed(const std::vector<Event>& events) {
  std::vector<KeyStroke> typed;
  // An index rather than a range loop, because a key-down looks one event ahead and may skip it.
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].text) {
      // Text that gets here was not swallowed by the key-down before it. One event can give
      // several strokes or none: "€" alone gives none.
      TypeWindowText(events[i].text, [&](KeyStroke key) { typed.push_back(key); });
      continue;
    }
    // The bounds test comes first, since the last event has no successor. In the row of a dead key
    // and then e, the first key-down is followed by another key-down and sees no text; only 'e' is
    // offered "é".
    const bool text_next = i + 1 < events.size() && events[i + 1].text;
    const KeyDownAction action = TakeWindowKeyDown(
        events[i].key, text_next ? std::optional<std::string_view>(events[i + 1].text)
                                 : std::optional<std::string_view>());
    if (action.stroke) typed.push_back(*action.stroke);
    // Ctrl-Break is a flag of its own in the action, not a stroke. The Ctrl+C row expects exactly
    // one entry, so an action that set both the flag and a stroke would fail there.
    if (action.ctrl_break) typed.push_back({0x03, scan::kCtrlC});
    if (action.swallows_next_text) {
      EXPECT_TRUE(text_next) << "swallows a text event that is not there";
      // Skips the swallowed text. For Alt+X followed by "x" and "é", i goes from 0 to 1 here and
      // to 2 in the loop header, so "x" is never typed and "é" still is.
      ++i;
    }
  }
  return typed;
}

// Two hex digits for each half keep different strokes different as text: Character(0xAE) gives
// "AE/00 ". An empty list reads "nothing", so a press that should type nothing fails with a clear
// message.
std::string Describe(const std::vector<KeyStroke>& keys) {
  std::string out;
  for (const KeyStroke& key : keys) {
    char one[16];
    std::snprintf(one, sizeof one, "%02X/%02X ", key.character, key.scan);
    out += one;
  }
  return out.empty() ? "nothing" : out;
}

// Strokes that come from text carry scan code 0; rows for keys such as Escape or Ctrl+A spell out
// both halves instead.
KeyStroke Character(std::uint8_t c) {
  return {c, 0};
}
KeyStroke Extended(std::uint8_t scan_code) {
  return {0, scan_code};
}

// An empty typed list is an expectation too: the press must give no stroke at all.
struct Case {
  const char* what;
  std::vector<Event> events;
  std::vector<KeyStroke> typed;
};

// The events are what SDL 2.26 queues under X11 for each press (measured with setxkbmap and
// xdotool): right Alt reports KMOD_RALT on every layout, AltGr's text is the third level's.
TEST(WindowKeys, EachPressTypesItsCharacterOrKeyStrokeOnce) {
  // The right Alt rows turn on the text that follows. 'x' with "x" or "X" is Alt-X, while 'x' with
  // "«" is an AltGr character, typed as AE. With no text, right Alt types nothing, and with left
  // Alt held as well the press counts as Alt even if the text is "@". Keep both kinds of row when
  // changing that choice.
  const Case cases[] = {
      {"a plain letter", {Down('a'), Text("a")}, {Character('a')}},
      {"Shift and a letter", {Down('a', kLeftShift), Text("A")}, {Character('A')}},
      {"AltGr+Q on de", {Down('q', kRightAlt), Text("@")}, {Character('@')}},
      {"AltGr+7 on de", {Down('7', kRightAlt), Text("{")}, {Character('{')}},
      {"AltGr+X on de (not Alt-X)", {Down('x', kRightAlt), Text("«")}, {Character(0xAE)}},
      {"AltGr+L on pl (not Alt-L; no code page 437 form)", {Down('l', kRightAlt), Text("ł")}, {}},
      {"AltGr+E: the euro sign has no code page 437 form", {Down('e', kRightAlt), Text("€")}, {}},
      {"AltGr+0 on fr, the digit row's key codes being digits",
       {Down('0', kRightAlt), Text("@")},
       {Character('@')}},
      {"the mode switch and Q", {Down('q', kModeSwitch), Text("@")}, {Character('@')}},
      {"right Alt with no text (a dead key on the third level) is not Alt",
       {Down('k', kRightAlt | kRightShift), Down('a'), Text("a")},
       {Character('a')}},
      {"Alt+X", {Down('x', kLeftAlt), Text("x")}, {Extended(scan::Letter('X'))}},
      {"right Alt+X on us", {Down('x', kRightAlt), Text("x")}, {Extended(scan::Letter('X'))}},
      {"right Alt+Shift+X on us",
       {Down('x', kRightAlt | kLeftShift), Text("X")},
       {Extended(scan::Letter('X'))}},
      {"both Alts", {Down('q', kLeftAlt | kRightAlt), Text("@")}, {Extended(scan::Letter('Q'))}},
      {"Alt+1 stands for Alt-F1", {Down('1', kLeftAlt), Text("1")}, {Extended(scan::kAltF1)}},
      {"right Alt+0 on us stands for Alt-F10",
       {Down('0', kRightAlt), Text("0")},
       {Extended(scan::AltDigitKey('0'))}},
      {"Alt with another character key", {Down('-', kLeftAlt), Text("-")}, {}},
      {"Ctrl+A", {Down('a', kLeftCtrl)}, {{0x01, scan::Letter('A')}}},
      {"Ctrl+C is Ctrl-Break", {Down('c', kRightCtrl)}, {{0x03, scan::kCtrlC}}},
      {"Ctrl+1, whose text SDL sends", {Down('1', kLeftCtrl), Text("1")}, {}},
      {"a dead key, then e", {Down(kUnknownKey), Down('e'), Text("é")}, {Character(0x82)}},
      {"a dead key and a compose result with no key-down",
       {Down(kUnknownKey), Text("ê")},
       {Character(0x88)}},
      {"text with no key-down after an arrow",
       {Down(kRight), Text("é")},
       {Extended(scan::kRight), Character(0x82)}},
      {"text with no key-down after Ctrl+A",
       {Down('a', kLeftCtrl), Text("é")},
       {{0x01, scan::Letter('A')}, Character(0x82)}},
      {"text with no key-down after Alt+X, its own text gone",
       {Down('x', kLeftAlt), Text("x"), Text("é")},
       {Extended(scan::Letter('X')), Character(0x82)}},
      {"an input method's text, many characters at once",
       {Text("añ€\x01\xff!")},
       {Character('a'), Character(0xA4), Character('!')}},
      {"the keypad with Num Lock on types its digit",
       {Down(KeypadDigit(8), kNumLock), Text("8")},
       {Character('8')}},
      {"the keypad with Num Lock off is its cursor key",
       {Down(KeypadDigit(8))},
       {Extended(scan::kUp)}},
      {"Alt and a keypad digit", {Down(KeypadDigit(8), kNumLock | kLeftAlt), Text("8")}, {}},
      {"Ctrl+Return, Escape, Backspace, Tab",
       {Down(kReturn, kLeftCtrl), Down(kEscape), Down(kBackspace), Down(kTab)},
       {{0x0A, scan::kEnter}, {0x1B, scan::kEsc}, {0x08, scan::kBackspace}, {0x09, scan::kTab}}},
      {"Shift+F1, Alt+F2, Ctrl+Home, Alt+Delete, F12",
       {Down(kF1, kLeftShift), Down(kF1 + 1, kRightAlt), Down(kHome, kLeftCtrl),
        Down(kDelete, kLeftAlt), Down(kF12)},
       {Extended(scan::kShiftF1), Extended(scan::FunctionKey(2).alt), Extended(scan::kHomeKey.ctrl),
        Extended(scan::kDeleteKey.alt), Extended(scan::kF12)}},
      {"Pause alone, then with Ctrl",
       {Down(kPause), Down(kPause, kLeftCtrl)},
       {{0x03, scan::kCtrlC}}},
  };
  for (const Case& c : cases) {
    const std::vector<KeyStroke> typed = Typed(c.events);
    // EXPECT, not ASSERT, so one failing row does not hide the rows after it.
    EXPECT_EQ(Describe(typed), Describe(c.typed)) << c.what;
  }
}

}  // namespace
