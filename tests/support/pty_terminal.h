// A terminal for end-to-end tests of the real program: a pseudo-terminal of its own, the output
// replayed through libvterm as the screen a person would see, and the start-up queries answered
// as a chosen terminal would, optionally late or cut in two, like over a slow link.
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

struct VTerm;
struct VTermScreen;

struct TerminalOptions {
  int columns = 80, rows = 25;
  // Set (value) or unset (nullopt) in the child, after the defaults: TERM=xterm-256color, and
  // COLORTERM, TMUX, STY, VTE_VERSION, KITTY_WINDOW_ID and TERM_PROGRAM unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::string working_directory;  // empty: the current one
  // Empty: TESSERAE_BINARY itself runs in the terminal. Else /bin/sh -c shell_command, with
  // $TESSERAE set to TESSERAE_BINARY.
  std::string shell_command;
  enum class Answers { kNone, kXterm, kKitty } answers = Answers::kXterm;
  int answer_delay_ms = 0;   // each answer goes out this long after its query was read
  int split_answers_ms = 0;  // > 0: each answer's ESC goes alone, the rest this much later
  // xterm's default: Alt-key sends the key with the 8th bit set (UTF-8 encoded when utf8), until
  // the program sets CSI ? 1036 h (metaSendsEscape); then ESC and the key.
  bool alt_as_eighth_bit = false;
  // false: the emulator takes bytes as ISO-8859-1, like xterm in a Latin-1 locale.
  bool utf8 = true;
};

// CellAt's colour where the terminal's default colour is in force (as in the tmux harness).
inline constexpr std::uint32_t kEmulatedDefaultColour = 0x01000000;

class EmulatedTerminal {
 public:
  explicit EmulatedTerminal(TerminalOptions options = {});
  ~EmulatedTerminal();  // kills the child's process group if it still runs
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  pid_t pid() const { return pid_; }  // the forked child: the program itself, or the shell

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
  // Until no byte went either way for quiet_ms and no answer is waiting to go out.
  bool WaitForQuiet(int quiet_ms = 300, int timeout_ms = 10000);
  std::optional<int> WaitForExit(int timeout_ms = 10000);  // exit status, 128+n for signal n

  std::string Row(int row) const;  // as UTF-8, trailing blanks trimmed; "" outside the screen
  std::string ScreenText() const;  // all rows joined with '\n'
  struct Cell {
    std::string glyph;  // UTF-8; " " for an empty cell, "" for the right half of a wide glyph
    std::uint32_t fg_rgb, bg_rgb;  // 0xRRGGBB, or kEmulatedDefaultColour
  };
  Cell CellAt(int column, int row) const;

  const std::string& output() const { return output_; }      // every byte the program wrote
  const std::string& answered() const { return answered_; }  // every answer byte, in order
  int Count(std::string_view needle) const;  // non-overlapping occurrences in output()
  bool AlternateScreen() const { return alternate_screen_; }
  bool MetaSendsEscape() const { return meta_sends_escape_; }  // the emulated 1036 mode

  void StopReading(bool stop) { stop_reading_ = stop; }  // while stopped, Pump reads no output
  void Resize(int columns, int rows);  // TIOCSWINSZ on the master (SIGWINCH) and the emulator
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
  void QueueAnswer(std::string bytes);
  void ReleaseAnswers();
  void QueueInput(std::string bytes, bool from_send);
  bool Reap();

  TerminalOptions options_;
  pid_t pid_ = -1;
  int master_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;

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
  bool alternate_screen_ = false;
  bool stop_reading_ = false;
  std::optional<int> status_;
};
