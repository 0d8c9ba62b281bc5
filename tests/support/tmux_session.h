// End-to-end runs of the real program in a private tmux server: start it in a pane of a given
// size, type keys, read the screen (as text or with colours), and see how it ended.
//
//   TmuxSession session;                                   // the program, 80x25, in "."
//   ASSERT_TRUE(session.WaitForText("@@"));                // poll the screen, 10 s at most
//   session.SendKeys({"Right", "M-x"});                    // tmux key names (send-keys)
//   session.SendLiteral("é");                              // typed as text
//   session.SendHex("\x1b[23~");                           // raw bytes, past tmux's key parser
//   auto cells = ParseCapture(session.CaptureWithEscapes());  // cells[row][column], from 0
//   EXPECT_EQ(session.WaitForExit(), 0);
//
// Esc followed at once by another key reaches the program as Alt with that key, as it would from
// any terminal (the program waits 40 ms after an ESC): send Escape on its own and wait for its
// effect before the next key.
//
// Each session has its own server (tmux -L, no configuration file), escape-time 10 ms, a pane
// with TERM=tmux-256color and COLORTERM=truecolor (so captures hold exact RGB), and
// remain-on-exit, so that the exit status and the main screen can be read after the end.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TmuxSession {
 public:
  // Starts command (by default the program under test) through the shell, in working_directory.
  explicit TmuxSession(const std::string& working_directory = ".", int width = 80, int height = 25,
                       const std::string& command = "");
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  void SendKeys(std::initializer_list<std::string> tmux_key_names);
  void SendLiteral(std::string_view utf8);
  void SendHex(std::string_view raw_bytes);

  std::string Capture();             // plain text, one line per row
  std::string CaptureWithEscapes();  // capture-pane -p -e -N

  // Polls the plain capture until condition holds; false after timeout_ms.
  bool WaitFor(const std::function<bool(const std::string& plain)>& condition,
               int timeout_ms = 10000);
  bool WaitForText(std::string_view needle, int timeout_ms = 10000);

  // The program's exit status once it has ended (128 + n when signal n ended it), or nullopt
  // when it is still running after timeout_ms.
  std::optional<int> WaitForExit(int timeout_ms = 10000);

  // What the terminal's main screen shows after the program ended: its lines without trailing
  // blanks, and without the blank lines at the bottom.
  std::string MainScreenAfterExit();

  int Pid();  // the pane's process: the program itself for the default command

  bool AlternateScreenOn();                     // whether the pane shows its alternate screen
  void Resize(int width, int height);           // the window's new size; the program gets SIGWINCH
  void KillPane();                              // closes the pane and so the program's terminal
  std::string Format(std::string_view format);  // display-message -p for the pane

 private:
  std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr);

  std::string socket_;
};

// One cell of a capture with escapes: its glyph (UTF-8) and colours as 0xRRGGBB, or
// kCapturedDefaultColour where the terminal's default colour is in force.
struct CapturedCell {
  std::string glyph;
  std::uint32_t fg_rgb, bg_rgb;
};
inline constexpr std::uint32_t kCapturedDefaultColour = 0x01000000;

// Turns capture-pane -e output into rows of cells. SGR state carries over from line to line, as
// tmux writes it; 38;2 / 48;2 give exact RGB, 38;5 / 48;5 xterm's 256 colours, 30..37, 90..97,
// 40..47, 100..107 the 16 colours with the VGA's values, 7 swaps the two.
std::vector<std::vector<CapturedCell>> ParseCapture(const std::string& with_escapes);

// The glyphs of length cells of a parsed row from from_column (0-based), as UTF-8.
std::string RowText(const std::vector<CapturedCell>& row, int from_column, int length);

// The lines of a plain capture; row r of the screen is element r.
std::vector<std::string> CaptureLines(const std::string& plain);

// Screen row r (from 0) of a plain capture without its trailing blanks; empty past the last row.
std::string TrimmedRow(const std::string& plain, int row);

// Whether a plain capture shows the editor screen: row 23 holds its rule line and the name.
bool EditorScreenShown(const std::string& plain);

// Waits for the status line to show the cursor at position ("(5,3)"), the sign that the keys
// before it are done.
bool WaitForPosition(TmuxSession& session, const std::string& position);

// Attribute colour 0..15 at power-on as a capture holds it (00RRGGBBh, as CapturedCell).
std::uint32_t Rgb(int colour);

// Waits for the title screen, leaves it with Right (which the editor then carries out as its first
// command: the cursor goes from column 3 to 4) and waits for the editor screen. False when one of
// them does not come.
bool LeaveTitleForEditor(TmuxSession& session);
