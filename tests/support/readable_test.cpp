// The readable names: what a person reads for keys and bytes, and names distinct enough that tests
// may compare key strokes by their names.
#include "tests/support/readable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace {

TEST(Readable, KeysReadAsTheirNames) {
  const std::pair<KeyStroke, const char*> strokes[] = {
      {{0, 0x6C}, "Alt-F5"},
      {{0, 0x2D}, "Alt-X"},
      {{0, 0x3B}, "F1"},
      {{0, 0x86}, "F12"},
      {{0, 0x0F}, "Shift-Tab"},
      {{0, 0x81}, "Alt-0"},
      {{0x1B, 0x01}, "Esc"},
      {{0x03, 0x2E}, "Ctrl-C"},
      {{'a', 0}, "'a' (61h)"},
      {{0x82, 0}, "'é' (82h)"},
      {{0x01, 0}, "Ctrl-A (01h)"},
      {{0x1B, 0}, "'←' (1Bh)"},
      {{0, 0xFF}, "extended key FFh"},
      {{'a', 0x1E}, "'a' (61h) with scan code 1Eh"},
  };
  for (const auto& [key, name] : strokes) EXPECT_EQ(KeyStrokeName(key), name);

  const std::pair<std::uint16_t, const char*> codes[] = {
      {'y', "'y' (79h)"}, {0x1B, "Esc"},      {0x0D, "Enter"},
      {0x150, "Down"},    {0x171, "Alt-F10"}, {0x200, "key code 0200h"},
  };
  for (const auto& [code, name] : codes) EXPECT_EQ(KeyCodeName(code), name);
}

// Every key stroke, and every key code the loop can read, has a name of its own.
TEST(Readable, NoTwoKeysShareAName) {
  std::set<std::string> stroke_names;
  for (int character = 0; character < 256; ++character) {
    for (int scan = 0; scan < 256; ++scan) {
      const KeyStroke key{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)};
      EXPECT_TRUE(stroke_names.insert(KeyStrokeName(key)).second) << KeyStrokeName(key);
    }
  }
  std::set<std::string> code_names, test_names;
  for (int code = 0; code < 0x200; ++code) {
    const auto key_code = static_cast<std::uint16_t>(code);
    EXPECT_TRUE(code_names.insert(KeyCodeName(key_code)).second) << KeyCodeName(key_code);
    const std::string test_name = KeyCodeTestName(key_code);
    EXPECT_TRUE(test_names.insert(test_name).second) << test_name;
    EXPECT_TRUE(std::all_of(test_name.begin(), test_name.end(), [](unsigned char c) {
      return std::isalnum(c) && c < 0x80;
    })) << test_name;
  }
}

TEST(Readable, BytesReadOneByOneWithControlBytesByName) {
  EXPECT_EQ(ReadableBytes("\x1b[15;3~"), "ESC [ 1 5 ; 3 ~");
  EXPECT_EQ(ReadableBytes("\x1b[2 q\r\n"), "ESC [ 2 SP q CR LF");
  EXPECT_EQ(ReadableBytes(std::string_view("\0\x07\x7f\xc3\xa9\xff", 6)), "NUL BEL DEL c3 a9 ff");
  EXPECT_EQ(ReadableBytes(""), "nothing");
}

TEST(Readable, TestNamesAreTheWordsCapitalised) {
  EXPECT_EQ(TestNameOf("the help screen's fade"), "TheHelpScreensFade");
  EXPECT_EQ(TestNameOf("the clear-canvas confirmation"), "TheClearCanvasConfirmation");
  EXPECT_EQ(TestNameOf("Alt-F10"), "AltF10");
}

}  // namespace
