// The real program ended by a signal wherever it stands: on the title while it fades in, in the
// editor, in each dialog and in the middle of the help screen's fade. Every time the terminal gets
// back exactly the modes it had, the main screen and a visible cursor.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/processes.h"
#include "tests/support/readable.h"
#include "tests/support/tmux_session.h"

namespace {

struct Place {
  const char* name;
  std::vector<std::string> keys;  // typed once the editor screen shows
  const char* shows;              // text on screen once there; nullptr: do not wait
};

void PrintTo(const Place& place, std::ostream* out) {
  *out << place.name;
  for (const std::string& key : place.keys) *out << ", after " << key;
}

const Place kPlaces[] = {
    {"the title fading in", {}, nullptr},
    {"the editor", {}, "@@@@"},
    {"the Load File dialog", {"M-l"}, "Enter name of file"},
    {"the colour dialog", {"M-a"}, "Foreground Color:"},
    {"the clear-canvas confirmation", {"M-c"}, "Are you Sure (Y/N)?"},
    {"the help screen's fade", {"M-h"}, nullptr},
};

class FaultsEndToEnd : public ::testing::TestWithParam<Place> {};

TEST_P(FaultsEndToEnd, EverySignalThatEndsTheProgramRestoresTheTerminal) {
  const Place& place = GetParam();
  {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
      SCOPED_TRACE(std::string(place.name) + ", " + strsignal(signal_number));
      ScratchFolder folder("tesserae-faults");
      TmuxSession session(folder.path().string(), 80, 25,
                          "ulimit -c 0; stty -g >before; '" + std::string(TESSERAE_BINARY) +
                              "'; echo $? >status; stty -g >after; sleep 60");
      ASSERT_TRUE(Eventually([&] { return session.AlternateScreenOn(); }));
      if (place.shows != nullptr || !place.keys.empty()) {
        ASSERT_TRUE(LeaveTitleForEditor(session)) << session.Capture();
        for (const std::string& key : place.keys) session.SendKeys({key});
        if (place.shows != nullptr) {
          ASSERT_TRUE(session.WaitForText(place.shows)) << session.Capture();
        }
      }
      const int pid = ChildOf(session.Pid());
      ASSERT_GT(pid, 0);
      kill(pid, signal_number);
      // The shell waits on after the program, so the pane's modes are read as the program left them
      // (a dead pane is tmux's own, not the program's).
      ASSERT_TRUE(Eventually([&] { return !ReadWholeFile(folder.path() / "after").empty(); }));
      EXPECT_EQ(ReadWholeFile(folder.path() / "status"),
                std::to_string(128 + signal_number) + "\n");
      EXPECT_FALSE(ReadWholeFile(folder.path() / "before").empty());
      EXPECT_EQ(ReadWholeFile(folder.path() / "after"), ReadWholeFile(folder.path() / "before"));
      EXPECT_FALSE(session.AlternateScreenOn());
      EXPECT_EQ(session.Format("#{cursor_flag}"), "1") << "the cursor is visible again";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, FaultsEndToEnd, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& place_info) {
                           return TestNameOf(place_info.param.name);
                         });

}  // namespace
