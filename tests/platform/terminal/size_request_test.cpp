// The request that a window too small at start grow: a run of measures, and after each what is
// asked now and what the session's last bytes become.
#include "platform/terminal/size_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Feeds runs of window sizes to the size request and checks, after each one, the bytes to send now
// and any change to the session's last bytes. Each case is a table row holding its measures in
// order. One loop plays a row through a single request object, so a measure's expectation depends
// on those before it.
struct Measure {
  WindowSize window;
  std::string ask;                       // expected now
  std::optional<std::string> end_bytes;  // expected change of the last bytes
};

struct Case {
  const char* name;
  bool may_ask;
  std::vector<Measure> measures;
};

// Comparison tells these two apart: the empty optional means the last bytes stay as they are, the
// engaged empty string that they are cleared.
const std::optional<std::string> kAsBefore, kNone = std::string();

// Windows are written columns first, the sequences rows first: {120, 10} asks for 25;120, raising
// only the rows, and once {120, 25} is measured the last bytes become 10;120.
TEST(SizeRequest, AsksOnceAndGivesBackOnlyASizeItChanged) {
  const Case cases[] = {
      {"large enough at start: never asks, whatever comes later",
       true,
       {{{80, 25}, "", kAsBefore}, {{60, 20}, "", kAsBefore}, {{80, 25}, "", kAsBefore}}},
      {"too small, honoured: the old size given back at the end",
       true,
       {{{60, 20}, "\x1b[8;25;80t", kAsBefore},
        {{60, 20}, "", kAsBefore},
        {{80, 25}, "", "\x1b[8;20;60t"},
        {{80, 25}, "", kAsBefore}}},
      {"never to less than the window has",
       true,
       {{{120, 10}, "\x1b[8;25;120t", kAsBefore}, {{120, 25}, "", "\x1b[8;10;120t"}}},
      {"honoured, then resized by the user: nothing given back from then on",
       true,
       {{{79, 25}, "\x1b[8;25;80t", kAsBefore},
        {{80, 25}, "", "\x1b[8;25;79t"},
        {{100, 40}, "", kNone},
        {{80, 25}, "", kAsBefore}}},
      {"a size other than the asked one is not the request's doing",
       true,
       {{{40, 10}, "\x1b[8;25;80t", kAsBefore},
        {{90, 30}, "", kAsBefore},
        {{80, 25}, "", "\x1b[8;10;40t"}}},
      {"a terminal that may not be asked is left alone",
       false,
       {{{60, 20}, "", kAsBefore}, {{80, 25}, "", kAsBefore}}},
      {"no size known: nothing to ask", true, {{{0, 0}, "", kAsBefore}, {{0, 25}, "", kAsBefore}}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Must be new for each case, as what was asked earlier carries over between measures.
    SizeRequest request;
    for (std::size_t i = 0; i < test_case.measures.size(); ++i) {
      const Measure& measure = test_case.measures[i];
      const SizeRequest::Step step = request.Measured(measure.window, test_case.may_ask);
      EXPECT_EQ(step.ask, measure.ask) << "measure " << i;
      EXPECT_EQ(step.end_bytes, measure.end_bytes) << "measure " << i;
    }
  }
}

}  // namespace
