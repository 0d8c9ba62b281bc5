// The bytes of a whole session of the real program, start to end, as terminals read them: the
// queries only inside the alternate screen, where st's reading of CSI ? u as "restore cursor"
// harms nothing; every mode set once and reset once, and no synchronized update ended that is not
// open; 24-bit colour where the terminal shows it; and the window asked to grow when too small,
// and given its size back at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_terminal.h"

namespace {

using Answers = TerminalOptions::Answers;

// A control sequence in the output: CSI or DCS, its bytes after the introducer, where it begins.
struct Sequence {
  char kind;  // '[' or 'P'
  std::string body;
  std::size_t at;
};

std::vector<Sequence> Sequences(const std::string& out) {
  std::vector<Sequence> found;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b' || (out[i + 1] != '[' && out[i + 1] != 'P')) continue;
    Sequence sequence{out[i + 1], "", i};
    std::size_t j = i + 2;
    if (sequence.kind == '[') {
      while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x3F) sequence.body += out[j++];
      if (j < out.size()) sequence.body += out[j];
    } else {
      while (j + 1 < out.size() && !(out[j] == '\x1b' && out[j + 1] == '\\'))
        sequence.body += out[j++];
    }
    found.push_back(sequence);
    i = j;
  }
  return found;
}

// The program from a shell that printed a few lines first, to Alt-X after the editor is shown.
void RunToAltX(EmulatedTerminal& terminal) {
  ASSERT_TRUE(terminal.WaitForOutput("\x1b[?2026l")) << "no first frame";
  terminal.Send("\x1b");  // leaves the title; does nothing as the first command
  ASSERT_TRUE(terminal.WaitForOutput("@@@@@@@@")) << "no editor screen";
  terminal.Send("\x1bx");
}

TEST(SessionBytes, QueriesGoOnlyToTheAlternateScreenAndTheBannerFollowsTheShellsLines) {
  const struct {
    const char* what;
    Answers answers;
    const char* term;
  } cases[] = {
      {"xterm", Answers::kXterm, "xterm-256color"},
      {"kitty", Answers::kKitty, "xterm-kitty"},
      {"st", Answers::kSt, "st-256color"},
      {"rxvt-unicode", Answers::kUrxvt, "rxvt-unicode-256color"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalOptions options;
    options.answers = c.answers;
    options.environment = {{"TERM", c.term}};
    options.shell_command = "printf 'shell 1\\nshell 2\\nshell 3\\n'; \"$TESSERAE\"";
    EmulatedTerminal terminal(options);
    RunToAltX(terminal);
    ASSERT_EQ(terminal.WaitForExit(), 0);

    const std::string& out = terminal.output();
    const std::size_t entered = out.find("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_EQ(out.substr(0, entered), "shell 1\r\nshell 2\r\nshell 3\r\n")
        << "nothing of ours before the switch";
    // What st takes for saving or restoring the cursor (CSI s, CSI u with any prefix: the
    // keyboard protocol's query, push and pop), any query and any DCS: only on the alternate
    // screen.
    bool alternate = false;
    bool queried = false;
    for (const Sequence& sequence : Sequences(out)) {
      if (sequence.kind == '[' && sequence.body == "?1049h") alternate = true;
      if (sequence.kind == '[' && sequence.body == "?1049l") alternate = false;
      const char final = sequence.body.empty() ? 0 : sequence.body.back();
      const bool misread = sequence.kind == 'P' ||
                           (sequence.kind == '[' && (final == 'u' || final == 's' || final == 'c' ||
                                                     final == 'n' || final == 'p' || final == 'q'));
      if (misread) {
        EXPECT_TRUE(alternate) << "ESC " << sequence.kind << sequence.body << " at " << sequence.at
                               << " on the main screen";
      }
      queried |= final == 'c';
    }
    EXPECT_TRUE(queried);
    // libvterm keeps the main screen's cursor as st would have without a misreading: the
    // closing banner comes below the shell's lines.
    EXPECT_EQ(terminal.Row(0), "shell 1");
    EXPECT_EQ(terminal.Row(2), "shell 3");
    EXPECT_NE(terminal.Row(3).find("Tesserae"), std::string::npos) << terminal.ScreenText();
  }
}

// Each mode the session changes is set once and reset once, and every end of a synchronized
// update closes one that is open (kitty logs each one that does not); at the end none is open.
void ExpectEachModeChangedOnce(const EmulatedTerminal& terminal, bool keyboard_protocol) {
  for (const char* mode : {"\x1b[?1049h", "\x1b[?1049l", "\x1b[?1036h", "\x1b[?1036l"})
    EXPECT_EQ(terminal.Count(mode), 1) << std::string_view(mode).substr(1);
  EXPECT_EQ(terminal.Count("\x1b[>1u"), keyboard_protocol ? 1 : 0);
  EXPECT_EQ(terminal.Count("\x1b[<u"), keyboard_protocol ? 1 : 0);
  bool open = false;
  for (const Sequence& sequence : Sequences(terminal.output())) {
    if (sequence.body == "?2026h") {
      EXPECT_FALSE(open) << "an update begun inside another at " << sequence.at;
      open = true;
    } else if (sequence.body == "?2026l") {
      EXPECT_TRUE(open) << "an update ended that is not open, at " << sequence.at;
      open = false;
    }
  }
  EXPECT_FALSE(open) << "the last update is never ended";
}

TEST(SessionBytes, EachModeIsSetOnceAndResetOnceFromStartToAltX) {
  for (const bool kitty : {false, true}) {
    SCOPED_TRACE(kitty ? "kitty" : "xterm");
    TerminalOptions options;
    options.answers = kitty ? Answers::kKitty : Answers::kXterm;
    EmulatedTerminal terminal(options);
    RunToAltX(terminal);
    ASSERT_EQ(terminal.WaitForExit(), 0);
    ExpectEachModeChangedOnce(terminal, kitty);
  }
}

TEST(SessionBytes, ASignalInTheMiddleOfAFrameEndsItsUpdateOnce) {
  TerminalOptions options;
  options.answers = Answers::kNone;
  options.environment = {{"COLORTERM", "truecolor"}};  // the first frame far larger than the pty
  EmulatedTerminal terminal(options);
  terminal.StopReading(true);
  ASSERT_TRUE(terminal.Pump(
      [&] {
        int unread = 0;
        ioctl(terminal.MasterFd(), FIONREAD, &unread);
        return unread >= 3000;
      },
      10000));
  terminal.PumpFor(300);  // the program waits in ppoll with the rest of its frame
  kill(terminal.pid(), SIGTERM);
  terminal.StopReading(false);
  ASSERT_EQ(terminal.WaitForExit(), 128 + SIGTERM);

  const std::string& out = terminal.output();
  const std::size_t cancel = out.find('\x18');
  ASSERT_NE(cancel, std::string::npos);
  const std::size_t begun = out.rfind("\x1b[?2026h", cancel);
  ASSERT_NE(begun, std::string::npos);
  ASSERT_EQ(out.find("\x1b[?2026l", begun), cancel + 1) << "the frame was cut off by the signal";
  ExpectEachModeChangedOnce(terminal, false);
}

// Which colours the frames use: 24-bit where the terminal shows them, else xterm's 256.
TEST(SessionBytes, TwentyFourBitColourWhereTheTerminalShowsIt) {
  const struct {
    const char* what;
    Answers answers;
    const char* term;
    const char* colorterm;  // nullptr: unset
    int delay_ms;
    bool names;
    bool direct;
  } cases[] = {
      // Neither answers the probe (as measured): their names say it.
      {"st", Answers::kSt, "st-256color", nullptr, 0, true, true},
      {"rxvt-unicode", Answers::kUrxvt, "rxvt-unicode-256color", "rxvt-xpm", 0, true, true},
      // Known by the probe alone, its answer in time or after the first frame.
      {"probe answered", Answers::kXterm, "xterm-256color", nullptr, 0, false, true},
      {"probe answered late", Answers::kXterm, "xterm-256color", nullptr, 400, false, true},
      {"nothing answered, nothing named", Answers::kNone, "xterm-256color", nullptr, 0, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalOptions options;
    options.answers = c.answers;
    options.answer_delay_ms = c.delay_ms;
    options.answer_names = c.names;
    options.environment = {{"TERM", c.term}};
    if (c.colorterm) options.environment.emplace_back("COLORTERM", c.colorterm);
    EmulatedTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitForOutput("\x1b[?2026l")) << "no first frame";
    const std::size_t probe_end = terminal.output().find("\x1b[0m\x1b[c");
    ASSERT_NE(probe_end, std::string::npos) << "the probe's colour is reset before DA1";
    ASSERT_TRUE(terminal.WaitForQuiet(600));
    const std::string frames = terminal.output().substr(probe_end);
    const std::size_t last_frame = frames.rfind("\x1b[?2026h");
    ASSERT_NE(last_frame, std::string::npos);
    const std::string last = frames.substr(last_frame);
    EXPECT_EQ(last.find("8;2;") != std::string::npos, c.direct);
    EXPECT_EQ(last.find("8;5;") != std::string::npos, !c.direct);
    terminal.Send("\x1b");
    ASSERT_TRUE(terminal.WaitForOutput("@@@@@@@@"));
    terminal.Send("\x1bx");
    EXPECT_EQ(terminal.WaitForExit(), 0);
  }
}

// An 80x24 window is asked to become 80x25. Where it does, the program goes on at once and the
// window is given back its 80x24 on the way out; where the request is ignored, the notice says
// what to do, and nothing is asked back.
TEST(SessionBytes, AWindowTooSmallIsAskedToGrowAndGivenItsSizeBack) {
  constexpr std::string_view kGrow = "\x1b[8;25;80t", kShrink = "\x1b[8;24;80t";
  const struct {
    const char* what;
    bool honoured;
    int signal_number;  // 0: Alt-X
  } cases[] = {
      {"honoured, Alt-X", true, 0},
      {"honoured, SIGTERM", true, SIGTERM},
      {"ignored", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalOptions options;
    options.rows = 24;
    options.honour_resize_request = c.honoured;
    EmulatedTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitForOutput(kGrow));
    if (!c.honoured) {
      ASSERT_TRUE(terminal.WaitForText("Make it one row taller.")) << terminal.ScreenText();
      terminal.Resize(81, 26);  // the user does it
    }
    ASSERT_TRUE(terminal.Pump([&] { return terminal.Row(6).find('t') != std::string::npos; }))
        << "the title: " << terminal.ScreenText();
    if (c.signal_number != 0) {
      kill(terminal.pid(), c.signal_number);
      EXPECT_EQ(terminal.WaitForExit(), 128 + c.signal_number);
    } else {
      RunToAltX(terminal);
      EXPECT_EQ(terminal.WaitForExit(), 0);
    }
    EXPECT_EQ(terminal.Count(kGrow), 1) << "asked once";
    EXPECT_EQ(terminal.Count(kShrink), c.honoured ? 1 : 0);
    if (c.honoured) {
      const std::string& out = terminal.output();
      EXPECT_GT(out.find(kShrink), out.rfind("\x1b[?1049l")) << "after the alternate screen";
      EXPECT_EQ(terminal.screen().Rows(), 24);
    }
  }
}

TEST(SessionBytes, AWindowTheUserResizedAfterTheRequestKeepsItsSize) {
  TerminalOptions options;
  options.columns = 70;
  options.rows = 20;
  options.honour_resize_request = true;
  EmulatedTerminal terminal(options);
  ASSERT_TRUE(terminal.WaitForOutput("\x1b[8;25;80t"));
  ASSERT_TRUE(terminal.WaitForOutput("\x1b[?2026l"));
  ASSERT_TRUE(terminal.Pump([&] { return terminal.Row(6).find('t') != std::string::npos; }))
      << "the title at the asked size";
  terminal.Resize(100, 30);
  ASSERT_TRUE(terminal.WaitForOutput("\x1b[?2026l", terminal.Count("\x1b[?2026l") + 1));
  RunToAltX(terminal);
  EXPECT_EQ(terminal.WaitForExit(), 0);
  EXPECT_EQ(terminal.Count("\x1b[8;20;70t"), 0);
}

TEST(SessionBytes, NoSizeIsAskedThroughAMultiplexerOrOfAWindowLargeEnough) {
  for (const auto& [rows, term] :
       {std::pair{24, "tmux-256color"}, std::pair{24, "screen"}, std::pair{25, "xterm-256color"}}) {
    SCOPED_TRACE(term);
    TerminalOptions options;
    options.rows = rows;
    options.environment = {{"TERM", term}};
    EmulatedTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitForOutput("\x1b[?2026l"));
    ASSERT_TRUE(terminal.WaitForQuiet());
    EXPECT_EQ(terminal.output().find("\x1b[8;"), std::string::npos);
  }
}

}  // namespace
