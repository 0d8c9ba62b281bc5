// Turns the bytes a terminal sends for key presses into PC key strokes, and picks the terminal's
// answers to our start-up queries out of the same stream. Pure: no I/O and no clock; the caller
// says when the Esc timeout has run out. The key rows are written with `_` for the modifier,
// filled in with 2..16 at start-up; of an awaited answer that a timeout would give up, the start
// is kept for its rest, so a cut answer is never typed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/scan_codes.h"

// Terminals differ in a few sequences that collide (CSI 23~ is F11 in one, Shift-F1 in another).
enum class TerminalFamily {
  kXterm,         // xterm, VTE, kitty, alacritty, st and anything unknown
  kRxvt,          // rxvt and rxvt-unicode
  kLinuxConsole,  // the Linux virtual console
  kTmux,
  kScreen,  // GNU screen, which passes the outer terminal's keys through
};

// One row of a key table: these bytes, exactly, are this key.
struct KeyRow {
  std::string bytes;
  KeyStroke key;
};

// The table of escape sequences of one terminal family (plain characters and the ESC prefix for
// Alt are decoded by rule, not listed).
std::span<const KeyRow> KeyTable(TerminalFamily family);

// The PC's Alt form of a key (Alt-letter, Alt-digit as Alt-F1..Alt-F10, Alt-Fn), if it has one
// that this program knows.
std::optional<KeyStroke> AltKey(KeyStroke key);

// An answer of the terminal to a query, found among the keys.
struct TerminalReply {
  enum class Kind {
    kPrimaryAttributes,    // DA1, CSI ? ... c: every terminal answers, so it ends the queries
    kSecondaryAttributes,  // DA2, CSI > ... c
    kVersion,              // XTVERSION, DCS > | text ST
    kModeReport,           // DECRPM, CSI ? mode ; value $ y
    kKeyboardFlags,        // the keyboard protocol's flags, CSI ? flags u: it is there
    kCursorPosition,       // CPR, CSI row ; column R, for a row other than 1 (row 1 is Fn keys)
    kStatusString,         // DECRQSS, DCS 1 $ r text ST (value 1) or DCS 0 $ r ST (value 0)
  };
  Kind kind;
  std::string text;  // the parameters (DA1, DA2), the version text or the status string
  int mode = 0;      // kModeReport: the mode
  int value = 0;     // kModeReport: its state (0 unknown, 1 set, 2 reset, 3, 4 fixed);
                     // kKeyboardFlags: the flags; kStatusString: 1 valid, 0 not
  int row = 0;       // kCursorPosition: the cursor's row (1-based)
  int column = 0;    // kCursorPosition: its column (1-based)
};

// A set of reply kinds, one bit each (ReplyBit).
using ReplyKinds = std::uint8_t;
constexpr ReplyKinds ReplyBit(TerminalReply::Kind kind) {
  return static_cast<ReplyKinds>(1u << static_cast<unsigned>(kind));
}

class InputDecoder {
 public:
  explicit InputDecoder(TerminalFamily family);

  // Switches to another family's table, keeping what is held back (the family may become known
  // only from the terminal's answers, after keys have come).
  void SetFamily(TerminalFamily family) { table_ = KeyTable(family); }

  // The keyboard protocol's disambiguated keys are on: CSI P, Q, R and S are F1..F4 (elsewhere
  // CSI P is st's Delete). Its CSI code ; modifiers u forms are decoded either way.
  void SetKeyboardProtocol(bool on) { keyboard_protocol_ = on; }

  // The replies awaited after queries just sent. Each kind is awaited until its reply comes, every
  // kind once the primary attributes come (asked last, they are answered last), or until the caller
  // says none are. While awaited:
  // - the next CSI row ; column R is the cursor report whatever its row, even row 1, where it
  //   reads like an F-key with a modifier (a one-row window clamps the probe's row to 1);
  // - what a timeout would give up, if it can still grow into an awaited reply (from a lone ESC to
  //   all but the end of one), is kept as a reply's start instead: a link that stalls cuts answers
  //   anywhere. Later bytes that continue it into an awaited reply are taken with it, so that the
  //   rest of an answer is never typed; any other bytes, or the end of the replies awaited, give it
  //   up as the timeout would have (a lone ESC is then the Esc key, before what follows and not Alt
  //   with it).
  void ExpectReplies(ReplyKinds awaited);
  ReplyKinds AwaitedReplies() const { return awaited_; }

  // Takes the bytes of one read. Complete keys and replies are collected for Take*; a partial
  // sequence is held back until more bytes come or Expire is called.
  void Feed(std::string_view bytes);

  // True while bytes are held back that may still grow into a longer sequence (a lone ESC, the
  // start of a CSI, half a UTF-8 character), or a sequence too long to keep is being skipped to
  // its end. The caller calls Expire once the timeout passes.
  bool Waiting() const {
    return !held_.empty() || skipping_ != Skipping::kNone || !reply_start_.empty();
  }

  // Which timeout applies to what is held: false for what a key press can leave unfinished (a
  // lone ESC, ESC and one byte, half a UTF-8 character), which is judged quickly; true inside a
  // control sequence or string, which only a slow link cuts, so it is given longer.
  bool HoldingSequence() const;

  // True while a timeout's leftovers are kept as the possible start of an awaited reply: they
  // wait for the rest, or for the replies to be no longer awaited, not for a timeout.
  bool HoldingReplyStart() const { return !reply_start_.empty(); }

  // The timeout passed: what is held back is taken as it stands. A lone ESC is the Esc key, ESC
  // followed by a key is Alt with that key, a cut-off sequence or string is dropped; but the
  // start of an awaited reply is kept for its rest (ExpectReplies).
  void Expire();

  std::vector<KeyStroke> TakeKeys();
  std::vector<TerminalReply> TakeReplies();

 private:
  // A control sequence or string longer than the decoder keeps: its bytes are dropped as they
  // come until its end.
  enum class Skipping {
    kNone,
    kCsi,     // parameter and intermediate bytes, up to the final byte
    kString,  // anything, up to ST (ESC \) or BEL
  };

  void Decode(bool expired);
  // The reply's start kept is given up: decoded as the timeout would have.
  void GiveUpReplyStart();
  // Drops the bytes of the skipped sequence from held_ at position; false when it needs more.
  bool Skip(std::size_t& position);

  std::span<const KeyRow> table_;
  bool keyboard_protocol_ = false;
  ReplyKinds awaited_ = 0;  // the replies awaited, see ExpectReplies
  Skipping skipping_ = Skipping::kNone;
  std::string held_;         // bytes not yet decoded, never more than one read and
                             // the bounded start of a sequence
  std::string reply_start_;  // a timeout's leftovers that may start an awaited reply (bounded too)
  std::vector<KeyStroke> keys_;         // decoded, not yet taken
  std::vector<TerminalReply> replies_;  // likewise
};
