// The wait loop the three backends on the real machine share, on a virtual clock with parts that
// log what the loop asks: it sleeps until the earliest of the backend's deadline, the keeping's
// and the wait's own, ends a wait for input on a key or a Ctrl-Break, and waits out a hold first.
#include "platform/host/host_waits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/host/frame_pacer.h"
#include "platform/host/keep_pacer.h"
#include "platform/host/keeping.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/vga_status.h"

namespace {

using Sleep = std::pair<std::int64_t, std::int64_t>;  // from, until

struct Happening {
  std::int64_t at_us;
  std::function<void()> what;
};

// The backend the parts stand for: a clock that moves only in sleeps, and what comes in them.
struct FakeBackend {
  std::int64_t now_us = 0;
  std::int64_t period_us = 0;  // the backend's own deadline every period (0: none)
  bool held = false;           // the keys are held back
  std::deque<Happening> coming;
  std::vector<Sleep> sleeps;
  int presents = 0;  // at the start of a wait
  int shows = 0;     // in the loop
};
FakeBackend fake;

void sleep_until(std::int64_t now_us, std::int64_t wake_us) {
  fake.sleeps.emplace_back(now_us, wake_us);
  if (!fake.coming.empty() && fake.coming.front().at_us <= wake_us) {
    fake.now_us = fake.coming.front().at_us;
    const auto what = std::move(fake.coming.front().what);
    fake.coming.pop_front();
    what();
    return;
  }
  if (wake_us == kNeverUs) throw std::runtime_error("would sleep for ever");
  fake.now_us = wake_us;
}

const HostWaitParts kParts{
    [] { return fake.now_us; },
    [](std::int64_t) { ++fake.presents; },
    [](std::int64_t) {},
    [](std::int64_t) { ++fake.shows; },
    [](std::int64_t now_us) {
      return fake.period_us == 0 ? kNeverUs : (now_us / fake.period_us + 1) * fake.period_us;
    },
    sleep_until,
    [] { return fake.held; },
};

class HostWaits : public testing::Test {
 protected:
  void SetUp() override {
    fake = FakeBackend{};
    ResetKeyboard();
  }
  void TearDown() override {
    SetKeepingHooks({});
    ResetKeyboard();
  }
};

TEST_F(HostWaits, AWaitUntilSleepsToEachDeadlineAndReturnsAtItsOwn) {
  fake.period_us = 30'000;
  fake.coming.push_back({45'000, [] { KeyboardPutKey({'a', 0x1E}); }});
  HostWaitUntil(kParts, 100'000);
  EXPECT_EQ(fake.now_us, 100'000) << "a key does not end a delay";
  EXPECT_EQ(KeyboardKeyCount(), 1);
  const std::vector<Sleep> expected = {
      {0, 30'000}, {30'000, 60'000}, {45'000, 60'000}, {60'000, 90'000}, {90'000, 100'000}};
  EXPECT_EQ(fake.sleeps, expected);
  EXPECT_EQ(fake.presents, 1);
}

TEST_F(HostWaits, AWaitForInputEndsOnAKeyOrACtrlBreak) {
  fake.coming.push_back({45'000, [] { KeyboardPutKey({'a', 0x1E}); }});
  HostWaitForInput(kParts);
  EXPECT_EQ(fake.now_us, 45'000);
  EXPECT_EQ(fake.sleeps, (std::vector<Sleep>{{0, kNeverUs}}));

  fake.coming.push_back({50'000, [] {}});  // something that is neither
  fake.coming.push_back({60'000, [] { CtrlBreakPressed = true; }});
  HostWaitForInput(kParts);
  EXPECT_EQ(fake.now_us, 60'000);
  EXPECT_EQ(fake.presents, 2);
}

TEST_F(HostWaits, KeysHeldBackAreWaitedOutFirst) {
  fake.held = true;
  fake.coming.push_back({20'000, [] { fake.held = false; }});
  fake.coming.push_back({30'000, [] { KeyboardPutKey({'a', 0x1E}); }});
  HostWaitForInput(kParts);
  EXPECT_EQ(fake.now_us, 30'000);
  EXPECT_EQ(fake.sleeps, (std::vector<Sleep>{{0, kNeverUs}, {20'000, kNeverUs}}));
}

// A key that comes when a frame is due (a blink's, in the same instant) goes to the program
// first: the frame then shows what the key changed at once, rather than going out without it
// and holding the key's frame back a whole retrace period behind it.
TEST_F(HostWaits, AKeyIsTakenBeforeTheFrameDueWithItIsShown) {
  static FramePacer pacer;
  static int screen;  // what the program has drawn so far: one more for each key it took
  using Frame = std::pair<std::int64_t, int>;  // when, and which screen
  static std::pair<int, std::int64_t> shown;   // the screen and the blink phase the last showed
  static std::vector<Frame> frames;
  pacer = FramePacer{};
  pacer.WindowMeasured(true);
  screen = 0;
  shown = {-1, -1};
  frames.clear();
  // As the backends present: nothing when nothing changed, else a frame if the pacer allows one.
  auto present = [](std::int64_t now_us) {
    const std::pair<int, std::int64_t> now_showing{screen, now_us / fake.period_us};
    if (now_showing == shown || !pacer.RenderNow(now_us)) return;
    frames.emplace_back(now_us, screen);
    shown = now_showing;
    pacer.FrameQueued(now_us);
  };
  const HostWaitParts parts{
      [] { return fake.now_us; },
      present,
      [](std::int64_t) {},
      present,
      [](std::int64_t now_us) {
        return std::min(pacer.WakeAt(now_us, false),
                        (now_us / fake.period_us + 1) * fake.period_us);
      },
      sleep_until,
      nullptr,
  };
  fake.period_us = 8 * kFramePeriodUs;  // the cursor's blink phase
  const std::int64_t blink = fake.period_us;
  fake.coming.push_back({blink, [] { KeyboardPutKey({'a', 0x1E}); }});
  fake.coming.push_back({blink + 3 * kFramePeriodUs, [] { KeyboardPutKey({'b', 0x30}); }});
  for (int key = 0; key < 2; ++key) {
    HostWaitForInput(parts);
    KeyboardTakeKey();
    ++screen;
  }
  HostWaitUntil(parts, blink + 5 * kFramePeriodUs);
  EXPECT_EQ(frames, (std::vector<Frame>{{0, 0}, {blink, 1}, {blink + 3 * kFramePeriodUs, 2}}));
}

// The named picture is kept half a second after its change, inside a wait that has nothing else
// to wake for: the keeping's deadline is one of the loop's own, and what it changed (the title)
// is shown in the same step.
TEST_F(HostWaits, TheKeepingsDeadlineWakesTheLoop) {
  static bool changed;
  static std::vector<Sleep> kept;  // when, and how many shows before
  changed = true;
  kept.clear();
  SetKeepingHooks({[] { return std::exchange(changed, false); },
                   [] { kept.emplace_back(fake.now_us, fake.shows); }, nullptr, nullptr});
  HostWaitUntil(kParts, 2'000'000);
  EXPECT_EQ(kept, (std::vector<Sleep>{{kKeepIdleUs, 1}}));
  EXPECT_EQ(fake.sleeps, (std::vector<Sleep>{{0, kKeepIdleUs}, {kKeepIdleUs, 2'000'000}}));
}

// A page going away keeps what a wait has seen changed, or what no wait has seen yet, at once;
// with nothing new it writes nothing, and nothing is left due afterwards.
TEST_F(HostWaits, KeepNowKeepsAChangeBeforeItsTime) {
  static bool changed;
  static int keeps;
  changed = true;
  keeps = 0;
  SetKeepingHooks(
      {[] { return std::exchange(changed, false); }, [] { ++keeps; }, nullptr, nullptr});
  EXPECT_EQ(KeepWhenDue(0), kKeepIdleUs);
  EXPECT_EQ(keeps, 0);
  KeepNow();
  EXPECT_EQ(keeps, 1);
  KeepNow();
  EXPECT_EQ(keeps, 1);
  EXPECT_EQ(KeepWhenDue(100'000), kNeverUs);
  changed = true;
  KeepNow();
  EXPECT_EQ(keeps, 2);
  EXPECT_EQ(KeepWhenDue(200'000), kNeverUs);
}

}  // namespace
