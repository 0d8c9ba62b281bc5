// The emulated terminal that end-to-end tests stand on: the real program runs in it from title to
// Alt-X, its queries are answered once each, however late or cut up; big input arrives whole and
// in order; Alt keys follow the metaSendsEscape mode; the child sees the terminal's name and size.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/processes.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/readable.h"

namespace {

bool EditorShown(const EmulatedTerminal& terminal) {
  const std::string rule = terminal.Row(22);
  return rule.starts_with("@@") && rule.find(" Tesserae by Quon") != std::string::npos;
}

TEST(EmulatedTerminal, TheProgramAnsweredAsXtermGoesFromItsTitleToTheEditorAndEndsOnAltX) {
  EmulatedTerminal terminal;
  ASSERT_TRUE(terminal.Pump([&] {
    return terminal.ScreenText().find_first_not_of(" \n") != std::string::npos &&
           !EditorShown(terminal);
  })) << terminal.ScreenText();
  EXPECT_TRUE(terminal.AlternateScreen());
  EXPECT_EQ(terminal.Count("\x1b[c"), 1);
  const std::string da1 = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  const std::string& answered = terminal.answered();
  std::size_t da1_answers = 0;
  for (std::size_t at = answered.find(da1); at != std::string::npos;
       at = answered.find(da1, at + 1))
    ++da1_answers;
  EXPECT_EQ(da1_answers, 1u) << "DA1 answered once";

  terminal.Send("\x1b");  // a lone Esc, taken as the key after the program's Esc timeout
  ASSERT_TRUE(terminal.Pump([&] { return EditorShown(terminal); })) << terminal.ScreenText();
  terminal.Send("\x1bx");
  EXPECT_EQ(terminal.WaitForExit(), 0);
  EXPECT_FALSE(terminal.AlternateScreen());
}

// A shell script stands in for a program. It writes two cursor position queries: the first cut
// in two by a pause, after a character; the second in the same write as a character that takes
// one column in UTF-8 and two in Latin-1. It shows the bytes of its first read of the answers
// (which returns once 12 bytes came or 100 ms passed without one) and how long that read waited.
TEST(EmulatedTerminal, QueriesAreAnsweredOnceWhereTheCursorWasEvenWhenReadInPiecesLateOrSplit) {
  const std::string script =
      "stty raw -echo min 12 time 1; printf 'a\\033[6'; sleep 0.3; printf "
      "'n\xc3\xa9\\033[6n\\r\\n'; "
      "from=$(date +%s%N); dd bs=64 count=1 2>/dev/null | od -An -tx1 | tr -d '\\n'; "
      "printf ' waited %d\\r\\n' $((($(date +%s%N) - from) / 1000000))";
  struct Case {
    const char* what;
    bool utf8;
    int answer_delay_ms, split_answers_ms;
    const char* answers;
    const char* first_read;  // as od shows it
    int least_wait_ms;
  };
  const Case cases[] = {
      {"UTF-8: one column", true, 0, 0, "\x1b[1;2R\x1b[1;3R",
       " 1b 5b 31 3b 32 52 1b 5b 31 3b 33 52", 0},
      {"Latin-1: two columns", false, 0, 0, "\x1b[1;2R\x1b[1;4R",
       " 1b 5b 31 3b 32 52 1b 5b 31 3b 34 52", 0},
      {"late", true, 300, 0, "\x1b[1;2R\x1b[1;3R", " 1b 5b 31 3b 32 52 1b 5b 31 3b 33 52", 250},
      {"split: the ESC alone", true, 0, 200, "\x1b[1;2R\x1b[1;3R", " 1b", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalOptions options;
    options.shell_command = script;
    options.utf8 = c.utf8;
    options.answer_delay_ms = c.answer_delay_ms;
    options.split_answers_ms = c.split_answers_ms;
    EmulatedTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitForExit().has_value()) << terminal.ScreenText();
    EXPECT_EQ(terminal.Count("\x1b[6n"), 2);
    // A split answer's rest may still be on its way when the script has ended.
    EXPECT_TRUE(terminal.Pump([&] { return terminal.answered() == c.answers; }, 2000))
        << ReadableBytes(terminal.answered());
    const std::string shown = terminal.Row(1);
    EXPECT_TRUE(shown.starts_with(std::string(c.first_read) + " waited ")) << shown;
    int waited_ms = -1;
    std::sscanf(shown.c_str() + shown.find("waited") + 6, "%d", &waited_ms);
    EXPECT_GE(waited_ms, c.least_wait_ms);
  }
}

// The child stops itself before reading, so that the pty (a few dozen KiB at the most) cannot take
// the input at once however fast a reader would be.
TEST(EmulatedTerminal, ABigInputIsQueuedUntilThePtyTakesItAndArrivesWholeAndInOrder) {
  TerminalOptions options;
  options.shell_command =
      "stty raw -echo; printf 'ready\\r\\n'; kill -STOP $$; head -c 120000 | "
      "awk 'NR != $1 + 1 { bad = 1 } END { printf \"lines %d %s\\r\\n\", NR, bad ? \"out of "
      "order\" : \"in order\" }'";
  EmulatedTerminal terminal(options);
  ASSERT_TRUE(terminal.WaitForText("ready"));
  char state = 0;
  int parent = 0;
  ASSERT_TRUE(Eventually([&] {
    return ProcessState(terminal.pid(), &state, &parent) && state == 'T';
  })) << "the shell did not stop: "
      << state;
  std::string input;
  for (int line = 0; line < 20000; ++line) {
    char text[8];
    std::snprintf(text, sizeof text, "%05d\n", line);
    input += text;
  }
  ASSERT_EQ(input.size(), 120000u);
  terminal.Send(input);
  EXPECT_GT(terminal.UnsentBytes(), 0u) << "the pty took everything at once: nothing was queued";
  kill(terminal.pid(), SIGCONT);
  EXPECT_TRUE(terminal.WaitForText("lines 20000 in order")) << terminal.ScreenText();
  EXPECT_EQ(terminal.UnsentBytes(), 0u);
  EXPECT_EQ(terminal.WaitForExit(), 0);
}

TEST(EmulatedTerminal, AltKeysSetTheEighthBitUntilTheProgramAsksForMetaSendsEscape) {
  TerminalOptions options;
  options.alt_as_eighth_bit = true;
  options.shell_command =
      "stty raw -echo; show() { printf \"$1:\"; dd bs=1 count=2 2>/dev/null | od -An -tx1 | tr -d "
      "'\\n'; printf '\\r\\n'; }; "
      "show A; printf '\\033[?1036h'; show B; printf '\\033[?1036l'; show C";
  EmulatedTerminal terminal(options);
  struct Step {
    const char* prompt;
    bool meta_sends_escape;
    const char* shown;
  };
  for (const Step& step : {Step{"A:", false, "A: c3 b8"}, Step{"B:", true, "B: 1b 78"},
                           Step{"C:", false, "C: c3 b8"}}) {
    SCOPED_TRACE(step.shown);
    ASSERT_TRUE(terminal.WaitForText(step.prompt));
    EXPECT_EQ(terminal.MetaSendsEscape(), step.meta_sends_escape);
    terminal.SendAlt('x');
    EXPECT_TRUE(terminal.WaitForText(step.shown)) << terminal.ScreenText();
  }
  EXPECT_EQ(terminal.WaitForExit(), 0);
}

// Through the shell's own cooked mode: what the child finds as its terminal, and how the screen
// shows colours and a wide glyph.
TEST(EmulatedTerminal, TheChildSeesTheTerminalsNameAndSizeAndTheScreenShowsItsCells) {
  TerminalOptions options;
  options.shell_command =
      "tty; stty size; printf '\\033[38;5;196mR\\033[48;2;1;2;3mG\\033[0m\xe6\xbc\xa2x\\n'; read "
      "x; stty size";
  EmulatedTerminal terminal(options);
  ASSERT_TRUE(terminal.WaitForText("\xe6\xbc\xa2x")) << terminal.ScreenText();
  EXPECT_EQ(terminal.Row(0), terminal.TtyName());
  EXPECT_TRUE(terminal.TtyName().starts_with("/dev/pts/"));
  EXPECT_EQ(terminal.Row(1), "25 80");
  EXPECT_EQ(terminal.Row(2), "RG\xe6\xbc\xa2x");

  struct Expected {
    int column;
    const char* glyph;
    std::uint32_t fg, bg;
  };
  for (const Expected& cell :
       {Expected{0, "R", 0xFF0000, kEmulatedDefaultColour},  // 196: the cube's red
        Expected{1, "G", 0xFF0000, 0x010203},
        Expected{2, "\xe6\xbc\xa2", kEmulatedDefaultColour, kEmulatedDefaultColour},
        Expected{3, "", kEmulatedDefaultColour, kEmulatedDefaultColour},  // its right half
        Expected{4, "x", kEmulatedDefaultColour, kEmulatedDefaultColour},
        Expected{5, " ", kEmulatedDefaultColour, kEmulatedDefaultColour}}) {
    SCOPED_TRACE(cell.column);
    const EmulatedTerminal::Cell seen = terminal.CellAt(cell.column, 2);
    EXPECT_EQ(seen.glyph, cell.glyph);
    EXPECT_EQ(seen.fg_rgb, cell.fg);
    EXPECT_EQ(seen.bg_rgb, cell.bg);
  }

  terminal.Resize(60, 20);
  terminal.Send("\r");
  EXPECT_TRUE(terminal.WaitForText("20 60")) << terminal.ScreenText();
  const std::string screen = terminal.ScreenText();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 19) << "the emulator has 20 rows";
  EXPECT_EQ(terminal.WaitForExit(), 0);
}

}  // namespace
