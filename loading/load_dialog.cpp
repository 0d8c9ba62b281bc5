#include "loading/load_dialog.h"

#include <array>
#include <string_view>

#include "canvas/canvas.h"
#include "canvas/editor_screen.h"
#include "display/frame.h"
#include "loading/picture_loading.h"
#include "platform/pc/console.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/text_memory.h"

namespace {

constexpr int kMaxListed = 101;  // the 101st lands on the prompt's row; further ones are left out
constexpr int kListColumns = 5;
constexpr int kColumnWidth = 16;
constexpr std::size_t kShownLength = 15;            // a blank column always parts two names
constexpr char kCutMark = static_cast<char>(0xAF);  // the last shown character of a longer name

using Listing = std::array<ShortString, kMaxListed>;

int gather_listing(Listing& listing) {
  int count = 0;
  DirEntry entry;
  FindFirstEntry("*.*", kAttrAll, entry);
  while (SearchStatus == 0 && count < kMaxListed) {
    ShortString& name = listing[count++];
    name.length = 0;
    for (std::size_t i = 0; i < entry.name.size() && entry.name[i] != '\0'; ++i)
      name.Append(entry.name[i]);
    FindNextEntry(entry);
  }
  return count;
}

// The last four characters, or the whole text when it is shorter.
std::string_view last_four(std::string_view text) {
  return text.size() <= 4 ? text : text.substr(text.size() - 4);
}

// Writes a listed name as glyphs only: the bytes that would move the console's output or beep
// (07h, 08h, 0Ah, 0Dh) are stored straight into the screen as the other bytes are shown.
void write_name_glyphs(std::string_view name) {
  for (char c : name) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D) {
      const int column = OutputColumn();
      const int row = OutputRow();
      TextScreen[(row - 1) * kScreenColumns + (column - 1)] = MakeScreenCell(b, TextAttribute);
      SetOutputPos(column + 1, row);
    } else {
      WriteChar(b);
    }
  }
}

void show_listing(const Listing& listing, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string_view name = listing[i].View();
    SetOutputPos((i % kListColumns) * kColumnWidth + 2, i / kListColumns + 4);
    const std::string_view tail = last_four(name);
    SetForeground(tail == ".ASC" || tail == ".ANS" ? 12 : 4);
    if (name.size() <= kShownLength) {
      write_name_glyphs(name);
    } else {
      write_name_glyphs(name.substr(0, kShownLength - 1));
      write_name_glyphs(std::string_view(&kCutMark, 1));
    }
  }
}

void upper_case(ShortString& name) {
  for (int i = 0; i < name.length; ++i) {
    if (name.bytes[i] >= 'a' && name.bytes[i] <= 'z')
      name.bytes[i] = static_cast<char>(name.bytes[i] - 'a' + 'A');
  }
}

void load_typed_name(ShortString& name) {
  upper_case(name);
  if (name.length == 0) return;
  if (name.View().find('.') == std::string_view::npos) name.Append(".IDF");
  const std::string_view extension = last_four(name.View());
  if (extension == ".FNT") return;
  if (extension == ".IDF") {
    LoadIdfFile(name);
  } else if (extension == ".ANS" || extension == ".ASC") {
    LoadAnsiFile(name);
  } else {
    WriteText(kInvalidFilenameMessage);
    DelayMs(500);
  }
}

}  // namespace

void LoadDialog() {
  ClearScreen();
  Listing listing;
  const int count = gather_listing(listing);

  DrawFrame(1, 1, 79, 23, kClearInside, kTitledFrame);
  SetForeground(15);
  SetOutputPos(35, 2);
  WriteText("Load File");
  show_listing(listing, count);

  SetOutputPos(1, 24);
  SetForeground(12);
  WriteText("Enter name of file (with extension): ");
  SetForeground(4);
  ShortString name;
  ReadLine(name);
  SetOutputPos(1, 24);
  load_typed_name(name);

  ViewTop = 0;
  DrawEditorScreen();
}
