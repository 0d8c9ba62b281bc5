// Random keys through the editor as a user presses them, dialogs included, with the editor's
// invariants checked after every command: cursor and scroll position inside the view limits, the
// limits inside their ranges, canvas row 301 untouched by every command (a picture file may reach
// it), the status rows as the editor draws them.
// TESSERAE_SOAK_KEYS sets the number of keys (make soak runs a million).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/editor_screen.h"
#include "editor/edit_loop.h"
#include "platform/console.h"
#include "platform/pc/keyboard_buffer.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/picture_files.h"
#include "tests/support/readable.h"

namespace {

namespace fs = std::filesystem;

long SoakKeyCount() {
  const char* text = std::getenv("TESSERAE_SOAK_KEYS");
  return text ? std::atol(text) : 100'000;
}

// The value an entry field makes of a digit string: signed 32 bits, anything above gives 0.
long long FieldValue(const std::string& digits) {
  long long value = 0;
  for (char d : digits) {
    value = value * 10 + (d - '0');
    if (value > 2147483647LL) return 0;
  }
  return value;
}

class Soak {
 public:
  Soak(std::mt19937& random, std::vector<std::string> names)
      : random_(random), names_(std::move(names)) {}

  // Pushes one command key and every key its dialog will read.
  void PushCommand() {
    const int pick = Below(1000);
    if (pick < 300) return Push(static_cast<KeyCode>(0x20 + Below(0xE0)));
    if (pick < 400) return Push(static_cast<KeyCode>(kKeyF1 + Below(10)));
    if (pick < 430) return Push(static_cast<KeyCode>(kKeyAltF1 + Below(10)));
    if (pick < 720) {
      static constexpr KeyCode moves[] = {kKeyUp,  kKeyDown, kKeyLeft, kKeyRight, kKeyHome,
                                          kKeyEnd, kKeyTab,  kKeyPgUp, kKeyPgDn};
      return Push(moves[Below(9)]);
    }
    if (pick < 800) {
      static constexpr KeyCode edits[] = {kKeyBackspace, kKeyDelete, kKeyInsert, kKeyAltU};
      return Push(edits[Below(4)]);
    }
    if (pick < 840) return Push(Below(2) ? kKeyAltI : kKeyAltY);
    if (pick < 900) return Push(AnyKeyButADialog());
    if (pick < 915) {
      static constexpr KeyCode answers[] = {'y', 'Y', 'n', kKeyEsc, kKeyUp, kKeyAltX};
      Push(kKeyAltC);
      return Push(answers[Below(6)]);
    }
    if (pick < 940) {
      Push(kKeyAltA);
      PushNumberEntry();
      return PushNumberEntry();
    }
    if (pick < 960) {
      Push(kKeyAltH);
      return Push(static_cast<KeyCode>(1 + Below(0x1FF)));  // dropped, whatever it is
    }
    if (pick < 980) {
      Push(kKeyAltS);
      return Push(AnyKeyButADialog());  // leaves the notice and is then carried out
    }
    Push(kKeyAltL);
    const std::string& name =
        names_[static_cast<std::size_t>(Below(static_cast<int>(names_.size())))];
    for (char c : name) Push(static_cast<std::uint8_t>(c));
    if (Below(10) == 0) Push(kKeyF1);  // ignored by the line input
    Push(kKeyEnter);
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  void Push(KeyCode key) { headless::PushKeyCode(key); }

  // Any code at all, but those that open a dialog and would read further keys.
  KeyCode AnyKeyButADialog() {
    for (;;) {
      const auto key = static_cast<KeyCode>(1 + Below(0x1FF));
      if (key != kKeyAltA && key != kKeyAltS && key != kKeyAltH && key != kKeyAltL &&
          key != kKeyAltC) {
        return key;
      }
    }
  }

  // Entries until one is accepted: an empty one, or one whose value is at most 15.
  void PushNumberEntry() {
    for (;;) {
      std::string digits;
      const int length = Below(4) == 0 ? Below(14) : Below(3);
      for (int i = 0; i < length; ++i) digits.push_back(static_cast<char>('0' + Below(10)));
      for (char d : digits) {
        if (Below(8) == 0) Push('x');  // not a digit: ignored
        Push(static_cast<std::uint8_t>(d));
      }
      Push(kKeyEnter);
      if (digits.empty() || FieldValue(digits) <= 15) return;
    }
  }

  std::mt19937& random_;
  std::vector<std::string> names_;
};

// Rows 23..25 as the editor screen draws them (the cells it writes).
void ExpectStatusRows(long key_number) {
  std::string rule;
  for (int i = 0; i < 25; ++i) rule += "@@";
  ASSERT_EQ(ScreenText(1, 23, 51), rule + ".") << "after key " << key_number;
  ASSERT_EQ(ScreenText(53, 23, 17), " Tesserae by Quon") << "after key " << key_number;
  const int set = CharSetNumber;
  ASSERT_GE(set, 1);
  ASSERT_LE(set, 10);
  const int first = set == 10 ? 5 : 4;
  for (int k = 1; k <= 10; ++k) {
    ASSERT_EQ(ScreenChar(first + 5 * (k - 1), 24), CharacterSets[set][k])
        << "after key " << key_number;
  }
  ASSERT_EQ(ScreenText(54, 24, 22), "hit alt-h for help ...") << "after key " << key_number;
  ASSERT_EQ(ScreenText(3, 25, 3), " 1 ") << "after key " << key_number;
  ASSERT_EQ(ScreenText(53, 25, 4), "TEXT") << "after key " << key_number;
  const std::string position =
      "(" + std::to_string(CursorColumn + 1) + "," + std::to_string(ViewTop + CursorRow + 1) + ")";
  ASSERT_EQ(ScreenText(71, 25, static_cast<int>(position.size())), position)
      << "after key " << key_number;
}

void ExpectStateInRange(long key_number) {
  ASSERT_LE(FirstColumn, LastColumn) << "after key " << key_number;
  ASSERT_LE(LastColumn, 79) << "after key " << key_number;
  ASSERT_LE(FirstViewRow, LastViewRow) << "after key " << key_number;
  ASSERT_LE(LastViewRow, 21) << "after key " << key_number;
  // A picture that narrows the limits leaves the cursor where it was, so it may stand outside
  // them, on any column and view row; inside the limits the commands keep it on the picture. Up
  // tests the row against 0, not FirstViewRow, so the cursor may also stand above the first view
  // row.
  ASSERT_LE(CursorColumn, 79) << "after key " << key_number;
  ASSERT_LE(CursorRow, 21) << "after key " << key_number;
  if (CursorColumn >= FirstColumn && CursorColumn <= LastColumn && CursorRow <= LastViewRow) {
    ASSERT_LE(ViewTop + CursorRow, 299) << "after key " << key_number;
  }
  ASSERT_LE(ViewTop, LastViewTop()) << "after key " << key_number;
  ASSERT_LE(CurrentForeground, 15) << "after key " << key_number;
  ASSERT_LE(CurrentBackground, 15) << "after key " << key_number;
}

using SoakTest = HeadlessTest;

TEST_F(SoakTest, RandomKeysKeepEveryInvariant) {
  std::mt19937 random(20261222);
  const fs::path dir = fs::temp_directory_path() / ("tesserae-soak-" + std::to_string(getpid()));
  const auto names = MakePictureDirectory(dir, random);
  const fs::path previous = fs::current_path();
  fs::current_path(dir);

  InitCanvas();
  for (int c = 0; c < kCanvasColumns; ++c) Canvas[c][301] = static_cast<Cell>(0xA500 | c);
  std::array<Cell, kCanvasColumns> row_301{};
  Soak soak(random, names);
  const long keys = SoakKeyCount();
  DrawEditorScreen();
  for (long n = 0; n < keys && !HasFatalFailure(); ++n) {
    HighlightCursor();
    if (headless::ScriptLength() == 0 && !KeyboardHasKey()) soak.PushCommand();
    const KeyCode key = ReadKeyCode();
    for (int c = 0; c < kCanvasColumns; ++c) row_301[c] = Canvas[c][301];
    if (key != kKeyAltX) HandleKey(key);
    DrawStatusLine();
    if (key != kKeyAltL) {
      for (int c = 0; c < kCanvasColumns; ++c)
        ASSERT_EQ(Canvas[c][301], row_301[c]) << "key " << n << " wrote row 301";
    }
    ASSERT_EQ(headless::ScriptLength(), 0)
        << "key " << n << " (" << KeyCodeName(key) << ") left its dialog's keys unread";
    ExpectStateInRange(n);
    if (KeyboardHasKey()) continue;  // the save notice's key is still to come as a command
    ExpectStatusRows(n);
  }
  fs::current_path(previous);
  fs::remove_all(dir);
}

}  // namespace
