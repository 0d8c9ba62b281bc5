// A terminal for end-to-end tests of the real program: a pseudo-terminal of its own, the output
// replayed through libvterm as the screen a person would see, and the start-up queries answered
// as a chosen terminal would, optionally late or cut in two, like over a slow link. It can also
// cut the output into frames (for the benchmark) or run a function in the child instead of the
// program (for the tty layer's own tests).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/screen_emulator.h"

struct TerminalOptions {
  int columns = 80, rows = 25;
  // Set (value) or unset (nullopt) in the child, after the defaults: TERM=xterm-256color, and
  // COLORTERM, TMUX, STY, VTE_VERSION, KITTY_WINDOW_ID and TERM_PROGRAM unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::string working_directory;  // empty: the current one
  // Empty: TESSERAE_BINARY itself runs in the terminal. Else /bin/sh -c shell_command, with
  // $TESSERAE set to TESSERAE_BINARY.
  std::string shell_command;
  // kSt and kUrxvt answer as st 0.9 and rxvt-unicode 9.30 did, byte for byte: neither answers
  // DECRQSS, XTVERSION or the keyboard protocol's query.
  enum class Answers { kNone, kXterm, kKitty, kSt, kUrxvt } answers = Answers::kXterm;
  bool answer_names =
      true;  // false: XTVERSION and DA2 unanswered, a terminal naming itself in neither
  int answer_delay_ms = 0;   // each answer goes out this long after its query was read
  int split_answers_ms = 0;  // > 0: each answer goes in two parts, the rest this much later
  // With split_answers_ms, how many bytes the first part has (its ESC alone by default); 0: half
  // the answer.
  int split_answer_at = 1;
  // xterm's default: Alt-key sends the key with the 8th bit set (UTF-8 encoded when utf8), until
  // the program sets CSI ? 1036 h (metaSendsEscape); then ESC and the key.
  bool alt_as_eighth_bit = false;
  // false: the emulator takes bytes as ISO-8859-1, like xterm in a Latin-1 locale.
  bool utf8 = true;
  // Set: runs in the forked child in place of any exec (nothing is reset first); the child must
  // end itself.
  std::function<void()> child;
  bool record_frames = false;  // frames() cut at the synchronized-update marks
  // The window takes the size CSI 8 ; rows ; columns t asks for, as rxvt-unicode and VTE do
  // (xterm by default, st and kitty ignore it).
  bool honour_resize_request = false;
};

// One synchronized update: from its ESC [ ? 2026 h to the end of its ESC [ ? 2026 l.
struct RecordedFrame {
  std::size_t begin = 0, end = 0;                          // offsets in output()
  std::chrono::steady_clock::time_point begin_at, end_at;  // when the reads bringing them returned
  Snapshot before, after;  // the screen just before its first byte and just after its last
  std::size_t Bytes() const { return end - begin; }
};

class EmulatedTerminal {
 public:
  explicit EmulatedTerminal(TerminalOptions options = {});
  ~EmulatedTerminal();  // kills the child's process group if it still runs
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  pid_t pid() const { return pid_; }  // the forked child: the program itself, or the shell
  std::chrono::steady_clock::time_point started() const { return started_; }  // just before fork

  // To the program's input, in order after anything not yet written. What the pty does not take
  // at once stays queued and Pump goes on writing it.
  void Send(std::string_view bytes);
  std::size_t UnsentBytes() const { return unsent_send_bytes_; }  // of Send's, not the answers'
  void SendAlt(char key);  // Alt+key as the emulated terminal sends it now (alt_as_eighth_bit)

  // Reads output into the emulator, answers queries and writes pending input until done() holds;
  // false when timeout_ms passes first.
  bool Pump(const std::function<bool()>& done, int timeout_ms = 10000);
  void PumpFor(int ms);
  bool WaitForText(std::string_view utf8, int timeout_ms = 10000);  // anywhere in ScreenText()
  // Until needle has come count times in all in output().
  bool WaitForOutput(std::string_view needle, int count = 1, int timeout_ms = 10000);
  // Until no byte went either way for quiet_ms and no answer is waiting to go out.
  bool WaitForQuiet(int quiet_ms = 300, int timeout_ms = 10000);
  std::optional<int> WaitForExit(int timeout_ms = 10000);  // exit status, 128+n for signal n
  bool WaitForFrame(int timeout_ms = 10000);  // until one more frame than now is recorded

  const ScreenEmulator& screen() const { return screen_; }
  std::string Row(int row) const { return screen_.Row(row); }
  std::string ScreenText() const { return screen_.ScreenText(); }
  using Cell = ScreenEmulator::Cell;
  Cell CellAt(int column, int row) const { return screen_.CellAt(column, row); }
  const std::vector<RecordedFrame>& frames() const { return frames_; }

  const std::string& output() const { return output_; }      // every byte the program wrote
  const std::string& answered() const { return answered_; }  // every answer byte, in order
  int Count(std::string_view needle) const;  // non-overlapping occurrences in output()
  bool AlternateScreen() const { return screen_.AlternateScreen(); }
  bool MetaSendsEscape() const { return meta_sends_escape_; }  // the emulated 1036 mode

  void StopReading(bool stop) { stop_reading_ = stop; }  // while stopped, Pump reads no output
  void Resize(int columns, int rows);  // TIOCSWINSZ on the master (SIGWINCH) and the emulator
  void HangUp();  // closes the master, as a terminal window closing: nothing more goes either way
  int MasterFd() const { return master_; }
  std::string TtyName() const;  // the slave's path, to open for tcgetattr

 private:
  using Clock = std::chrono::steady_clock;
  enum class Scan {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsi,
    kDcs,
    kDcsEscape,
    kString,
    kStringEscape
  };
  struct Pending {  // input not yet in the pty
    std::string bytes;
    bool from_send;
  };
  struct Answer {
    Clock::time_point due;
    std::string bytes;
    bool from_send = false;  // keys typed after the answer ahead of it: a link keeps the order
  };

  void Service();  // one round of answering, writing and reading
  void WriteInput();
  void ReadOutput();
  void Process(std::size_t from);       // scans and feeds the newly read output
  void EscapeByte(unsigned char byte);  // the byte after an ESC
  void Feed(std::size_t to);            // output up to offset `to` into the emulator
  void CsiDone();
  void DcsDone();
  void RecordFrames(const std::string& csi);
  void QueueAnswer(std::string bytes);
  void ReleaseAnswers();
  void QueueInput(std::string bytes, bool from_send);
  bool Reap();

  TerminalOptions options_;
  ScreenEmulator screen_;
  Clock::time_point started_{};
  pid_t pid_ = -1;
  int master_ = -1;

  std::string output_;
  std::size_t fed_ = 0;          // output_ bytes given to libvterm so far
  Scan scan_ = Scan::kGround;    // the query scanner's state, kept across reads
  std::string sequence_;         // the CSI or DCS being scanned, after its introducer
  std::size_t scan_at_ = 0;      // the offset being scanned, for feeding up to a query
  Clock::time_point read_at_{};  // when the read that brought the bytes being scanned returned
  Clock::time_point last_activity_{};  // when a byte last went either way
  std::deque<Answer> answers_;         // not yet due, in order
  std::string answered_;
  std::deque<Pending> input_;
  std::size_t unsent_send_bytes_ = 0;
  bool hung_up_ = false;  // the last read found the slave side closed
  bool meta_sends_escape_ = false;
  std::string last_sgr_;  // the parameters of the last SGR, for DECRQSS
  std::vector<RecordedFrame> frames_;
  std::optional<RecordedFrame> open_frame_;  // begun, its end not yet read
  bool stop_reading_ = false;
  std::optional<int> status_;
};
