#include "platform/keeping.h"

#include <signal.h>

#include <array>
#include <string>

#include "platform/keep_pacer.h"

namespace {

KeepingHooks hooks{};
KeepPacer pacer;
std::string title;
std::uint32_t title_serial = 0;

constexpr std::array kEndingSignals = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGPIPE, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                       SIGABRT, SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ};
std::array<struct sigaction, NSIG> previous{};

void on_ending_signal(int signal_number) {
  KeepingFinish();
  KeepingReport();
  struct sigaction action = previous[signal_number];
  if (action.sa_handler == SIG_IGN) action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);  // a crash comes again on return, where the fault is
}

}  // namespace

void SetKeepingHooks(const KeepingHooks& given) {
  hooks = given;
}

std::int64_t KeepingWork(std::int64_t now_us) {
  if (hooks.changed == nullptr) return kNeverUs;
  if (hooks.changed()) pacer.Changed(now_us);
  if (pacer.Pending() && pacer.Due(now_us)) {
    pacer.Kept();
    hooks.keep();
  }
  return pacer.DueAt();
}

void KeepingNow() {
  if (hooks.changed == nullptr) return;
  const bool changed = hooks.changed();
  if (!changed && !pacer.Pending()) return;
  pacer.Kept();
  hooks.keep();
}

void KeepingFinish() {
  if (hooks.finish) hooks.finish();
}

void KeepingReport() {
  if (hooks.report) hooks.report();
}

void SetKeepingTitle(std::string_view text) {
  if (text == title) return;
  title = text;
  ++title_serial;
}

std::string_view KeepingTitle() {
  return title;
}

std::uint32_t KeepingTitleSerial() {
  return title_serial;
}

void InstallKeepingSignalHandlers() {
  for (int signal_number : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    struct sigaction before {};
    sigaction(signal_number, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;  // nohup's ignored hang-up stays ignored
    previous[signal_number] = before;
    sigaction(signal_number, &action, nullptr);
  }
}
