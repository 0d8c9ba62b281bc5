// Whether the bytes written so far leave a synchronized update open, fed in the pieces the writes
// took: marks whole, cut between writes at every place, and bytes that only look like one.
#include "platform/terminal/synchronized_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Piece {
  std::string bytes;
  bool open_after;
};

struct Case {
  const char* name;
  std::vector<Piece> pieces;
};

const std::string kBegin(kBeginUpdate), kEnd(kEndUpdate);

TEST(UpdateTracker, FollowsTheMarksAcrossTheWrites) {
  const Case cases[] = {
      {"nothing written yet, or no mark", {{"", false}, {"\x1b[0mabc", false}}},
      {"a whole frame, then one cut after its beginning",
       {{kBegin + "cells" + kEnd, false}, {kBegin + "cel", true}, {"ls" + kEnd, false}}},
      {"bytes without a mark leave the state as it was",
       {{kBegin, true}, {"x", true}, {"\x1b[?2025l", true}, {kEnd, false}, {"y", false}}},
      {"the last mark counts", {{kEnd + kBegin, true}, {kBegin + kEnd, false}}},
      {"a beginning cut in three", {{"ab\x1b[?", false}, {"20", false}, {"26h", true}}},
      {"an end cut right before its last byte", {{kBegin + "\x1b[?2026", true}, {"l", false}}},
      {"an end cut right after its ESC", {{kBegin + "\x1b", true}, {"[?2026l", false}}},
      {"one byte at a time",
       {{"\x1b", false},
        {"[", false},
        {"?", false},
        {"2", false},
        {"0", false},
        {"2", false},
        {"6", false},
        {"h", true}}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    UpdateTracker tracker;
    for (std::size_t i = 0; i < test_case.pieces.size(); ++i) {
      EXPECT_EQ(tracker.Written(test_case.pieces[i].bytes), test_case.pieces[i].open_after)
          << "piece " << i;
      EXPECT_EQ(tracker.Open(), test_case.pieces[i].open_after);
    }
  }
}

}  // namespace
