// The notice a window too small for 80x25 shows, for sizes from one cell up: its lines cut to the
// width, the advice only where there is a third row, counts in words for one.
#include "platform/terminal/too_small_notice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The notice's bytes around its text.
std::string Notice(const std::string& text) {
  return "\x1b[?2026h\x1b[0m\x1b[H\x1b[2J\x1b[?25l" + text + "\x1b[?2026l";
}

TEST(TooSmallNotice, SaysWhatIsNeededWhatThereIsAndWhatToDo) {
  const struct {
    WindowSize window;
    std::string text;
  } rows[] = {
      {{79, 25},
       "Tesserae needs a window of 80x25.\r\nThis one is 79x25.\r\nMake it one column wider."},
      {{80, 24},
       "Tesserae needs a window of 80x25.\r\nThis one is 80x24.\r\nMake it one row taller."},
      {{60, 10},
       "Tesserae needs a window of 80x25.\r\nThis one is 60x10.\r\n"
       "Make it 15 rows taller and 20 columns wider."},
      {{120, 3},
       "Tesserae needs a window of 80x25.\r\nThis one is 120x3.\r\nMake it 22 rows taller."},
      {{40, 2}, "Tesserae needs a window of 80x25.\r\nThis one is 40x2."},
      {{200, 1}, "Tesserae needs a window of 80x25."},
      {{20, 4}, "Tesserae needs a win\r\nThis one is 20x4.\r\nMake it 21 rows tall"},
      {{1, 1}, "T"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(TooSmallNotice(row.window), Notice(row.text))
        << row.window.columns << "x" << row.window.rows;
  }
}

}  // namespace
