// The terminal's input under hostile conditions, through the real program in an emulated
// terminal: answers that come late or cut in two, a paste far larger than the keyboard buffer,
// control sequences of every kind among the keys, keys typed while the window is too small or
// while the closing banner shows, and terminals the program cannot work in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "editor/program_entry.h"
#include "platform/headless/headless.h"
#include "platform/pc/cp437.h"
#include "platform/pc/text_memory.h"
#include "tests/support/processes.h"
#include "tests/support/pty_terminal.h"

namespace {

bool EditorShown(const EmulatedTerminal& terminal) {
  return terminal.Row(22).starts_with("@@") &&
         terminal.Row(22).find(" Tesserae by ") != std::string::npos;
}

// Waits for the title, leaves it with Right (the editor's first command: the cursor goes from
// column 3 to 4) and waits for the editor screen.
bool LeaveTitle(EmulatedTerminal& terminal) {
  const bool title = terminal.Pump([&] {
    for (int row = 0; row < 25; ++row) {
      if (!terminal.Row(row).empty()) return !EditorShown(terminal);
    }
    return false;
  });
  if (!title) return false;
  terminal.Send("\x1b[C");
  return terminal.Pump([&] { return EditorShown(terminal); });
}

constexpr int kCursorRow = 2;  // where the cursor starts, and the typing lands

// The picture's rows on screen (the 22 rows of the view) hold nothing but what is expected on the
// cursor's row.
::testing::AssertionResult ViewHolds(const EmulatedTerminal& terminal,
                                     const std::string& cursor_row) {
  if (terminal.Row(kCursorRow) != cursor_row) {
    return ::testing::AssertionFailure()
           << "cursor's row " << ::testing::PrintToString(terminal.Row(kCursorRow));
  }
  for (int row = 0; row < 22; ++row) {
    if (row != kCursorRow && !terminal.Row(row).empty()) {
      return ::testing::AssertionFailure()
             << "row " << row << ": " << ::testing::PrintToString(terminal.Row(row));
    }
  }
  return ::testing::AssertionSuccess();
}

// Bytes that wait in the program's terminal, unread.
int UnreadInput(const EmulatedTerminal& terminal) {
  const int slave = open(terminal.TtyName().c_str(), O_RDWR | O_NOCTTY);
  int count = -1;
  if (slave >= 0) ioctl(slave, FIONREAD, &count);
  if (slave >= 0) close(slave);
  return count;
}

// xterm as Debian sets it up (Alt sets the eighth bit until mode 1036 is set), behind a link that
// brings every answer late, or cuts each in two after its ESC: the modes the program needs are set
// anyway, the late answers are taken as answers and never typed, and Alt-X ends it.
TEST(TerminalInput, OverASlowLinkAltKeysWorkAndLateAnswersAreNeverTyped) {
  struct Case {
    const char* what;
    int delay_ms, split_ms;
  };
  for (const Case& c : {Case{"answers 300 ms late", 300, 0},
                        Case{"answers cut after ESC by 100 ms", 0, 100}, Case{"both", 300, 150}}) {
    SCOPED_TRACE(c.what);
    TerminalOptions options;
    options.answer_delay_ms = c.delay_ms;
    options.split_answers_ms = c.split_ms;
    options.alt_as_eighth_bit = true;
    EmulatedTerminal terminal(options);
    ASSERT_TRUE(LeaveTitle(terminal)) << terminal.ScreenText();
    ASSERT_TRUE(terminal.MetaSendsEscape()) << "mode 1036 was not set";
    ASSERT_TRUE(terminal.WaitForQuiet(600));
    EXPECT_TRUE(ViewHolds(terminal, "")) << "an answer was typed into the picture";
    EXPECT_NE(terminal.Row(24).find("(4,3)"), std::string::npos) << terminal.Row(24);
    terminal.SendAlt('x');
    EXPECT_EQ(terminal.WaitForExit(), 0) << terminal.ScreenText();
    EXPECT_FALSE(terminal.MetaSendsEscape()) << "reset at the end: the terminal said it was reset";
  }
}

// A link that stalls for longer than any input timeout in the middle of every answer: each part
// that follows is taken as the rest of the answer still awaited, never typed, and the answers still
// count (the state of mode 1036 said "reset", so it is reset at the end).
TEST(TerminalInput, AnswersCutByALongStallAreTakenWholeAndNeverTyped) {
  using Answers = TerminalOptions::Answers;
  struct Case {
    const char* what;
    Answers answers;
    int split_at;  // bytes in the first part; 0: half
  };
  for (const Case& c : {Case{"xterm, after the ESC", Answers::kXterm, 1},
                        Case{"xterm, after the introducer", Answers::kXterm, 2},
                        Case{"xterm, in the middle", Answers::kXterm, 0},
                        Case{"kitty, after the ESC", Answers::kKitty, 1}}) {
    SCOPED_TRACE(c.what);
    TerminalOptions options;
    options.answers = c.answers;
    options.split_answers_ms = 600;
    options.split_answer_at = c.split_at;
    EmulatedTerminal terminal(options);
    ASSERT_TRUE(LeaveTitle(terminal)) << terminal.ScreenText();
    ASSERT_TRUE(terminal.WaitForQuiet(800));
    EXPECT_TRUE(ViewHolds(terminal, "")) << "a part of an answer was typed into the picture";
    EXPECT_NE(terminal.Row(24).find("(4,3)"), std::string::npos) << terminal.Row(24);
    terminal.Send("\x1bx");
    EXPECT_EQ(terminal.WaitForExit(), 0) << terminal.ScreenText();
    if (c.answers == Answers::kXterm) {
      EXPECT_FALSE(terminal.MetaSendsEscape()) << "the cut mode report was not taken";
    }
  }
}

// Control sequences of every kind, followed by a key: the key's effect is the only change.
TEST(TerminalInput, ControlSequencesAmongTheKeysTypeNothing) {
  EmulatedTerminal terminal;
  ASSERT_TRUE(LeaveTitle(terminal)) << terminal.ScreenText();
  const std::string text(2000, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    bool unterminated;  // given up after the long timeout: the key comes later
  };
  const Case cases[] = {
      {"CSI with 100,000 parameter digits", "\x1b[" + std::string(100000, '1') + "m", false},
      {"unterminated OSC of 2,000 bytes", "\x1b]2;" + text, true},
      {"unterminated DCS of 2,000 bytes", "\x1bP1$r" + text, true},
      {"OSC ended by ST", "\x1b]2;" + text + "\x1b\\", false},
      {"X10 mouse report", "\x1b[M !!", false},
      {"SGR mouse report", "\x1b[<0;12;7M\x1b[<0;12;7m", false},
      {"focus report", "\x1b[I", false},
      {"bracketed paste markers", "\x1b[200~\x1b[201~", false},
      {"APC", "\x1b_Gi=1;OK\x1b\\", false},
      {"a late answer to DA1", "\x1b[?64;1;2c", false},
  };
  std::string typed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    terminal.Send(c.bytes);
    if (c.unterminated) terminal.PumpFor(800);
    terminal.Send("q");
    typed += 'q';
    EXPECT_TRUE(terminal.Pump([&] { return terminal.Row(kCursorRow) == "   " + typed; }))
        << terminal.Row(kCursorRow);
    ASSERT_TRUE(terminal.WaitForQuiet(200));
    EXPECT_TRUE(ViewHolds(terminal, "   " + typed));
  }
  EXPECT_NE(terminal.output().find("\x1b[?1000l"), std::string::npos)
      << "mouse reports switched off";
  EXPECT_EQ(terminal.output().find("\x1b[?1000h"), std::string::npos);
  terminal.Send("\x1bx");
  EXPECT_EQ(terminal.WaitForExit(), 0);
}

std::string Utf8Glyph(std::uint8_t c) {
  return Cp437ToUtf8(std::string(1, static_cast<char>(c)));
}

std::vector<std::string> HeadlessRows() {
  std::vector<std::string> rows;
  for (int r = 0; r < kScreenRows; ++r) {
    std::string row;
    for (int c = 0; c < kScreenColumns; ++c)
      row += Utf8Glyph(CellCharacter(TextScreen[r * kScreenColumns + c]));
    while (row.ends_with(' ')) row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// A paste of about 100 KB, 25 times what the keyboard buffer holds: every key arrives, in order,
// however slowly the editor takes them. In insert mode each pass over the picture pushes the
// earlier ones right, so a key lost anywhere shows in the end.
TEST(TerminalInput, APasteFarLargerThanTheKeyboardBufferArrivesWhole) {
  std::mt19937 random(1012);
  const std::string glyphs = "\xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf\xc4\xcd\xb3\xba";
  std::string paste = "\x1b[2~";  // Insert
  std::vector<std::uint16_t> codes = {256 + 0x52};
  constexpr int kPasses = 10, kPerRow = 8;
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int i = 0; i < 60; ++i) {
      paste += "\x1b[5~";  // PgUp, to the top of the picture
      codes.push_back(256 + 0x49);
    }
    for (int row = 0; row < 300; ++row) {
      paste += "\x1b[1;2H";  // Shift-Home
      codes.push_back(256 + 0x47);
      for (int i = 0; i < kPerRow; ++i) {
        const auto c = static_cast<std::uint8_t>(glyphs[random() % glyphs.size()]);
        paste += Utf8Glyph(c);
        codes.push_back(c);
      }
      paste += "\x1b[1;2B";  // Shift-Down
      codes.push_back(256 + 0x50);
    }
  }
  ASSERT_GT(paste.size(), 100'000u);

  // The same keys on the headless PC, then the picture page by page from the bottom up.
  constexpr int kPages = 14;
  std::vector<std::vector<std::string>> expected;
  headless::Reset();
  ResetEditorState();
  headless::PushKeyCode(256 + 0x4D);  // Right leaves the title
  for (std::uint16_t code : codes) headless::PushKeyCode(code);
  headless::PushCheck([&] { expected.push_back(HeadlessRows()); });
  for (int page = 0; page < kPages; ++page) {
    headless::PushKeyCodes({256 + 0x49, 256 + 0x49, 256 + 0x49, 256 + 0x49});
    headless::PushCheck([&] { expected.push_back(HeadlessRows()); });
  }
  headless::PushKeyCode(256 + 0x2D);  // Alt-X
  ASSERT_EQ(headless::RunToEnd([] { RunProgram(); }), 0);

  EmulatedTerminal terminal;
  ASSERT_TRUE(LeaveTitle(terminal)) << terminal.ScreenText();
  terminal.Send(paste);
  for (int page = 0; page <= kPages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    if (page > 0) terminal.Send("\x1b[5~\x1b[5~\x1b[5~\x1b[5~");
    const auto& rows = expected[static_cast<std::size_t>(page)];
    const bool same = terminal.Pump(
        [&] {
          if (terminal.UnsentBytes() > 0) return false;
          for (int r = 0; r < kScreenRows; ++r) {
            if (terminal.Row(r) != rows[static_cast<std::size_t>(r)]) return false;
          }
          return true;
        },
        120'000);
    ASSERT_TRUE(same) << "expected row 24: " << rows[24] << "\nshown:\n" << terminal.ScreenText();
  }
  terminal.Send("\x1bx");
  EXPECT_EQ(terminal.WaitForExit(), 0);
}

// While the notice says the window is too small, nothing typed is carried out unseen: it waits in
// the terminal, and is carried out once the picture is back. A hang-up still ends the program.
TEST(TerminalInput, KeysTypedWhileTheWindowIsTooSmallWaitForThePicture) {
  EmulatedTerminal terminal;
  ASSERT_TRUE(LeaveTitle(terminal)) << terminal.ScreenText();
  terminal.Resize(60, 20);
  ASSERT_TRUE(terminal.WaitForText("needs a window of 80x25")) << terminal.ScreenText();
  terminal.Send(
      "abc\x1b"
      "c");  // a blind Alt-C would ask to clear the picture
  // Once the keys are in the pty (a write reaches the program's side a moment later), they stay.
  EXPECT_TRUE(terminal.Pump([&] { return UnreadInput(terminal) == 5; }))
      << UnreadInput(terminal) << " bytes waiting";
  terminal.PumpFor(400);
  EXPECT_EQ(UnreadInput(terminal), 5) << "the program read keys it could not show";
  terminal.Resize(80, 25);
  ASSERT_TRUE(terminal.WaitForText("Are you Sure")) << terminal.ScreenText();
  EXPECT_EQ(terminal.Row(kCursorRow), "   abc");
  terminal.Send("n");
  ASSERT_TRUE(terminal.Pump([&] { return EditorShown(terminal); }));

  terminal.Resize(60, 20);
  ASSERT_TRUE(terminal.WaitForText("needs a window of 80x25"));
  close(terminal.MasterFd());  // the terminal closes while the notice is up
  EXPECT_TRUE(Eventually([&] {
    char state = 0;
    int parent = 0;
    return !ProcessState(terminal.pid(), &state, &parent) || state == 'Z';
  })) << "still running after its terminal closed";
}

// Started in a one-row window, the UTF-8 probe's report comes back for row 1, as CSI 1;2R, the
// bytes of xterm's Shift-F3: they are the awaited reply, not a key that would end the title unseen.
TEST(TerminalInput, TheProbesReportInAOneRowWindowIsNoKey) {
  TerminalOptions options;
  options.rows = 1;
  EmulatedTerminal terminal(options);
  ASSERT_TRUE(terminal.WaitForOutput("\x1b[6n")) << "no probe";
  ASSERT_TRUE(terminal.WaitForOutput("needs a window")) << terminal.ScreenText();
  ASSERT_NE(terminal.answered().find("\x1b[1;"), std::string::npos)
      << "the emulated terminal answered for another row: the test shows nothing";
  terminal.Resize(80, 25);
  ASSERT_TRUE(terminal.WaitForText("o f i c i a l")) << terminal.ScreenText();
  // A key would end the title after its fade-in, and the editor would follow its fades.
  EXPECT_FALSE(terminal.WaitForText("@@@@@@@@", 4000)) << "the title went without a key";
  terminal.Send("\x1b");
  EXPECT_TRUE(terminal.WaitForText("@@@@@@@@")) << terminal.ScreenText();
}

// What is typed while the closing banner shows is left for the shell; the interrupt key meanwhile
// is Ctrl-Break, which ends nothing there.
TEST(TerminalInput, TypingAfterAltXReachesTheShell) {
  TerminalOptions options;
  // The shell lives on after an interrupt, as an interactive one would.
  options.shell_command =
      "trap : INT; \"$TESSERAE\"; echo status=$?; read line; echo \"got:$line\"";
  EmulatedTerminal terminal(options);
  ASSERT_TRUE(LeaveTitle(terminal)) << terminal.ScreenText();
  terminal.Send("\x1bx");
  ASSERT_TRUE(terminal.WaitForText("writen for all"))
      << terminal.ScreenText();  // the closing banner
  terminal.Send("hel");
  terminal.PumpFor(200);
  terminal.Send("\x03");
  terminal.PumpFor(200);
  terminal.Send("lo\n");
  ASSERT_TRUE(terminal.WaitForText("got:hello", 15000)) << terminal.ScreenText();
  EXPECT_TRUE(terminal.WaitForText("status=0")) << terminal.ScreenText();
  EXPECT_EQ(terminal.WaitForExit(), 0);
}

// A terminal that does not decode UTF-8, or that cannot place the cursor, is refused with one line
// on standard error and the terminal as it was.
TEST(TerminalInput, TerminalsWithoutUtf8OrCursorAddressingAreRefused) {
  {
    SCOPED_TRACE("ISO-8859-1");
    TerminalOptions options;
    options.utf8 = false;
    EmulatedTerminal terminal(options);
    const std::optional<int> status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value()) << terminal.ScreenText();
    EXPECT_EQ(*status, 1);
    EXPECT_FALSE(terminal.AlternateScreen());
    EXPECT_NE(terminal.ScreenText().find("does not decode UTF-8"), std::string::npos)
        << terminal.ScreenText();
    EXPECT_EQ(terminal.ScreenText().find("\xc2\xa2"), std::string::npos)
        << "the probe was left visible";
    EXPECT_EQ(terminal.Row(1), "") << "only the message";
  }
  {
    SCOPED_TRACE("TERM=dumb");
    TerminalOptions options;
    options.environment = {{"TERM", "dumb"}};
    EmulatedTerminal terminal(options);
    EXPECT_EQ(terminal.WaitForExit(), 1);
    EXPECT_NE(terminal.ScreenText().find("cannot place the cursor"), std::string::npos)
        << terminal.ScreenText();
    EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos)
        << "sent escape sequences to a dumb terminal";
  }
}

// The probe's answer from a terminal that takes bytes as Latin-1 comes after the first wait for it,
// or after the title is up: the program is refused all the same, with the same line, and the
// terminal gets its modes back.
TEST(TerminalInput, ALateAnswerThatTheTerminalDoesNotDecodeUtf8StillRefusesIt) {
  for (const int delay_ms : {300, 1000}) {
    SCOPED_TRACE(std::to_string(delay_ms) + " ms late");
    ScratchFolder folder("tesserae-late-probe");
    TerminalOptions options;
    options.utf8 = false;
    options.answer_delay_ms = delay_ms;
    options.working_directory = folder.path().string();
    options.shell_command = "stty -g >before; \"$TESSERAE\"; echo $? >status; stty -g >after";
    EmulatedTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitForExit(15000).has_value()) << terminal.ScreenText();
    EXPECT_EQ(ReadWholeFile(folder.path() / "status"), "1\n");
    if (delay_ms >= 1000) {
      EXPECT_NE(terminal.output().find("\x1b[?2026l"), std::string::npos)
          << "refused before the first frame: the answer was not late";
    }
    EXPECT_NE(terminal.ScreenText().find("tesserae: this terminal does not decode UTF-8; run it "
                                         "in one set up for UTF-8"),
              std::string::npos)
        << terminal.ScreenText();
    EXPECT_FALSE(terminal.AlternateScreen());
    EXPECT_FALSE(ReadWholeFile(folder.path() / "before").empty());
    EXPECT_EQ(ReadWholeFile(folder.path() / "after"), ReadWholeFile(folder.path() / "before"));
  }
}

}  // namespace
