// Random keys through the real program in tmux, in batches of whole commands (dialogs, help, save
// notice and loads of good and bad pictures included), each batch checked against the same keys
// run through the program on the headless PC: the same glyphs and colours on every cell, the
// program alive. TESSERAE_E2E_KEYS sets the number of keys (3,000 unless set; make soak: 20,000),
// shared among runs of a seed each (RandomKeysEndToEnd.*/20261223 and on), which CTest runs side
// by side; a run's keys follow from its seed and its share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "canvas/canvas.h"
#include "editor/edit_loop.h"
#include "editor/program_entry.h"
#include "platform/headless/headless.h"
#include "platform/pc/cp437.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/terminal/input_decoder.h"
#include "tests/support/picture_files.h"
#include "tests/support/readable.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

long KeyCount() {
  const char* text = std::getenv("TESSERAE_E2E_KEYS");
  return text ? std::atol(text) : 3'000;
}

// The runs' seeds are kFirstSeed and the ones after it. Eight runs share the 3,000 keys at a few
// seconds each, less than the slower end-to-end tests; more would add start-ups for little.
constexpr std::uint32_t kRuns = 8;
constexpr std::uint32_t kFirstSeed = 20261223;

// The share of the keys of the run with this seed: the total split as evenly as it goes.
long RunKeyCount(std::uint32_t seed) {
  const long total = KeyCount();
  const long index = static_cast<long>(seed - kFirstSeed);
  return total / kRuns + (index < total % kRuns ? 1 : 0);
}

// A key as tmux passes it to a pane of TERM=tmux-256color, and the code the program must read.
struct Key {
  std::string bytes;
  KeyCode code;
};

std::string Glyph(std::uint8_t c) {
  char utf8[4];
  return std::string(utf8, static_cast<std::size_t>(AppendUtf8(Cp437ToUnicode(c), utf8)));
}

Key Character(std::uint8_t c) {
  return {Glyph(c), c};
}

// Alt with a letter: ESC and the letter.
Key Alt(char letter, KeyCode code) {
  return {std::string("\x1b") + letter, code};
}

// Random commands with every key their dialog reads, as a user would type them.
class CommandMaker {
 public:
  CommandMaker(std::mt19937& random, std::vector<std::string> names)
      : random_(random), names_(std::move(names)) {}

  void Command(std::vector<Key>& out) {
    const int pick = Below(1000);
    if (pick < 300) return out.push_back(Character(static_cast<std::uint8_t>(0x20 + Below(0xE0))));
    if (pick < 400) return out.push_back(FunctionKey(1 + Below(10)));
    if (pick < 430) return out.push_back(AltFunctionKey(1 + Below(10)));
    if (pick < 720) return out.push_back(Move());
    if (pick < 800) return out.push_back(Edit());
    if (pick < 840) return out.push_back(Below(2) ? Alt('i', kKeyAltI) : Alt('y', kKeyAltY));
    if (pick < 900) return out.push_back(Simple());
    if (pick < 925) {
      const Key answers[] = {Character('y'), Character('Y'), Character('n'), Move(), Simple()};
      out.push_back(Alt('c', kKeyAltC));
      return out.push_back(answers[Below(5)]);
    }
    if (pick < 960) {
      out.push_back(Alt('a', kKeyAltA));
      NumberEntry(out);
      return NumberEntry(out);
    }
    if (pick < 963) {
      out.push_back(Alt('h', kKeyAltH));
      return out.push_back(Below(2) ? Simple() : Dialog());  // dropped, whatever it is
    }
    if (pick < 966) {
      out.push_back(Alt('s', kKeyAltS));
      return out.push_back(Simple());  // leaves the notice and is then carried out
    }
    out.push_back(Alt('l', kKeyAltL));
    const std::string& name =
        names_[static_cast<std::size_t>(Below(static_cast<int>(names_.size())))];
    for (char c : name) out.push_back(Character(static_cast<std::uint8_t>(c)));
    if (Below(10) == 0) out.push_back(FunctionKey(1));  // ignored by the line input
    out.push_back({"\r", kKeyEnter});
  }

  // Every form of key this maker sends, for checking them against the decoder.
  std::vector<Key> AllForms() {
    std::vector<Key> keys;
    for (int c = 0x20; c <= 0xFF; ++c) keys.push_back(Character(static_cast<std::uint8_t>(c)));
    for (int n = 1; n <= 10; ++n) {
      keys.push_back(FunctionKey(n));
      for (int form = 0; form < 2; ++form) keys.push_back(AltFunctionKey(n, form));
    }
    for (const auto& forms : kMoves) keys.insert(keys.end(), forms.begin(), forms.end());
    for (const Key& key : kEdits) keys.push_back(key);
    for (const Key& key : kDialogs) keys.push_back(key);
    keys.push_back({"\r", kKeyEnter});
    return keys;
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  static Key FunctionKey(int n) {
    static const char* const bytes[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~",
                                        "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
    return {bytes[n - 1], static_cast<KeyCode>(kKeyF1 + n - 1)};
  }
  // Alt-1..Alt-0, or the function key with xterm's Alt modifier.
  static Key AltFunctionKey(int n, int form) {
    static const char* const modified[] = {"\x1b[1;3P",  "\x1b[1;3Q",  "\x1b[1;3R",  "\x1b[1;3S",
                                           "\x1b[15;3~", "\x1b[17;3~", "\x1b[18;3~", "\x1b[19;3~",
                                           "\x1b[20;3~", "\x1b[21;3~"};
    const auto code = static_cast<KeyCode>(kKeyAltF1 + n - 1);
    if (form == 0) return {std::string("\x1b") + static_cast<char>('0' + n % 10), code};
    return {modified[n - 1], code};
  }
  Key AltFunctionKey(int n) { return AltFunctionKey(n, Below(2)); }

  static inline const std::vector<std::vector<Key>> kMoves = {
      {{"\x1b[A", kKeyUp}, {"\x1bOA", kKeyUp}},
      {{"\x1b[B", kKeyDown}, {"\x1bOB", kKeyDown}},
      {{"\x1b[C", kKeyRight}, {"\x1bOC", kKeyRight}},
      {{"\x1b[D", kKeyLeft}, {"\x1bOD", kKeyLeft}},
      {{"\x1b[H", kKeyHome}, {"\x1b[1~", kKeyHome}},
      {{"\x1b[F", kKeyEnd}, {"\x1b[4~", kKeyEnd}},
      {{"\t", kKeyTab}},
      {{"\x1b[5~", kKeyPgUp}},
      {{"\x1b[6~", kKeyPgDn}},
  };
  static inline const std::vector<Key> kEdits = {{"\x7f", kKeyBackspace},
                                                 {"\x1b[3~", kKeyDelete},
                                                 {"\x1b[2~", kKeyInsert},
                                                 Alt('u', kKeyAltU)};
  static inline const std::vector<Key> kDialogs = {Alt('a', kKeyAltA), Alt('s', kKeyAltS),
                                                   Alt('h', kKeyAltH), Alt('l', kKeyAltL),
                                                   Alt('c', kKeyAltC)};

  Key Move() {
    const auto& forms = kMoves[static_cast<std::size_t>(Below(static_cast<int>(kMoves.size())))];
    return forms[static_cast<std::size_t>(Below(static_cast<int>(forms.size())))];
  }
  Key Edit() { return kEdits[static_cast<std::size_t>(Below(static_cast<int>(kEdits.size())))]; }
  Key Dialog() {
    return kDialogs[static_cast<std::size_t>(Below(static_cast<int>(kDialogs.size())))];
  }

  // A key that opens no dialog: a character, a function key, a move, an edit, a line command,
  // a set, or Enter.
  Key Simple() {
    switch (Below(7)) {
      case 0: return Character(static_cast<std::uint8_t>(0x20 + Below(0xE0)));
      case 1: return FunctionKey(1 + Below(10));
      case 2: return AltFunctionKey(1 + Below(10));
      case 3: return Edit();
      case 4: return Below(2) ? Alt('i', kKeyAltI) : Alt('y', kKeyAltY);
      case 5: return {"\r", kKeyEnter};
      default: return Move();
    }
  }

  // Entries until one is accepted: an empty one, or one whose value is at most 15.
  void NumberEntry(std::vector<Key>& out) {
    for (;;) {
      std::string digits;
      const int length = Below(4) == 0 ? Below(14) : Below(3);
      for (int i = 0; i < length; ++i) digits.push_back(static_cast<char>('0' + Below(10)));
      for (char d : digits) {
        if (Below(8) == 0) out.push_back(Below(2) ? Character('x') : Move());  // ignored
        out.push_back(Character(static_cast<std::uint8_t>(d)));
      }
      out.push_back({"\r", kKeyEnter});
      // The field's value: a number beyond 32 bits counts as 0, which is accepted too.
      long long value = 0;
      for (char d : digits) {
        value = value * 10 + (d - '0');
        if (value > 2147483647LL) {
          value = 0;
          break;
        }
      }
      if (digits.empty() || value <= 15) return;
    }
  }

  std::mt19937& random_;
  std::vector<std::string> names_;
};

// The screen as the program left it when it next waited for a key, and the colours it showed.
struct Snapshot {
  std::array<Cell, kScreenCells> cells;
  std::array<std::uint32_t, 16> colours;  // 0xRRGGBB

  static Snapshot Take() {
    Snapshot s{TextScreen, {}};
    for (int k = 0; k < 16; ++k) {
      const Rgb8 c = AttributeColourRgb(k);
      s.colours[static_cast<std::size_t>(k)] =
          static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
    }
    return s;
  }
};

// A dialog's frame draws each border character blue or dark grey at random, and the editor screen
// leaves parts of it standing (beside the rule line, below a view that a picture narrowed).
bool IsSpeckledBorder(Cell cell) {
  const std::uint8_t attribute = CellAttribute(cell);
  if (attribute != 0x01 && attribute != 0x08) return false;
  switch (CellCharacter(cell)) {
    case 0xDA:
    case 0xBF:
    case 0xC0:
    case 0xD9:
    case 0xC4:
    case 0xB3:
    case 0xC3:
    case 0xB4: return true;
    default: return false;
  }
}

// What differs between the expected screen and the capture; empty when nothing does. A blinking
// cell may show its glyph or a blank (the phase); a blank's foreground cannot be seen; a speckled
// border may be in either of its two colours.
std::string Differences(const Snapshot& expected,
                        const std::vector<std::vector<CapturedCell>>& rows) {
  std::string report;
  int count = 0;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const Cell cell = expected.cells[static_cast<std::size_t>(r * kScreenColumns + c)];
      const std::uint8_t attribute = CellAttribute(cell);
      const std::string glyph = Glyph(CellCharacter(cell));
      const bool present =
          r < static_cast<int>(rows.size()) && c < static_cast<int>(rows[r].size());
      const CapturedCell shown = present ? rows[r][c] : CapturedCell{"<none>", 0, 0};
      const bool blank = shown.glyph == " ";
      const std::uint32_t fg = expected.colours[attribute & 0x0F];
      const bool fg_same = blank || shown.fg_rgb == fg ||
                           (IsSpeckledBorder(cell) && (shown.fg_rgb == expected.colours[1] ||
                                                       shown.fg_rgb == expected.colours[8]));
      const bool same = (shown.glyph == glyph || ((attribute & 0x80) != 0 && blank)) && fg_same &&
                        shown.bg_rgb == expected.colours[attribute >> 4 & 0x07];
      if (same) continue;
      if (++count <= 8) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "  row %d column %d: expected '%s' %06X on %06X (attribute %02X), shown '%s' "
                      "%06X on %06X\n",
                      r, c, glyph.c_str(), fg, expected.colours[attribute >> 4 & 0x07], attribute,
                      shown.glyph.c_str(), shown.fg_rgb, shown.bg_rgb);
        report += line;
      }
    }
  }
  if (count > 8) report += "  and " + std::to_string(count - 8) + " more cells\n";
  return report;
}

std::string Codes(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) text += (text.empty() ? " " : ", ") + KeyCodeName(key.code);
  return text + "\n";
}

std::string ExpectedText(const Snapshot& s) {
  std::string text;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c)
      text += Glyph(CellCharacter(s.cells[static_cast<std::size_t>(r * 80 + c)]));
    text += "\n";
  }
  return text;
}

TEST(RandomKeyForms, EachDecodesToItsCodeAloneAndSideBySide) {
  std::mt19937 random(kFirstSeed);
  CommandMaker maker(random, {});
  const std::vector<Key> forms = maker.AllForms();
  std::string all_bytes;
  for (const Key& key : forms) {
    InputDecoder decoder(TerminalFamily::kTmux);
    decoder.Feed(key.bytes);
    decoder.Expire();
    const std::vector<KeyStroke> keys = decoder.TakeKeys();
    ASSERT_EQ(keys.size(), 1u) << KeyCodeName(key.code) << " sent as " << ReadableBytes(key.bytes);
    EXPECT_EQ(keys[0].character != 0 ? keys[0].character : 256 + keys[0].scan, key.code)
        << KeyStrokeName(keys[0]) << " for " << KeyCodeName(key.code) << " sent as "
        << ReadableBytes(key.bytes);
    all_bytes += key.bytes;
  }
  InputDecoder stream_decoder(TerminalFamily::kTmux);
  stream_decoder.Feed(all_bytes);
  EXPECT_EQ(stream_decoder.TakeKeys().size(), forms.size()) << "keys side by side run together";
}

class RandomKeysEndToEnd : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomKeysEndToEnd,
       BatchesOfRandomCommandsShowWhatTheHeadlessProgramShowsAndAltXEndsWithZero) {
  const std::uint32_t seed = GetParam();
  const long key_count = RunKeyCount(seed);
  char templ[] = "/tmp/tesserae-random-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{templ};
  // The pictures to load, and a state folder of the run's own for the untitled drawing, which
  // runs started in the same second would otherwise both take.
  const fs::path dir = cleanup.dir / "pictures";
  const fs::path state = cleanup.dir / "state";
  std::mt19937 random(seed);
  CommandMaker maker(random, MakePictureDirectory(dir, random));
  const std::string run = "seed " + std::to_string(seed) + ", " + std::to_string(key_count) +
                          " keys (TESSERAE_E2E_KEYS=" + std::to_string(KeyCount()) + ")";
  SCOPED_TRACE(run);

  // The batches: whole commands, about 100 keys each.
  std::vector<std::vector<Key>> batches;
  long made = 0;
  while (made < key_count) {
    std::vector<Key> batch;
    while (batch.size() < 100 && made + static_cast<long>(batch.size()) < key_count)
      maker.Command(batch);
    made += static_cast<long>(batch.size());
    batches.push_back(std::move(batch));
  }

  // The same keys through the program on the headless PC, the screen taken at the key wait after
  // each batch.
  std::vector<Snapshot> expected;
  {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    headless::Reset();
    ResetEditorState();
    for (const auto& batch : batches) {
      for (const Key& key : batch) headless::PushKeyCode(key.code);
      headless::PushCheck([&expected] { expected.push_back(Snapshot::Take()); });
    }
    headless::PushKeyCode(kKeyAltX);
    int exit_code = -1;
    EXPECT_NO_THROW(exit_code = headless::RunToEnd([] { RunProgram(); }));
    EXPECT_EQ(exit_code, 0);
    fs::current_path(previous);
    ASSERT_EQ(expected.size(), batches.size());
  }

  TmuxSession session(dir.string(), 80, 25,
                      "XDG_STATE_HOME='" + state.string() + "' exec '" TESSERAE_BINARY "'");
  ASSERT_TRUE(session.WaitFor([](const std::string& plain) {
    return plain.find_first_not_of(" \n") != std::string::npos;
  })) << "the title shows";

  const auto start = std::chrono::steady_clock::now();
  long keys_sent = 0;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    std::string bytes;
    for (const Key& key : batches[b]) bytes += key.bytes;
    session.SendHex(bytes);
    keys_sent += static_cast<long>(batches[b].size());

    // The screen must come to show what the headless program showed, and stay so for a while: a
    // batch can pass through the same screen before its last command (a refused load, then
    // another), and the presenter shows that for a moment.
    std::string differences;
    std::vector<std::vector<CapturedCell>> cells;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto matched_since = deadline;
    for (;;) {
      const std::string with_escapes = session.CaptureWithEscapes();
      cells = ParseCapture(with_escapes);
      differences = Differences(expected[b], cells);
      const auto now = std::chrono::steady_clock::now();
      if (!differences.empty()) {
        matched_since = deadline;
      } else if (matched_since == deadline) {
        matched_since = now;
      } else if (now - matched_since >= std::chrono::milliseconds(150)) {
        break;
      }
      if (now > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(session.Format("#{pane_dead}"), "0") << "the program ended after batch " << b;
    ASSERT_EQ(differences, "") << "after batch " << b << " (" << keys_sent << " keys); expected:\n"
                               << ExpectedText(expected[b]) << "shown:\n"
                               << session.Capture() << "the batch's keys:" << Codes(batches[b]);
    ASSERT_TRUE(cells.size() > 22 && RowText(cells[22], 0, 4) == "@@@@")
        << "row 23 of the editor after batch " << b;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %ld keys in %zu batches, %.1f s\n", run.c_str(), keys_sent, batches.size(),
              seconds);

  session.SendHex("\x1bx");
  EXPECT_EQ(session.WaitForExit(20000), 0) << session.MainScreenAfterExit();
}

// Named by the seed alone: CTest keeps the name as it is, with no spaces (a name with a space has
// no timing in CTest's cost data, which then runs it last), and it says how to run it again.
INSTANTIATE_TEST_SUITE_P(, RandomKeysEndToEnd, ::testing::Range(kFirstSeed, kFirstSeed + kRuns),
                         [](const ::testing::TestParamInfo<std::uint32_t>& run) {
                           return std::to_string(run.param);
                         });

}  // namespace
