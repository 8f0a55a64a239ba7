#include "display_probe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

[[noreturn]] void TryToolkit(int argc, char** argv) {
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, STDERR_FILENO);
  // A session manager would take the short-lived probe for a client.
  unsetenv("SESSION_MANAGER");
  // The toolkit's fatal error becomes a plain exit instead of an abort.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) _exit(1);
  });
  int count = argc;
  const QGuiApplication probe(count, argv);
  _exit(0);
}

}  // namespace

bool DisplayUsable(int argc, char** argv) {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return false;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) TryToolkit(argc, argv);

  // A display that never answers counts as none.
  constexpr int kStepMicroseconds = 5'000;
  constexpr int kLimitMicroseconds = 1'500'000;
  for (int waited = 0; waited < kLimitMicroseconds; waited += kStepMicroseconds) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0) return false;
    usleep(kStepMicroseconds);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return false;
}
