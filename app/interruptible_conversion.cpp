#include "interruptible_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

volatile std::sig_atomic_t gInterruptSignal = 0;

namespace {

// How many DeferredInterrupts live, on any thread: conversions running on
// several threads each hold one.
std::atomic<int> gDeferred{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Where a signal is announced to a thread that waits for it, -1 for none
// (InterruptWakePipe).
std::atomic<int> gWakeDescriptor{-1};

// The standard descriptors found closed, one bit each.
int gClosedAtStart = 0;

void oninterrupt(int signal, siginfo_t* info, void* /*context*/) {
  gInterruptSignal = signal;
  if (gDeferred.load() == 0) _exit(128 + signal);
  // A signal this process passed on to one of its threads was announced
  // when it first came.
  const bool passedon = info != nullptr && info->si_code == SI_TKILL && info->si_pid == getpid();
  const int wake = gWakeDescriptor.load();
  if (wake >= 0 && !passedon) {
    const int saved = errno;
    const char byte = 's';
    // A full pipe already holds a byte that wakes its reader.
    [[maybe_unused]] const ssize_t written = write(wake, &byte, 1);
    errno = saved;
  }
}

void oncrash(int signal) {
  RemoveUnfinishedOutputs();
  // The signal ends the process as it would have without this handler:
  // pending until the handler returns, or raised again by the faulting
  // instruction.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// Room for the crash handler when the stack itself has run out.
alignas(16) char gCrashStack[1 << 16];

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_sigaction = oninterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;  // and no SA_RESTART
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

void InstallCrashHandlers() {
  // An alternate stack that is there already (a sanitizer's) is kept.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t crash{};
    crash.ss_sp = gCrashStack;
    crash.ss_size = sizeof gCrashStack;
    sigaltstack(&crash, nullptr);
  }
  struct sigaction action {};
  action.sa_handler = oncrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(signal, &action, nullptr);
  }
}

void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      gClosedAtStart |= 1 << fd;
      // The lowest free number is this one, as the ones below are open.
      const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
}

bool StandardDescriptorWasClosed(int fd) {
  return fd >= STDIN_FILENO && fd <= STDERR_FILENO && (gClosedAtStart & (1 << fd)) != 0;
}

int InterruptedExitStatus() { return gInterruptSignal == 0 ? 0 : 128 + gInterruptSignal; }

DeferredInterrupts::DeferredInterrupts() { ++gDeferred; }

DeferredInterrupts::~DeferredInterrupts() { --gDeferred; }

WakePipe InterruptWakePipe() {
  // Never closed: a handler may be writing to it at any time.
  static const WakePipe made = [] {
    WakePipe wake;
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      wake.readend = ends[0];
      wake.writeend = ends[1];
      gWakeDescriptor.store(ends[1]);
    }
    return wake;
  }();
  return made;
}

bool RunConversion(ConversionRequest request, const Converter& convert) {
  const DeferredInterrupts deferred;
  request.interrupted = &gInterruptSignal;
  return convert(request);
}
