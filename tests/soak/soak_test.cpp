// Random keys through the editing loop itself as a user presses them, dialogs included, with the
// editor's invariants checked each time the loop waits for its next command: cursor and scroll
// position inside the view limits, the limits inside their ranges, canvas row 301 untouched by
// every command (a picture file may reach it), the status rows as the editor draws them.
// TESSERAE_SOAK_KEYS sets the number of keys (make soak runs a million).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "canvas/block_mark.h"
#include "canvas/canvas.h"
#include "canvas/editor_screen.h"
#include "editor/edit_loop.h"
#include "platform/headless/headless.h"
#include "platform/pc/console.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/picture_files.h"

namespace {

namespace fs = std::filesystem;

long SoakKeyCount() {
  const char* text = std::getenv("TESSERAE_SOAK_KEYS");
  return text ? std::atol(text) : 100'000;
}

class Soak {
 public:
  Soak(std::mt19937& random, std::vector<std::string> names)
      : random_(random), names_(std::move(names)) {}

  // Pushes one command key and every key its dialog will read.
  void PushCommand() {
    command_ = 0;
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
      // While a block is marked Alt-C is ignored and its answer is read as a command: Alt-X
      // would then end the session.
      static constexpr KeyCode answers[] = {'y', 'Y', 'n', kKeyEsc, kKeyUp, kKeyAltX};
      Push(kKeyAltC);
      return Push(answers[Below(BlockMarked ? 5 : 6)]);
    }
    if (pick < 940) {
      Push(kKeyAltA);
      return PushNumberEntry();  // and more while the dialog asks for them
    }
    if (pick < 960) {
      Push(kKeyAltH);
      // Dropped, whatever it is; but ignored with a block marked, the key after is a command.
      return Push(BlockMarked ? AnyKeyButADialog() : static_cast<KeyCode>(1 + Below(0x1FF)));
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

  // The key of the last command pushed.
  KeyCode Command() const { return command_; }

  // One entry for a number field: empty, short or long, with the odd key that is no digit.
  void PushNumberEntry() {
    const int length = Below(4) == 0 ? Below(14) : Below(3);
    for (int i = 0; i < length; ++i) {
      if (Below(8) == 0) Push('x');  // not a digit: ignored
      Push(static_cast<KeyCode>('0' + Below(10)));
    }
    Push(kKeyEnter);
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  void Push(KeyCode key) {
    if (command_ == 0) command_ = key;
    headless::PushKeyCode(key);
  }

  // Any code at all, but those that open a dialog and would read further keys, and Alt-X.
  KeyCode AnyKeyButADialog() {
    for (;;) {
      const auto key = static_cast<KeyCode>(1 + Below(0x1FF));
      if (key != kKeyAltA && key != kKeyAltS && key != kKeyAltH && key != kKeyAltL &&
          key != kKeyAltC && key != kKeyAltX) {
        return key;
      }
    }
  }

  std::mt19937& random_;
  std::vector<std::string> names_;
  KeyCode command_ = 0;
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

  Soak soak(random, names);
  const long keys = SoakKeyCount();
  long n = 0;
  bool loaded = false;  // the last command was Alt-L, which may write row 301 from a picture
  std::array<Cell, kCanvasColumns> row_301{};
  // Runs each time the editing loop (or a dialog) waits for a key with nothing left to read: in the
  // colour dialog's number fields (the output position stands in them, not on the status row) it
  // gives the next entry; back in the loop it checks the editor and gives the next command.
  std::function<void()> drive = [&] {
    if (OutputRow() != kScreenRows) {
      soak.PushNumberEntry();
      headless::PushCheck(drive);
      return;
    }
    if (n > 0 && !loaded) {
      for (int c = 0; c < kCanvasColumns; ++c)
        EXPECT_EQ(Canvas[c][301], row_301[c]) << "command " << n << " wrote row 301";
    }
    ExpectStateInRange(n);
    ExpectStatusRows(n);
    if (n == keys || HasFailure()) {
      headless::PushKeyCode(kKeyAltX);
      return;
    }
    for (int c = 0; c < kCanvasColumns; ++c) row_301[c] = Canvas[c][301];
    ++n;
    soak.PushCommand();
    loaded = soak.Command() == kKeyAltL;
    headless::PushCheck(drive);
  };
  headless::PushCheck(drive);
  headless::RunToEnd([] {
    InitCanvas();
    for (int c = 0; c < kCanvasColumns; ++c) Canvas[c][301] = static_cast<Cell>(0xA500 | c);
    EditLoop();
  });
  EXPECT_EQ(n, keys);
  fs::current_path(previous);
  fs::remove_all(dir);
}

}  // namespace
