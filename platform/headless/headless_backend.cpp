// The headless backend: scripted keys and a virtual clock.
#include <deque>
#include <string>
#include <variant>

#include "platform/headless/headless.h"
#include "platform/pc/backend.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/text_memory.h"
#include "platform/pc/vga_dac.h"
#include "platform/pc/vga_status.h"
#include "platform/pc/video_bios.h"

namespace headless {

namespace {

struct CtrlBreak {};
using Entry = std::variant<KeyStroke, CtrlBreak, std::function<void()>>;

std::deque<Entry> script;
std::int64_t now_us = 0;
std::int64_t frames_presented = 0;
std::int64_t retraces_started = 0;
std::int64_t input_waits = 0;
bool keyboard_closed = false;
WallTime wall_time{12, 34, 56, 78};
std::string copied_text;
int copy_count = 0;

// What the last presentation showed, to count only presentations of a changed frame.
std::array<Cell, kScreenCells> last_screen{};
std::uint32_t last_dac_change = ~0u;

void present() {
  if (TextScreen == last_screen && DacChangeCount == last_dac_change) return;
  last_screen = TextScreen;
  last_dac_change = DacChangeCount;
  ++frames_presented;
}

}  // namespace

ScriptExhausted::ScriptExhausted()
    : std::runtime_error("the key script ran out while the program waits for a key") {}

void Reset() {
  script.clear();
  now_us = 0;
  frames_presented = retraces_started = input_waits = 0;
  keyboard_closed = false;
  copied_text.clear();
  copy_count = 0;
  wall_time = {12, 34, 56, 78};
  ResetKeyboard();
  ResetDac();
  ResetVideoBios();
  ResetVgaStatus();
  StartConsole();
  SeedRandomWith(1);
  last_screen = TextScreen;
  last_dac_change = DacChangeCount;
}

void PushKeyStroke(KeyStroke key) {
  script.emplace_back(key);
}

void PushKeyCode(std::uint16_t key_code) {
  if (key_code < 256) {
    PushKeyStroke({static_cast<std::uint8_t>(key_code), 0});
  } else {
    PushKeyStroke({0, static_cast<std::uint8_t>(key_code - 256)});
  }
}

void PushKeyCodes(std::initializer_list<std::uint16_t> key_codes) {
  for (auto k : key_codes) PushKeyCode(k);
}

void PushText(std::string_view cp437) {
  for (char c : cp437) PushKeyCode(static_cast<std::uint8_t>(c));
}

void PushCtrlBreak() {
  script.emplace_back(CtrlBreak{});
}

void PushCheck(std::function<void()> check) {
  script.emplace_back(std::move(check));
}

int ScriptLength() {
  return static_cast<int>(script.size());
}

std::int64_t NowUs() {
  return now_us;
}
std::int64_t FramesPresented() {
  return frames_presented;
}
std::int64_t RetracesStarted() {
  return retraces_started;
}
std::int64_t InputWaits() {
  return input_waits;
}
bool KeyboardClosed() {
  return keyboard_closed;
}
const std::string& CopiedText() {
  return copied_text;
}
int CopyCount() {
  return copy_count;
}

void SetWallTime(int hour, int minute, int second, int hundredths) {
  wall_time = {hour, minute, second, hundredths};
}

int RunToEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnded& ended) {
    return ended.exit_code;
  }
  return 0;
}

}  // namespace headless

using namespace headless;

std::int64_t BackendNowUs() {
  return now_us;
}

void BackendWaitUntil(std::int64_t deadline_us) {
  if (deadline_us > now_us) now_us = deadline_us;
}

void BackendWaitForInput() {
  ++input_waits;
  present();
  while (!script.empty()) {
    Entry entry = std::move(script.front());
    script.pop_front();
    if (auto* check = std::get_if<std::function<void()>>(&entry)) {
      (*check)();
      continue;
    }
    if (std::holds_alternative<CtrlBreak>(entry)) {
      KeyboardPutKey(PressCtrlBreak());
    } else {
      KeyboardPutKey(std::get<KeyStroke>(entry));
    }
    // A key takes a moment to type; the clock moves so that time-stamped effects stay ordered.
    now_us += 1000;
    return;
  }
  throw ScriptExhausted();
}

void BackendPollInput() {}

void BackendCloseKeyboard() {
  keyboard_closed = true;
}

void BackendPresent() {
  present();
}

void BackendRetraceStarted() {
  ++retraces_started;
  present();
}

WallTime BackendWallTime() {
  return wall_time;
}

void BackendEndProgram(int exit_code) {
  throw ProgramEnded{exit_code};
}

void BackendCopyText(std::string_view utf8) {
  copied_text.assign(utf8);
  ++copy_count;
}
