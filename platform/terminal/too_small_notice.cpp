#include "platform/terminal/too_small_notice.h"

#include <algorithm>

#include "platform/terminal/synchronized_update.h"

namespace {

// "one row", "3 rows".
std::string count(int n, const char* one, const char* many) {
  return n == 1 ? std::string("one ") + one : std::to_string(n) + " " + many;
}

}  // namespace

std::string TooSmallNotice(WindowSize window) {
  auto fit = [&window](std::string text) {
    if (static_cast<int>(text.size()) > window.columns)
      text.resize(static_cast<std::size_t>(std::max(window.columns, 0)));
    return text;
  };
  std::string notice(kBeginUpdate);
  notice += "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  notice += fit("Tesserae needs a window of 80x25.");
  if (window.rows > 1) {
    notice += "\r\n" + fit("This one is " + std::to_string(window.columns) + "x" +
                           std::to_string(window.rows) + ".");
  }
  // What to do, for a terminal that did not take the request to grow (or was not asked).
  if (window.rows > 2) {
    const int rows = kScreenRows - window.rows, columns = kScreenColumns - window.columns;
    std::string how = "Make it ";
    if (rows > 0) how += count(rows, "row", "rows") + " taller";
    if (rows > 0 && columns > 0) how += " and ";
    if (columns > 0) how += count(columns, "column", "columns") + " wider";
    notice += "\r\n" + fit(how + ".");
  }
  notice += kEndUpdate;
  return notice;
}
