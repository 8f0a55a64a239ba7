/*
 * Finds the separate window program and starts it, either in place of this process or as a child
 * that is waited for. Both ways build the same argument array from a private copy of the
 * arguments.
 */
#include "window_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "installed_files.h"

namespace {

bool isset(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The array points into both strings' storage, so program and arguments must outlive it unchanged.
// The closing null pointer marks its end for the system.
std::vector<char*> argvof(const std::string& program, std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

bool DisplayNamed() { return isset("DISPLAY") || isset("WAYLAND_DISPLAY"); }

std::string WindowProgramPath() { return installedfile("tavlo-pdf-window"); }

std::string ExecWindowProgram(const std::vector<std::string>& arguments) {
  const std::string program = WindowProgramPath();
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv = argvof(program, copy);
  execv(program.c_str(), argv.data());
  return "'" + program + "': " + std::strerror(errno);
}

bool RunWindowProgram(const std::vector<std::string>& arguments) {
  const std::string program = WindowProgramPath();
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv = argvof(program, copy);
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait, which is then repeated. The child's exit status is not passed
  // on.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}
