#include "command_line_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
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
#include "setting_choices.h"
#include "version.h"

namespace {

std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "a, b or c", with " (default)" after the entry `defaultentry`.
std::string choicetext(const std::vector<std::string>& entries, const std::string& defaultentry) {
  std::string text;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += i + 1 == entries.size() ? " or " : ", ";
    text += entries[i];
    if (entries[i] == defaultentry) text += " (default)";
  }
  return text;
}

std::vector<std::string> fontnames() { return {std::begin(kFontChoices), std::end(kFontChoices)}; }

std::vector<std::string> fontsizes() {
  std::vector<std::string> sizes;
  for (const int16_t size : kFontSizeChoices) sizes.push_back(std::to_string(size));
  return sizes;
}

std::vector<std::string> rotations() {
  std::vector<std::string> degrees;
  for (const RotationChoice& rotation : kRotationChoices) {
    degrees.push_back(std::to_string(rotation.degrees));
  }
  return degrees;
}

// The value `value` names among `entries`, letter case aside; -1 for none.
int findchoice(const std::vector<std::string>& entries, const std::string& value) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (lowercase(entries[i]) == lowercase(value)) return static_cast<int>(i);
  }
  return -1;
}

std::string notaccepted(const char* option, const std::string& accepted, const std::string& value) {
  return "option '--" + std::string(option) + "' accepts " + accepted + ", not '" + value + "'.";
}

// A whole decimal number such as "8.5" or "11", read with a period whatever
// the locale.
bool readnumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string setfont(const std::string& value, ToolOptions& options) {
  const int found = findchoice(fontnames(), value);
  if (found < 0) return notaccepted("font", choicetext(fontnames(), ""), value);
  options.settings.FontName = kFontChoices[found];
  return {};
}

std::string setsize(const std::string& value, ToolOptions& options) {
  const int found = findchoice(fontsizes(), value);
  if (found < 0) return notaccepted("size", choicetext(fontsizes(), ""), value);
  options.settings.FontSize = kFontSizeChoices[found];
  return {};
}

std::string setrotation(const std::string& value, ToolOptions& options) {
  const int found = findchoice(rotations(), value);
  if (found < 0) return notaccepted("rotation", choicetext(rotations(), ""), value);
  options.settings.Rotation = kRotationChoices[found].degrees;
  return {};
}

std::string setpage(const std::string& value, ToolOptions& options) {
  std::vector<std::string> names;
  for (const PageSizeChoice& page : kPageSizeChoices) names.emplace_back(page.name);
  const int found = findchoice(names, value);
  if (found >= 0) {
    options.settings.pwidth = kPageSizeChoices[found].pwidth;
    options.settings.pheight = kPageSizeChoices[found].pheight;
    return {};
  }
  const std::string name = lowercase(value);
  const size_t x = name.find('x');
  double width = 0;
  double height = 0;
  if (x != std::string::npos && readnumber(std::string_view(name).substr(0, x), width) &&
      readnumber(std::string_view(name).substr(x + 1), height) && width >= 2 && width <= 200 &&
      height >= 2 && height <= 200) {
    options.settings.pwidth = static_cast<float>(width);
    options.settings.pheight = static_cast<float>(height);
    return {};
  }
  names.emplace_back("WxH in inches with each side from 2 to 200");
  return notaccepted("page", choicetext(names, ""), value);
}

std::string setoutput(const std::string& value, ToolOptions& options) {
  if (value.empty()) return "option '--output' must not be empty.";
  options.hasoutput = true;
  options.output = value;
  return {};
}

std::string setoutputdir(const std::string& value, ToolOptions& options) {
  if (value.empty()) return "option '--output-dir' must not be empty.";
  options.outputdir = value;
  return {};
}

// A positive whole number in decimal digits; one too large for the count
// of threads there could ever be is as many as that.
std::string setjobs(const std::string& value, ToolOptions& options) {
  unsigned jobs = 0;
  bool digits = !value.empty();
  for (const char c : value) {
    if (c < '0' || c > '9') {
      digits = false;
      break;
    }
    jobs = std::min<unsigned>(jobs * 10 + static_cast<unsigned>(c - '0'), kMaxJobs);
  }
  if (!digits || jobs == 0) return notaccepted("jobs", "a positive whole number", value);
  options.jobs = jobs;
  return {};
}

// Options that store their value as it is, and switches.
template <std::string ConversionSettings::*Field>
std::string settext(const std::string& value, ToolOptions& options) {
  options.settings.*Field = value;
  return {};
}

template <bool ToolOptions::*Flag>
std::string setflag(const std::string& /*value*/, ToolOptions& options) {
  options.*Flag = true;
  return {};
}

// One option: its names, the value it takes and its line of --help. Options
// without a value name are switches.
struct Option {
  const char* name;
  char shortname;         // '\0' for none
  const char* valuename;  // nullptr for a switch
  std::string help;
  std::string (*set)(const std::string& value, ToolOptions& options);
};

const std::vector<Option>& options() {
  static const ConversionSettings defaults;
  static const std::vector<Option> table = {
      {"output", 'o', "FILE", "the PDF of a single input; '-' writes to standard output",
       setoutput},
      {"output-dir", '\0', "DIR", "put each PDF into DIR (default: beside its input)",
       setoutputdir},
      {"jobs", 'j', "N",
       "convert up to N inputs at a time (default: one per\n"
       "processor core); 1 converts one after the other",
       setjobs},
      {"font", '\0', "NAME", choicetext(fontnames(), defaults.FontName), setfont},
      {"size", '\0', "PT", choicetext(fontsizes(), std::to_string(defaults.FontSize)), setsize},
      {"rotation", '\0', "DEG", choicetext(rotations(), std::to_string(defaults.Rotation)),
       setrotation},
      {"page", '\0', "SIZE",
       "letter (default, 8.5x11), legal (8.5x14), 14x11, a4,\n"
       "or WxH in inches, each side from 2 to 200",
       setpage},
      {"title", '\0', "TEXT", "document information, stored as given (UTF-8)",
       settext<&ConversionSettings::TextTitle>},
      {"author", '\0', "TEXT", "", settext<&ConversionSettings::TextAuthor>},
      {"subject", '\0', "TEXT", "", settext<&ConversionSettings::TextSubject>},
      {"keywords", '\0', "TEXT", "", settext<&ConversionSettings::TextKeywords>},
      {"creator", '\0', "TEXT", "default: " + defaults.TextCreator,
       settext<&ConversionSettings::TextCreator>},
      {"verbose", 'v', nullptr, "name each written file on standard error",
       setflag<&ToolOptions::verbose>},
      {"help", '\0', nullptr, "show this text", setflag<&ToolOptions::help>},
      {"version", '\0', nullptr, "show the version", setflag<&ToolOptions::version>},
  };
  return table;
}

const Option* findlong(const std::string& name) {
  for (const Option& option : options()) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

const Option* findshort(char name) {
  for (const Option& option : options()) {
    if (option.shortname == name) return &option;
  }
  return nullptr;
}

const char kSeeHelp[] = " See 'tavlo-pdf --help'.";

}  // namespace

std::string ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions& options) {
  bool optionsended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsended || argument == "-" || argument.empty() || argument[0] != '-') {
      options.inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsended = true;
      continue;
    }
    const Option* option = nullptr;
    std::string value;
    bool hasvalue = false;
    if (argument.compare(0, 2, "--") == 0) {
      std::string name = argument.substr(2);
      const size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name.erase(equals);
        hasvalue = true;
      }
      option = findlong(name);
      if (option == nullptr) return "unknown option '--" + name + "'." + kSeeHelp;
      if (option->valuename == nullptr && hasvalue) {
        return "option '--" + name + "' takes no value." + kSeeHelp;
      }
    } else {
      // Short options in a cluster: switches first, then at most one option
      // with a value, which takes the rest of the argument or the next one
      // (-v, -o FILE, -oFILE, -vo FILE).
      for (size_t at = 1; at < argument.size(); ++at) {
        option = findshort(argument[at]);
        if (option == nullptr) {
          return "unknown option '-" + std::string(1, argument[at]) + "'." + kSeeHelp;
        }
        if (option->valuename != nullptr) {
          hasvalue = at + 1 < argument.size();
          if (hasvalue) value = argument.substr(at + 1);
          break;
        }
        option->set({}, options);
      }
      if (option == nullptr || option->valuename == nullptr) continue;
    }
    if (option->valuename != nullptr && !hasvalue) {
      if (i + 1 >= arguments.size()) {
        return "option '--" + std::string(option->name) + "' needs a value." + kSeeHelp;
      }
      value = arguments[++i];
    }
    std::string problem = option->set(value, options);
    if (!problem.empty()) return problem;
  }
  if (options.help || options.version) return {};
  if (options.inputs.empty()) return "no input file given." + std::string(kSeeHelp);
  if (options.hasoutput && !options.outputdir.empty()) {
    return "options '--output' and '--output-dir' cannot be used together.";
  }
  if (options.hasoutput && options.inputs.size() > 1) {
    return "option '--output' names the output of a single input, but " +
           std::to_string(options.inputs.size()) + " inputs were given.";
  }
  size_t stdinputs = 0;
  for (const std::string& input : options.inputs) {
    if (input == "-") ++stdinputs;
  }
  if (stdinputs > 0 && !options.hasoutput) {
    return "reading standard input ('-') needs '--output FILE' or '--output -'.";
  }
  if (!options.outputdir.empty() && !FolderExists(options.outputdir)) {
    struct stat info {};
    if (stat(options.outputdir.c_str(), &info) == 0) {
      return "'" + options.outputdir + "' is not a folder.";
    }
    return "Folder '" + options.outputdir + "' does not exist.";
  }
  return {};
}

std::string ToolUsage() {
  std::string usage =
      "Usage: tavlo-pdf [OPTIONS] [--] INPUT...\n"
      "       tavlo-pdf FILE\n"
      "       tavlo-pdf\n"
      "Converts plain-text files into PDF documents. With no argument the window opens.\n"
      "Text may be UTF-8, UTF-16 with a byte-order mark, or Windows-1252.\n"
      "\n";
  constexpr size_t kHelpColumn = 24;
  for (const Option& option : options()) {
    std::string line(6, ' ');
    if (option.shortname != '\0') {
      line[2] = '-';
      line[3] = option.shortname;
      line[4] = ',';
    }
    line.append("--").append(option.name);
    if (option.valuename != nullptr) line.append(" ").append(option.valuename);
    if (!option.help.empty()) {
      line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
      // A help text of two lines goes on under its first.
      for (const char c : option.help) {
        line += c;
        if (c == '\n') line.append(kHelpColumn, ' ');
      }
    }
    usage += line + "\n";
  }
  usage +=
      "\n"
      "An INPUT of '-' reads standard input and needs --output. Each output is named\n"
      "after its input with the extension replaced by .pdf. Every input is tried;\n"
      "the exit status is 0 when all were converted, 1 when any failed, 2 for a\n"
      "usage error, 130, 143 or 129 when interrupted. Scripts that convert one file\n"
      "write 'tavlo-pdf -- FILE': unlike 'tavlo-pdf FILE', it never shows a window\n"
      "or a message box.\n";
  return usage;
}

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

}  // namespace

int RunTool(const ToolOptions& options, Reporter& reporter, std::FILE* log) {
  // A signal is looked at between the inputs, and after the last one
  // changes nothing.
  const DeferredInterrupts deferred;
  ToolCall call{options, {}, {}};
  for (const std::string& input : options.inputs) {
    if (input != "-") call.inputs.add(input);
  }
  const size_t count = options.inputs.size();
  const unsigned jobs =
      options.jobs > 0 ? options.jobs : std::max(1U, std::thread::hardware_concurrency());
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
