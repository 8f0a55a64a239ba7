#include "command_line_tool.h"

#include <sys/stat.h>

#include <charconv>
#include <set>
#include <utility>

#include "convert_to_pdf.h"
#include "interrupt.h"
#include "output_name.h"
#include "version.h"

namespace {

std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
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
  for (const char* font : {"Courier", "Times-Roman", "Arial"}) {
    if (lowercase(value) == lowercase(font)) {
      options.font = font;
      return {};
    }
  }
  return "option '--font' accepts Courier, Times-Roman or Arial, not '" + value + "'.";
}

std::string setsize(const std::string& value, ToolOptions& options) {
  for (int size : {8, 10, 12, 14, 16, 18, 20}) {
    if (value == std::to_string(size)) {
      options.size = static_cast<int16_t>(size);
      return {};
    }
  }
  return "option '--size' accepts 8, 10, 12, 14, 16, 18 or 20, not '" + value + "'.";
}

std::string setrotation(const std::string& value, ToolOptions& options) {
  for (int degrees : {0, 90, 180, 270, 360}) {
    if (value == std::to_string(degrees)) {
      options.rotation = static_cast<int16_t>(degrees);
      return {};
    }
  }
  return "option '--rotation' accepts 0, 90, 180, 270 or 360, not '" + value + "'.";
}

std::string setpage(const std::string& value, ToolOptions& options) {
  const std::string name = lowercase(value);
  const struct {
    const char* name;
    float width;
    float height;
  } named[] = {{"letter", 8.5F, 11}, {"legal", 8.5F, 14}, {"a4", 8.27F, 11.69F}};
  for (const auto& page : named) {
    if (name == page.name) {
      options.width = page.width;
      options.height = page.height;
      return {};
    }
  }
  const size_t x = name.find('x');
  double width = 0;
  double height = 0;
  if (x != std::string::npos && readnumber(std::string_view(name).substr(0, x), width) &&
      readnumber(std::string_view(name).substr(x + 1), height) && width >= 2 && width <= 200 &&
      height >= 2 && height <= 200) {
    options.width = static_cast<float>(width);
    options.height = static_cast<float>(height);
    return {};
  }
  return "option '--page' accepts letter, legal, 14x11, a4 or WxH in inches with each side "
         "from 2 to 200, not '" +
         value + "'.";
}

// Options that take a value, by their long name.
std::string setvalue(const std::string& name, const std::string& value, ToolOptions& options) {
  if ((name == "output" || name == "output-dir") && value.empty()) {
    return "option '--" + name + "' must not be empty.";
  }
  if (name == "output") {
    options.hasoutput = true;
    options.output = value;
  } else if (name == "output-dir") {
    options.outputdir = value;
  } else if (name == "font") {
    return setfont(value, options);
  } else if (name == "size") {
    return setsize(value, options);
  } else if (name == "rotation") {
    return setrotation(value, options);
  } else if (name == "page") {
    return setpage(value, options);
  } else if (name == "author") {
    options.author = value;
  } else if (name == "creator") {
    options.creator = value;
  } else if (name == "keywords") {
    options.keywords = value;
  } else if (name == "subject") {
    options.subject = value;
  } else if (name == "title") {
    options.title = value;
  }
  return {};
}

bool takesvalue(const std::string& name) {
  static const std::set<std::string> names = {"output",   "output-dir", "font",   "size",
                                              "rotation", "page",       "author", "creator",
                                              "keywords", "subject",    "title"};
  return names.contains(name);
}

const char kSeeHelp[] = " See 'tavlo-pdf --help'.";

}  // namespace

std::string ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions& options) {
  options.creator = ProductText();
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
    std::string name;
    std::string value;
    bool hasvalue = false;
    if (argument.compare(0, 2, "--") == 0) {
      name = argument.substr(2);
      const size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name.erase(equals);
        hasvalue = true;
      }
      if (name == "verbose" || name == "help" || name == "version") {
        if (hasvalue) return "option '--" + name + "' takes no value." + kSeeHelp;
        options.verbose = options.verbose || name == "verbose";
        options.help = options.help || name == "help";
        options.version = options.version || name == "version";
        continue;
      }
      if (!takesvalue(name)) return "unknown option '--" + name + "'." + kSeeHelp;
    } else {
      // Short options: -v, -o FILE, -oFILE, and clusters such as -vo FILE.
      size_t at = 1;
      while (at < argument.size() && argument[at] == 'v') {
        options.verbose = true;
        ++at;
      }
      if (at == argument.size()) continue;
      if (argument[at] != 'o') {
        return "unknown option '-" + std::string(1, argument[at]) + "'." + kSeeHelp;
      }
      name = "output";
      if (at + 1 < argument.size()) {
        value = argument.substr(at + 1);
        hasvalue = true;
      }
    }
    if (!hasvalue) {
      if (i + 1 >= arguments.size()) {
        return "option '--" + name + "' needs a value." + kSeeHelp;
      }
      value = arguments[++i];
    }
    std::string problem = setvalue(name, value, options);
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
    return "Folder '" + options.outputdir + "' does not exist.";
  }
  return {};
}

std::string ToolUsage() {
  return "Usage: tavlo-pdf [OPTIONS] [--] INPUT...\n"
         "       tavlo-pdf FILE\n"
         "       tavlo-pdf\n"
         "Converts plain-text files into PDF documents. With no argument the window opens.\n"
         "Text may be UTF-8, UTF-16 with a byte-order mark, or Windows-1252.\n"
         "\n"
         "  -o, --output FILE     the PDF of a single input; '-' writes to standard output\n"
         "      --output-dir DIR  put each PDF into DIR (default: beside its input)\n"
         "      --font NAME       Courier, Times-Roman (default) or Arial\n"
         "      --size PT         8, 10 (default), 12, 14, 16, 18 or 20\n"
         "      --rotation DEG    0 (default), 90, 180, 270 or 360\n"
         "      --page SIZE       letter (default, 8.5x11), legal (8.5x14), 14x11, a4,\n"
         "                        or WxH in inches, each side from 2 to 200\n"
         "      --title TEXT      document information, stored as given (UTF-8)\n"
         "      --author TEXT\n"
         "      --subject TEXT\n"
         "      --keywords TEXT\n"
         "      --creator TEXT    default: " +
         ProductText() +
         "\n"
         "  -v, --verbose         name each written file on standard error\n"
         "      --help            show this text\n"
         "      --version         show the version\n"
         "\n"
         "An INPUT of '-' reads standard input and needs --output. Each output is named\n"
         "after its input with the extension replaced by .pdf. Every input is tried;\n"
         "the exit status is 0 when all were converted, 1 when any failed, 2 for a\n"
         "usage error, 130 or 143 when interrupted.\n";
}

namespace {

std::string basename(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Written {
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

}  // namespace

int RunTool(const ToolOptions& options, Reporter& reporter, std::FILE* log) {
  Written written;
  int status = 0;
  for (const std::string& input : options.inputs) {
    std::string output = options.output;
    if (!options.hasoutput) {
      output = DefaultOutputName(input);
      if (!options.outputdir.empty()) {
        output =
            options.outputdir + (options.outputdir.back() == '/' ? "" : "/") + basename(output);
      }
    }
    const bool tostdout = options.hasoutput && output == "-";
    if (!tostdout && written.contains(output)) {
      reporter.failure("'" + output + "' was already written in this call.");
      status = 1;
      continue;
    }
    PdfWriterState state;
    state.reporter = &reporter;
    state.interrupted = &gInterruptSignal;
    state.fromstdin = input == "-";
    state.tostdout = tostdout;
    const std::string inputname = state.fromstdin ? "standard input" : input;
    const std::string outputname = tostdout ? "standard output" : output;
    BeginConversion();
    const bool completed =
        ConvertToPDF(state, inputname, outputname, options.author, options.creator,
                     options.keywords, options.subject, options.title, options.font, options.size,
                     options.rotation, options.width, options.height);
    EndConversion();
    if (gInterruptSignal != 0) return 1;
    if (!completed) {
      status = 1;
      continue;
    }
    if (!tostdout) written.add(output);
    if (options.verbose && log != nullptr) {
      std::fprintf(log, "tavlo-pdf: wrote '%s'\n", outputname.c_str());
      std::fflush(log);
    }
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
  const int status = RunTool(options, reporter, stderr);
  const int interrupted = InterruptedExitStatus();
  return interrupted != 0 ? interrupted : status;
}
