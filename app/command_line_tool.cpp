#include "command_line_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "batch_runner.h"
#include "interruptible_conversion.h"
#include "output_name.h"
#include "version.h"

namespace {

std::string basename(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool samefile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return a == b || (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
                    first.st_dev == second.st_dev && first.st_ino == second.st_ino);
}

// Files named by paths, known by path and by device and inode.
struct FileSet {
  std::set<std::string> paths;
  std::set<std::pair<dev_t, ino_t>> files;

  bool contains(const std::string& path) const {
    if (paths.contains(path)) return true;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && files.contains({info.st_dev, info.st_ino});
  }

  void add(const std::string& path) {
    paths.insert(path);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) files.insert({info.st_dev, info.st_ino});
  }
};

// The outputs that inputs of this call wrote, each with the first input
// that wrote it. Inputs on several threads add to it and ask it at once.
class WrittenOutputs {
 public:
  // Whether an input before `index` wrote `output`: the same path, or the
  // file it now names.
  bool writtenbefore(size_t index, const std::string& output) const {
    struct stat info {};
    const bool found = stat(output.c_str(), &info) == 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto path = paths_.find(output);
    if (path != paths_.end() && path->second < index) return true;
    const auto file = found ? files_.find({info.st_dev, info.st_ino}) : files_.end();
    return file != files_.end() && file->second < index;
  }

  void add(size_t index, const std::string& output) {
    struct stat info {};
    const bool found = stat(output.c_str(), &info) == 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    keepfirst(paths_, output, index);
    if (found) keepfirst(files_, {info.st_dev, info.st_ino}, index);
  }

 private:
  template <typename Key>
  static void keepfirst(std::map<Key, size_t>& entries, const Key& key, size_t index) {
    const auto [entry, added] = entries.emplace(key, index);
    if (!added) entry->second = std::min(entry->second, index);
  }

  mutable std::mutex mutex_;
  std::map<std::string, size_t> paths_;
  std::map<std::pair<dev_t, ino_t>, size_t> files_;
};

// Where the document of `input` goes: "-" for standard output.
std::string outputof(const ToolOptions& options, const std::string& input) {
  if (options.hasoutput) return options.output;
  std::string output = DefaultOutputName(input);
  if (options.outputdir.empty()) return output;
  return options.outputdir + (options.outputdir.back() == '/' ? "" : "/") + basename(output);
}

// What every input of the call shares.
struct ToolCall {
  const ToolOptions& options;
  FileSet inputs;  // the call's own inputs are never overwritten by another input's output
  WrittenOutputs written;
};

// Checks the output of input `index` against the call's other files, then
// converts it. Its messages go to `reporter`; `wrote` is told the output's
// name once the document is complete.
InputEnd convertinput(ToolCall& call, size_t index, Reporter& reporter,
                      const std::function<void(const std::string&)>& wrote) {
  const ToolOptions& options = call.options;
  const std::string& input = options.inputs[index];
  const std::string output = outputof(options, input);
  const bool tostdout = options.hasoutput && output == "-";
  if (tostdout && StandardDescriptorWasClosed(STDOUT_FILENO)) {
    // What it holds now is /dev/null, which would swallow the document.
    reporter.failure("Standard output is closed.");
    return InputEnd::failed;
  }
  if (!tostdout && call.written.writtenbefore(index, output)) {
    reporter.failure("'" + output + "' was already written in this call.");
    return InputEnd::failed;
  }
  if (!tostdout && !samefile(input, output) && call.inputs.contains(output)) {
    reporter.failure("'" + output + "' is one of the inputs of this call; it is not replaced.");
    return InputEnd::failed;
  }
  ConversionRequest request;
  request.fromstdin = input == "-";
  request.tostdout = tostdout;
  request.input = request.fromstdin ? "standard input" : input;
  request.output = tostdout ? "standard output" : output;
  request.settings = options.settings;
  request.reporter = &reporter;
  const std::string outputname = request.output;
  const bool completed = RunConversion(request);
  // A conversion that a signal stopped kept the old output.
  if (!completed) return gInterruptSignal != 0 ? InputEnd::interrupted : InputEnd::failed;
  if (!tostdout) call.written.add(index, output);
  wrote(outputname);
  return InputEnd::completed;
}

std::string folderof(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Which earlier inputs each input waits for: those whose outputs may be the
// file its output names, by path, by the file now there, or by its folder's
// real path and its name, so that the checks above find what they would
// after a run of one input at a time. An output that is a link may come to
// name another input's document: that input waits for every earlier one.
BatchOrder orderof(const ToolOptions& options) {
  const size_t count = options.inputs.size();
  BatchOrder order;
  order.after.resize(count);
  order.afterall.resize(count, false);
  std::map<std::string, size_t> latest;  // by each key, the latest input with it
  for (size_t index = 0; index < count; ++index) {
    const std::string output = outputof(options, options.inputs[index]);
    if (options.hasoutput && output == "-") continue;
    std::vector<std::string> keys = {"path " + output};
    struct stat info {};
    if (stat(output.c_str(), &info) == 0) {
      keys.push_back("file " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino));
    }
    char* folder = realpath(folderof(output).c_str(), nullptr);
    if (folder != nullptr) {
      keys.push_back("name " + std::string(folder) + "/" + basename(output));
      std::free(folder);
    }
    order.afterall[index] = lstat(output.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    for (const std::string& key : keys) {
      const auto [entry, added] = latest.emplace(key, index);
      if (added) continue;
      order.after[index].push_back(entry->second);
      entry->second = index;
    }
  }
  return order;
}

// All inputs in one document: one conversion, which the writer checks as
// it checks one input (every input exists, none is the output).
int runcombined(const ToolOptions& options, Reporter& reporter, std::FILE* log) {
  const bool tostdout = options.output == "-";
  if (tostdout && StandardDescriptorWasClosed(STDOUT_FILENO)) {
    reporter.failure("Standard output is closed.");
    return 1;
  }
  ConversionRequest request;
  request.inputs = options.inputs;
  request.tostdout = tostdout;
  request.output = tostdout ? "standard output" : options.output;
  request.settings = options.settings;
  request.reporter = &reporter;
  if (!RunConversion(request)) return gInterruptSignal != 0 ? InterruptedExitStatus() : 1;
  if (options.verbose && log != nullptr) {
    std::fprintf(log, "tavlo-pdf: wrote '%s'\n", request.output.c_str());
    std::fflush(log);
  }
  return 0;
}

}  // namespace

unsigned DefaultJobs() {
  // A conversion waits for its document to reach the disk before it takes
  // the output's place; one more than the processor cores keeps every core
  // busy meanwhile, as builds started with make or ninja do.
  const unsigned cores = std::thread::hardware_concurrency();
  return (cores > 0 ? cores : 1) + 1;
}

int RunTool(const ToolOptions& options, Reporter& reporter, std::FILE* log) {
  // A signal is looked at between the inputs, and after the last one
  // changes nothing.
  const DeferredInterrupts deferred;
  // The header's date and time read as the user's locale writes them; set
  // before any conversion starts.
  if (options.settings.Header) std::setlocale(LC_TIME, "");
  if (options.combine) return runcombined(options, reporter, log);
  ToolCall call{options, {}, {}};
  for (const std::string& input : options.inputs) {
    if (input != "-") call.inputs.add(input);
  }
  const size_t count = options.inputs.size();
  const unsigned jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
  if (jobs == 1 || count == 1) {
    // One after the other, each message printed as it comes.
    int status = 0;
    for (size_t index = 0; index < count; ++index) {
      // The inputs after a signal are not started.
      if (gInterruptSignal != 0) return InterruptedExitStatus();
      const InputEnd end = convertinput(call, index, reporter, [&](const std::string& name) {
        if (options.verbose && log != nullptr) {
          std::fprintf(log, "tavlo-pdf: wrote '%s'\n", name.c_str());
          std::fflush(log);
        }
      });
      if (end == InputEnd::interrupted) return InterruptedExitStatus();
      if (end == InputEnd::failed) status = 1;
    }
    return status;
  }
  const std::vector<InputEnd> ends = RunBatch(
      count, jobs, orderof(options),
      [&](size_t index, BlockReporter& messages) {
        return convertinput(call, index, messages, [&](const std::string& name) {
          if (options.verbose) messages.note("tavlo-pdf: wrote '" + name + "'\n");
        });
      },
      reporter, log);
  int status = 0;
  for (const InputEnd end : ends) {
    // A conversion a signal stopped, or an input not started, leaves the
    // status of the signal.
    if (end == InputEnd::interrupted || end == InputEnd::notstarted) {
      return InterruptedExitStatus();
    }
    if (end == InputEnd::failed) status = 1;
  }
  return status;
}

int RunToolCommand(const std::vector<std::string>& arguments, Reporter& reporter) {
  ToolOptions options;
  const std::string problem = ParseToolOptions(arguments, options);
  if (!problem.empty()) {
    std::fprintf(stderr, "tavlo-pdf: %s\n", problem.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(ToolUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", ProductText().c_str());
    return 0;
  }
  return RunTool(options, reporter, stderr);
}
