// The frames the window and the page show, handed to a display that records what it is given: the
// first frame whole, then only the rows that changed, at most one frame a retrace period, all of
// it again once the display lost its picture; the title once a change; the sleeps' rounding.
#include "platform/raster/pixel_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/frame_pacer.h"
#include "platform/host/keeping.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/pc/video_bios.h"

namespace {

// One call to the display's first callback. The row set is stored by value, so a later frame
// cannot alter what an earlier entry recorded.
struct ShownRows {
  RowSet rows;
  bool whole;
};
// Kept at namespace scope because the recorder's lambdas capture nothing. Tests in one process
// share both lists, so SetUp empties them.
std::vector<ShownRows> shown_rows;
std::vector<std::string> titles;

constexpr PixelDisplay kRecorder{
    [](const RowSet& rows, bool whole) {
      shown_rows.push_back({rows, whole});
    },
    [](const char* title) { titles.emplace_back(title); },
    [] {},
    "tesserae-vga",
};

int RowCount(const RowSet& rows) {
  return static_cast<int>(std::count(rows.begin(), rows.end(), true));
}

// The cell's top left pixel. In 'A' no stroke reaches it, so it holds the background colour.
Pixel PixelOfCell(int column, int row) {
  return PixelFrame[static_cast<std::size_t>(row * kCellHeight * kFrameWidth +
                                             column * kCellWidth)];
}

class PixelPresenterTest : public ::testing::Test {
 protected:
  // The picture is declared lost last, so the first frame of each test is whole whatever an
  // earlier test left drawn.
  void SetUp() override {
    BiosSetTextMode3();           // blanks in 07h, the mode's palette
    BiosSetCursorShape(0x20, 0);  // the cursor hidden: only cells change rows
    shown_rows.clear();
    titles.clear();
    StartPixelFrames(kRecorder);
    PixelPictureLost();
  }
};

TEST_F(PixelPresenterTest, DrawsAllFirstThenOnlyChangedRowsAtMostOnceAPeriodAndAllOnceLost) {
  constexpr std::int64_t P = kFramePeriodUs;
  // A whole multiple of the period, so start + P + 1 lies in the period that began at start + P.
  constexpr std::int64_t start = 1000 * P;
  PresentPixelFrame(start);
  ASSERT_EQ(shown_rows.size(), 1u);
  EXPECT_TRUE(shown_rows[0].whole);
  EXPECT_EQ(RowCount(shown_rows[0].rows), kScreenRows);

  PresentPixelFrame(start + P);
  EXPECT_EQ(shown_rows.size(), 1u) << "an unchanged screen shows no frame";
  EXPECT_EQ(NextPixelFrameDue(start + P), kNeverUs) << "nothing blinks, nothing waits";

  // Same time as the call before: a call that showed nothing does not use up the period.
  TextScreen[3 * kScreenColumns + 5] = MakeScreenCell('A', 0x1E);
  PresentPixelFrame(start + P);
  ASSERT_EQ(shown_rows.size(), 2u);
  EXPECT_FALSE(shown_rows[1].whole);
  EXPECT_EQ(RowCount(shown_rows[1].rows), 1);
  EXPECT_TRUE(shown_rows[1].rows[3]);
  // Attribute 1Eh has background 1 in its high bits and foreground 14 in its low four.
  EXPECT_EQ(PixelOfCell(5, 3), PackedRgb(AttributeColourRgb(1))) << "the row drawn before shown";

  TextScreen[7 * kScreenColumns] = MakeScreenCell('B', 0x07);
  PresentPixelFrame(start + P + 1);
  EXPECT_EQ(shown_rows.size(), 2u) << "a second frame in one retrace period waits";
  EXPECT_EQ(NextPixelFrameDue(start + P + 1), start + 2 * P);
  PresentPixelFrame(start + 2 * P);
  ASSERT_EQ(shown_rows.size(), 3u);
  EXPECT_EQ(RowCount(shown_rows[2].rows), 1);
  EXPECT_TRUE(shown_rows[2].rows[7]);

  PixelPictureLost();
  PresentPixelFrame(start + 2 * P + 1);
  ASSERT_EQ(shown_rows.size(), 4u) << "a lost picture does not wait for the next period";
  EXPECT_TRUE(shown_rows[3].whole);
  EXPECT_EQ(RowCount(shown_rows[3].rows), kScreenRows);
}

TEST_F(PixelPresenterTest, ShowsTheTitleOnceEachTimeItChanges) {
  SetKeepingTitle("art.ans");
  ShowPixelTitle();
  ShowPixelTitle();
  SetKeepingTitle("art.ans (not kept)");
  ShowPixelTitle();
  // Three calls showed a title but only two are recorded, as the second found it unchanged. The
  // suffix is the name given in kRecorder.
  EXPECT_EQ(titles, (std::vector<std::string>{"art.ans - tesserae-vga",
                                              "art.ans (not kept) - tesserae-vga"}));
  // The title outlives the fixture, so it is cleared for the tests that follow.
  SetKeepingTitle("");
}

TEST(SleepTimeoutMs, RoundsUpToWholeMillisecondsWithinTheirRange) {
  constexpr std::int64_t now = 5'000'000;
  // Rounding up keeps a sleep from ending before its wake time: 1001 us gives 2 ms. A time already
  // past gives 0, no wake time gives -1, and 3,000,000 ms is held to 1,000,000.
  const struct {
    std::int64_t wake_us;
    int timeout_ms;
  } cases[] = {
      {kNeverUs, -1},
      {now, 0},
      {now + 1, 1},
      {now + 1000, 1},
      {now + 1001, 2},
      {now - 5000, 0},
      {now + 3'000'000'000LL, 1'000'000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SleepTimeoutMs(now, c.wake_us), c.timeout_ms) << "waking at " << c.wake_us;
}

}  // namespace
