#include "platform/host/keeping.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/host/host_clock.h"
#include "platform/host/keep_pacer.h"

namespace {

KeepingHooks hooks{};
KeepPacer pacer;
std::array<char, 4096> title{};
std::size_t title_size = 0;
volatile sig_atomic_t title_serial = 0;

constexpr std::array kEndingSignals = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGPIPE, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                       SIGABRT, SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ};
std::array<struct sigaction, NSIG> previous{};

// The main thread is inside KeepingBlockingCallBegins .. Ends.
volatile sig_atomic_t in_blocking_call = 0;

void on_ending_signal(int signal_number) {
  KeepOnTheWayOut();
  SayWhereThePictureWent();
  struct sigaction action = previous[signal_number];
  if (action.sa_handler == SIG_IGN) action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);  // a crash comes again on return, where the fault is
}

void keep_at_exit() {
  KeepOnTheWayOut();
  SayWhereThePictureWent();
}

// Handlers run with every signal held off, so that a second signal (the shell's hang-up right
// after the terminal's) cannot end the program halfway through the keep the first one started.
void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  struct sigaction before {};
  sigaction(signal_number, nullptr, &before);
  if (before.sa_handler == SIG_IGN) return;  // nohup's ignored hang-up stays ignored
  previous[signal_number] = before;
  sigaction(signal_number, &action, nullptr);
}

// The timer that keeps while the main thread is held in a blocking call. The page has neither
// signals nor calls that block: there it is never set.
#if !defined(__EMSCRIPTEN__)
bool timer_made = false;
timer_t keep_timer{};
std::int64_t timer_armed_us = kNeverUs;

// Sets the timer to fire at due_us (kNeverUs: not at all), when it is not set so already.
void arm_timer(std::int64_t due_us) {
  if (!timer_made || due_us == timer_armed_us) return;
  timer_armed_us = due_us;
  itimerspec when{};
  if (due_us != kNeverUs) {
    // Zero would disarm it: a due time already past fires at once.
    const std::int64_t at = std::max<std::int64_t>(due_us, 1);
    when.it_value.tv_sec = static_cast<time_t>(at / 1'000'000);
    when.it_value.tv_nsec = static_cast<long>(at % 1'000'000 * 1000);
  }
  timer_settime(keep_timer, TIMER_ABSTIME, &when, nullptr);
}

// The main thread is held in a call that touches neither the canvas nor the keeping, so the
// keep that has fallen due is made here, on that thread, without waiting for the call to return.
void on_keep_timer(int) {
  if (!in_blocking_call || hooks.keep == nullptr) return;
  const int saved_errno = errno;
  if (const std::int64_t now = HostMonotonicUs(); pacer.Pending() && pacer.Due(now)) {
    pacer.Kept(now);
    hooks.keep();
  }
  timer_armed_us = kNeverUs;  // it fired: set again if anything still waits
  arm_timer(pacer.DueAt());
  errno = saved_errno;
}

void make_keep_timer() {
  const int signal_number = SIGRTMIN + 4;
  install(signal_number, on_keep_timer, SA_RESTART);
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal_number;
  event._sigev_un._tid = gettid();  // the main thread's, where the canvas is (no named field here)
  timer_made = timer_create(CLOCK_MONOTONIC, &event, &keep_timer) == 0;
}
#else
void arm_timer(std::int64_t) {}
void make_keep_timer() {}
#endif

}  // namespace

void SetKeepingHooks(const KeepingHooks& given) {
  hooks = given;
}

std::int64_t KeepWhenDue(std::int64_t now_us) {
  if (hooks.changed == nullptr) return kNeverUs;
  if (hooks.changed()) pacer.Changed(now_us);
  if (pacer.Pending() && pacer.Due(now_us)) {
    pacer.Kept(now_us);
    hooks.keep();
  }
  arm_timer(pacer.DueAt());
  return pacer.DueAt();
}

void KeepNow() {
  if (hooks.changed == nullptr) return;
  const bool changed = hooks.changed();
  if (!changed && !pacer.Pending()) return;
  pacer.Kept(HostMonotonicUs());
  hooks.keep();
  arm_timer(kNeverUs);
}

void KeepOnTheWayOut() {
  if (hooks.finish) hooks.finish();
}

void SayWhereThePictureWent() {
  if (hooks.report) hooks.report();
}

void SetKeepingTitle(std::string_view text) {
  const std::size_t size = std::min(text.size(), title.size());
  if (std::string_view(title.data(), title_size) == text.substr(0, size)) return;
  std::copy_n(text.data(), size, title.data());
  title_size = size;
  title_serial = title_serial + 1;
}

std::string_view KeepingTitle() {
  return {title.data(), title_size};
}

std::uint32_t KeepingTitleSerial() {
  return static_cast<std::uint32_t>(title_serial);
}

void InstallKeepingSignalHandlers() {
  for (int signal_number : kEndingSignals) install(signal_number, on_ending_signal, SA_RESETHAND);
  std::atexit(keep_at_exit);
  make_keep_timer();
}

void KeepingBlockingCallBegins() {
  KeepWhenDue(HostMonotonicUs());
  in_blocking_call = 1;
}

void KeepingBlockingCallEnds() {
  in_blocking_call = 0;
}
