// A terminal as strict as the presenter may expect, for the presenter's fuzzer: the output split
// into the glyphs, control bytes and CSI sequences the presenter uses, and replayed on an 80x25
// screen that refuses every move off it, every scroll and every wrap terminals disagree on.
// Header-only, since the fuzzers link no test library; a refusal is thrown with its reason.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/text_memory.h"
#include "platform/terminal/terminal_kind.h"

// The model's own branches say nothing about the code under test: they are left out of the
// coverage that guides a fuzzer, which would only slow every run down.
#if defined(__clang__)
#define STRICT_TERMINAL_NOT_COVERED __attribute__((no_sanitize("coverage")))
#else
#define STRICT_TERMINAL_NOT_COVERED
#endif

// Cursor moves must stay on the screen, nothing may scroll it but IL and DL inside a scroll
// region, and after the last column (with the wrap pending, where terminals disagree) only a
// carriage return, an absolute move, a glyph or a mode change may come. Setting or resetting a
// region leaves the cursor where terminals differ, so only an absolute move may follow; while a
// region is set only IL, DL, CUP and SGR may come. The lines IL and DL bring in take the current
// background with bce, else the default colours.
class StrictTerminal {
 public:
  static constexpr std::uint32_t kDefaultColour = 0xFF000000;  // the terminal's own, after SGR 0
  static constexpr int kRows = kScreenRows, kColumns = kScreenColumns;

  // What the model refuses, and where in the bytes it was given.
  struct Refusal {
    const char* what;
    std::string bytes;
    std::size_t at = 0;
  };

  // One piece of the output: a glyph, a control byte that the presenter uses, or a CSI sequence.
  struct Token {
    enum class Kind { kGlyph, kCarriageReturn, kLineFeed, kBackspace, kCsi } kind = Kind::kGlyph;
    char32_t glyph = 0;
    bool private_mode = false;    // CSI ? ...
    std::vector<int> parameters;  // -1 where a parameter is left out
    char final = 0;
  };

  // Splits the output into tokens and refuses everything that is not one of them: every other C0
  // byte and DEL, ESC not starting a CSI (so OSC, DCS, APC, SS3 and the rest), CSI with other
  // parameter or intermediate bytes, C1 controls in either form, and invalid or non-glyph UTF-8.
  STRICT_TERMINAL_NOT_COVERED static std::vector<Token> Tokenize(std::string_view out) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < out.size()) {
      const auto b = static_cast<unsigned char>(out[i]);
      if (b == 0x0D || b == 0x0A || b == 0x08) {
        tokens.push_back(Simple(b == 0x0D   ? Token::Kind::kCarriageReturn
                                : b == 0x0A ? Token::Kind::kLineFeed
                                            : Token::Kind::kBackspace));
        ++i;
        continue;
      }
      if (b == 0x1B) {
        if (i + 1 >= out.size() || out[i + 1] != '[')
          Refuse("an escape sequence other than CSI", out, i);
        std::size_t j = i + 2;
        Token token = Simple(Token::Kind::kCsi);
        if (j < out.size() && out[j] == '?') {
          token.private_mode = true;
          ++j;
        }
        int value = -1;
        for (; j < out.size(); ++j) {
          const char c = out[j];
          if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 100000) Refuse("a CSI parameter out of all reason", out, j);
          } else if (c == ';') {
            token.parameters.push_back(value);
            value = -1;
          } else {
            break;
          }
        }
        if (j >= out.size()) Refuse("a CSI sequence cut off", out, i);
        token.parameters.push_back(value);
        token.final = out[j];
        if (std::string_view("mHJGCDABdhlrLM").find(token.final) == std::string_view::npos) {
          Refuse("a CSI final byte the presenter does not use", out, j);
        }
        tokens.push_back(std::move(token));
        i = j + 1;
        continue;
      }
      if (b < 0x20 || b == 0x7F) Refuse("a control byte", out, i);
      std::size_t needed = 0;
      const auto decoded = DecodeUtf8(out.substr(i), &needed);
      if (!decoded) Refuse("bytes that are not UTF-8", out, i);
      if (decoded->character >= 0x80 && decoded->character <= 0x9F) Refuse("a C1 control", out, i);
      if (!IsCp437Glyph(decoded->character)) Refuse("a character that is no CP437 glyph", out, i);
      tokens.push_back(Simple(Token::Kind::kGlyph, decoded->character));
      i += decoded->length;
    }
    return tokens;
  }

  StrictTerminal(ColourDepth depth, bool background_erase)
      : depth_(depth), background_erase_(background_erase) {
    for (auto& cell : cells_) cell = {U'?', kDefaultColour, kDefaultColour};
  }

  STRICT_TERMINAL_NOT_COVERED void Replay(std::string_view out) {
    for (const Token& token : Tokenize(out)) Apply(token, out);
  }

  struct Cell8 {
    char32_t glyph;
    std::uint32_t fg, bg;
  };
  const Cell8& At(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * kColumns + column)];
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool pending_wrap() const { return pending_wrap_; }
  int cursor_shown() const { return cursor_shown_; }  // -1 before the first CSI ?25 h or l
  bool position_known() const { return position_known_; }
  bool region_set() const { return region_set_; }

 private:
  [[noreturn]] static void Refuse(const char* what, std::string_view bytes, std::size_t at = 0) {
    throw Refusal{what, std::string(bytes), at};
  }

  static Token Simple(Token::Kind kind, char32_t glyph = 0) {
    Token token;
    token.kind = kind;
    token.glyph = glyph;
    return token;
  }

  STRICT_TERMINAL_NOT_COVERED static bool IsCp437Glyph(char32_t c) {
    static const std::array<char32_t, 256> glyphs = [] {
      std::array<char32_t, 256> all{};
      for (int b = 0; b < 256; ++b)
        all[static_cast<std::size_t>(b)] = Cp437ToUnicode(static_cast<std::uint8_t>(b));
      std::sort(all.begin(), all.end());
      return all;
    }();
    return std::binary_search(glyphs.begin(), glyphs.end(), c);
  }

  static int Parameter(const Token& token, std::size_t index, int if_missing) {
    return index < token.parameters.size() && token.parameters[index] >= 0 ? token.parameters[index]
                                                                           : if_missing;
  }

  STRICT_TERMINAL_NOT_COVERED void Apply(const Token& t, std::string_view out) {
    const bool scrolling = t.kind == Token::Kind::kCsi && !t.private_mode &&
                           std::string_view("mHrLM").find(t.final) != std::string_view::npos;
    if (region_set() && !scrolling) Refuse("more than scrolling inside a scroll region", out);
    const bool absolute =
        t.kind == Token::Kind::kCsi &&
        (t.private_mode || std::string_view("mHJrLM").find(t.final) != std::string_view::npos);
    if (!position_known_ && !absolute) Refuse("a move or a glyph where the cursor is unknown", out);
    switch (t.kind) {
      case Token::Kind::kGlyph:
        if (pending_wrap_) {
          if (row_ == kRows - 1) Refuse("a glyph after the last cell would scroll the screen", out);
          ++row_;
          column_ = 0;
          pending_wrap_ = false;
        }
        cells_[static_cast<std::size_t>(row_ * kColumns + column_)] = {t.glyph, fg_, bg_};
        if (column_ == kColumns - 1) {
          pending_wrap_ = true;
        } else {
          ++column_;
        }
        return;
      case Token::Kind::kCarriageReturn:
        column_ = 0;
        pending_wrap_ = false;
        return;
      case Token::Kind::kLineFeed:
        NotAfterLastColumn(out);
        if (row_ == kRows - 1) Refuse("a line feed on the last row would scroll the screen", out);
        ++row_;
        return;
      case Token::Kind::kBackspace:
        NotAfterLastColumn(out);
        if (column_ == 0) Refuse("a backspace at the first column", out);
        --column_;
        return;
      case Token::Kind::kCsi: return ApplyCsi(t, out);
    }
  }

  STRICT_TERMINAL_NOT_COVERED void NotAfterLastColumn(std::string_view out) const {
    if (pending_wrap_) Refuse("a relative move after the last column", out);
  }

  STRICT_TERMINAL_NOT_COVERED void MoveTo(int row, int column, std::string_view out) {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
      Refuse("a move off the screen", out);
    row_ = row;
    column_ = column;
    pending_wrap_ = false;
    position_known_ = true;
  }

  STRICT_TERMINAL_NOT_COVERED void SetRegion(const Token& t, std::string_view out) {
    const int top = Parameter(t, 0, 1) - 1, bottom = Parameter(t, 1, kRows) - 1;
    if (t.parameters.size() > 2 || top < 0 || bottom >= kRows || top >= bottom)
      Refuse("a scroll region that is not on the screen", out);
    region_top_ = top;
    region_bottom_ = bottom;
    region_set_ = !(t.parameters.size() == 1 && t.parameters[0] < 0);  // ESC [ r resets
    position_known_ = false;
    pending_wrap_ = false;
  }

  // DL (up) or IL (down) of n lines at the cursor's row, inside the region.
  STRICT_TERMINAL_NOT_COVERED void ScrollLines(int n, bool up, std::string_view out) {
    if (!region_set()) Refuse("IL or DL without a scroll region moves the rows below it", out);
    if (!position_known_ || row_ < region_top_ || row_ > region_bottom_)
      Refuse("IL or DL outside the scroll region", out);
    if (n < 1 || n > region_bottom_ - row_)
      Refuse("IL or DL of more lines than the region has", out);
    auto row_of = [&](int r) { return cells_.begin() + r * kColumns; };
    if (up) {
      std::copy(row_of(row_ + n), row_of(region_bottom_ + 1), row_of(row_));
    } else {
      std::copy_backward(row_of(row_), row_of(region_bottom_ + 1 - n), row_of(region_bottom_ + 1));
    }
    const int first_new = up ? region_bottom_ + 1 - n : row_;
    const Cell8 fill =
        background_erase_ ? Cell8{U' ', fg_, bg_} : Cell8{U' ', kDefaultColour, kDefaultColour};
    std::fill(row_of(first_new), row_of(first_new + n), fill);
    pending_wrap_ = false;
  }

  STRICT_TERMINAL_NOT_COVERED void ApplyCsi(const Token& t, std::string_view out) {
    if (t.private_mode) {
      const int mode = Parameter(t, 0, -1);
      if (t.parameters.size() != 1 || (mode != 25 && mode != 2026) ||
          (t.final != 'h' && t.final != 'l')) {
        Refuse("a private mode the presenter does not set", out);
      }
      if (mode == 25) cursor_shown_ = t.final == 'h' ? 1 : 0;
      return;
    }
    const int n = Parameter(t, 0, 1);
    switch (t.final) {
      case 'm': return ApplySgr(t, out);
      case 'r': return SetRegion(t, out);
      case 'L': return ScrollLines(n, false, out);
      case 'M': return ScrollLines(n, true, out);
      case 'H': return MoveTo(Parameter(t, 0, 1) - 1, Parameter(t, 1, 1) - 1, out);
      case 'J':
        if (Parameter(t, 0, 0) != 2) Refuse("an erase other than the whole screen", out);
        for (auto& cell : cells_) cell = {U' ', fg_, bg_};
        return;
      case 'G': NotAfterLastColumn(out); return MoveTo(row_, n - 1, out);
      case 'd': NotAfterLastColumn(out); return MoveTo(n - 1, column_, out);
      case 'C': NotAfterLastColumn(out); return MoveTo(row_, column_ + n, out);
      case 'D': NotAfterLastColumn(out); return MoveTo(row_, column_ - n, out);
      case 'A': NotAfterLastColumn(out); return MoveTo(row_ - n, column_, out);
      case 'B': NotAfterLastColumn(out); return MoveTo(row_ + n, column_, out);
      default: Refuse("a CSI sequence the presenter does not use", out);
    }
  }

  STRICT_TERMINAL_NOT_COVERED void ApplySgr(const Token& t, std::string_view out) {
    const std::vector<int>& p = t.parameters;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i] < 0 ? 0 : p[i];
      if (v == 0) {
        fg_ = bg_ = kDefaultColour;
      } else if (v == 38 || v == 48) {
        std::uint32_t& target = v == 38 ? fg_ : bg_;
        if (i + 1 < p.size() && p[i + 1] == 2 && depth_ == ColourDepth::kTrueColour &&
            i + 4 < p.size()) {
          for (std::size_t k = i + 2; k <= i + 4; ++k) {
            if (p[k] < 0 || p[k] > 255) Refuse("an RGB component out of range", out);
          }
          target = static_cast<std::uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
          i += 4;
        } else if (i + 2 < p.size() && p[i + 1] == 5 && depth_ == ColourDepth::k256) {
          if (p[i + 2] < 0 || p[i + 2] > 255) Refuse("a 256-colour index out of range", out);
          target = static_cast<std::uint32_t>(p[i + 2]);
          i += 2;
        } else {
          Refuse("an extended colour that is not of the terminal's depth", out);
        }
      } else if (depth_ == ColourDepth::k16 && v >= 30 && v <= 37) {
        fg_ = static_cast<std::uint32_t>(v - 30);
      } else if (depth_ == ColourDepth::k16 && v >= 90 && v <= 97) {
        fg_ = static_cast<std::uint32_t>(v - 90 + 8);
      } else if (depth_ == ColourDepth::k16 && v >= 40 && v <= 47) {
        bg_ = static_cast<std::uint32_t>(v - 40);
      } else if (depth_ == ColourDepth::k16 && v >= 100 && v <= 107) {
        bg_ = static_cast<std::uint32_t>(v - 100 + 8);
      } else {
        Refuse("a rendition the presenter does not use", out);
      }
    }
  }

  ColourDepth depth_;
  bool background_erase_;
  std::array<Cell8, kScreenCells> cells_;
  bool position_known_ = true;  // the program starts from a home and a clear screen
  bool region_set_ = false;     // a region was set (even the whole screen) and not reset yet
  int region_top_ = 0, region_bottom_ = kRows - 1;
  int row_ = 0, column_ = 0;
  bool pending_wrap_ = false;
  std::uint32_t fg_ = kDefaultColour, bg_ = kDefaultColour;
  int cursor_shown_ = -1;
};
