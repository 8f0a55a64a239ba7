/*
 * Turns command-line arguments into a ToolOptions, and one table of options drives both the
 * reading and the help text. The parser finds an option by name, gathers its value and calls the
 * setter stored in its row; the setter checks the value, stores it and returns an empty text, or
 * returns the error that ends the parsing. Rules that concern several options together are tested
 * only after the last argument is read, so the order of the options does not matter to them. The
 * accepted fonts, sizes, rotations and named pages come from the arrays in setting_choices.h, so
 * the errors and the checks cannot disagree about them.
 */
#include "tool_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "convert_to_pdf.h"
#include "core/page_metrics.h"
#include "pdf/structure_tree.h"
#include "setting_choices.h"
#include "version.h"

namespace {

// Changes only A to Z and leaves other bytes alone, so UTF-8 text passes through intact and the
// locale has no influence.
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
    // The last separator is " or "; with two entries it is the only one, and a single entry gets
    // none.
    if (i > 0) text += i + 1 == entries.size() ? " or " : ", ";
    text += entries[i];
    if (entries[i] == defaultentry) text += " (default)";
  }
  return text;
}

// This list and the two after it keep the order of their arrays, because the setters use the
// position that findchoice returns as an index into the array itself.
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

// Takes the option's name without its dashes. The result is never empty, so a setter that returns
// it stops the parsing.
std::string notaccepted(const char* option, const std::string& accepted, const std::string& value) {
  return "option '--" + std::string(option) + "' accepts " + accepted + ", not '" + value + "'.";
}

// A whole decimal number such as "8.5" or "11", read with a period whatever
// the locale.
bool readnumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  // The fixed format takes no exponent: "1e3" stops at the e, and the test of ptr below then
  // refuses it, as it does "11 " or "8.5x". A minus sign is read, so callers check the range
  // themselves.
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string setfont(const std::string& value, ToolOptions& options) {
  const int found = findchoice(fontnames(), value);
  if (found < 0) return notaccepted("font", choicetext(fontnames(), ""), value);
  // Stores the array's own spelling, so "courier" becomes "Courier".
  options.settings.FontName = kFontChoices[found];
  return {};
}

// The value is compared as text, not as a number: "12" is found, but "012" and "12.0" are refused.
// Rotations work the same way.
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
  // Names go first, so "14x11" is found here and does not reach the reading of WxH below.
  if (found >= 0) {
    options.settings.pwidth = kPageSizeChoices[found].pwidth;
    options.settings.pheight = kPageSizeChoices[found].pheight;
    return {};
  }
  const std::string name = lowercase(value);
  const size_t x = name.find('x');
  double width = 0;
  double height = 0;
  // "8.5x11" splits at position 3 into 8.5 and 11. A second x stays in the height, where
  // readnumber refuses it. The ranges are written as what must hold, so a value that is not a
  // number fails them too.
  if (x != std::string::npos && readnumber(std::string_view(name).substr(0, x), width) &&
      readnumber(std::string_view(name).substr(x + 1), height) && width >= 2 && width <= 200 &&
      height >= 2 && height <= 200) {
    options.settings.pwidth = static_cast<float>(width);
    options.settings.pheight = static_cast<float>(height);
    return {};
  }
  // Added only after the search, so that this description appears in the error but can never be
  // matched as a page name.
  names.emplace_back("WxH in inches with each side from 2 to 200");
  return notaccepted("page", choicetext(names, ""), value);
}

std::string setoutput(const std::string& value, ToolOptions& options) {
  if (value.empty()) return "option '--output' must not be empty.";
  // Whether the option was given is kept apart from its text, and the later checks of combinations
  // read this flag. A repeated option replaces the earlier name.
  options.hasoutput = true;
  options.output = value;
  return {};
}

std::string setoutputdir(const std::string& value, ToolOptions& options) {
  // An empty outputdir means that the option was not given, so an empty value has to be refused
  // here or it would be silently ignored.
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
    // Capping at every digit keeps the product small, so no length of input can overflow: "99999"
    // goes 9, 99, 999, 4096, 4096. Once at the cap the number stays there.
    jobs = std::min<unsigned>(jobs * 10 + static_cast<unsigned>(c - '0'), kMaxJobs);
  }
  // Zero is refused because a jobs field of 0 stands for the default number.
  if (!digits || jobs == 0) return notaccepted("jobs", "a positive whole number", value);
  options.jobs = jobs;
  return {};
}

// A length for --margins: points, or a number followed by "pt", "in" or
// "mm".
bool readlength(std::string_view text, double& points) {
  double scale = 1;
  const auto endswith = [&](std::string_view unit) {
    // The text must be longer than the unit, so a bare "in" keeps its letters and fails as a
    // number.
    return text.size() > unit.size() && text.substr(text.size() - unit.size()) == unit;
  };
  if (endswith("in")) {
    scale = 72;
  } else if (endswith("mm")) {
    scale = 72 / 25.4;
  }
  // The scale is chosen before the unit is cut off, since endswith looks at the same text. "1in"
  // becomes 72 points and "20mm" about 56.7; "pt" only loses its suffix.
  if (endswith("in") || endswith("mm") || endswith("pt")) text.remove_suffix(2);
  double value = 0;
  // The range applies to the number as written, before scaling. The negated form also turns away
  // "nan", for which both comparisons are false.
  if (!readnumber(text, value) || !(value >= 0 && value <= 10000)) return false;
  points = value * scale;
  return true;
}

// "T,R,B,L", or one length for all four sides.
std::string setmargins(const std::string& value, ToolOptions& options) {
  // Lowercasing lets units be written in capitals, as in "1IN"; the error still quotes the value
  // as typed.
  const std::string name = lowercase(value);
  std::vector<double> sides;
  size_t start = 0;
  for (;;) {
    const size_t comma = name.find(',', start);
    double points = 0;
    // For the last piece comma is npos, and the oversized length makes substr stop at the end of
    // the text. After a trailing comma start equals the size, which gives an empty piece that
    // readlength refuses.
    if (!readlength(std::string_view(name).substr(start, comma - start), points)) break;
    sides.push_back(points);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The number of pieces comes from the commas alone, so comparing it with the lengths read shows
  // whether one failed. "10,20,x,5" has 4 pieces but only 2 lengths; "10,20" has 2 of both and
  // fails because only 1 or 4 will do.
  const size_t given =
      name.empty() ? 0 : static_cast<size_t>(std::count(name.begin(), name.end(), ',')) + 1;
  if (sides.size() != given || (given != 1 && given != 4)) {
    return notaccepted("margins",
                       "T,R,B,L or one length for all sides, each in points or with "
                       "'in' or 'mm' after it",
                       value);
  }
  if (given == 1) sides.assign(4, sides[0]);
  ConversionSettings& settings = options.settings;
  settings.MarginTop = static_cast<float>(sides[0]);
  settings.MarginRight = static_cast<float>(sides[1]);
  settings.MarginBottom = static_cast<float>(sides[2]);
  settings.MarginLeft = static_cast<float>(sides[3]);
  options.margins = true;
  return {};
}

// A whole number from `least` to `most` in decimal digits.
template <int16_t ConversionSettings::*Field, int least, int most>
std::string setcount(const std::string& value, ToolOptions& options, const char* option) {
  int number = 0;
  const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
  // An error code means no digits or a number too large for int, and a ptr short of the end means
  // text after the digits, as in "4x". A negative number is read and then falls below the least.
  if (value.empty() || value[0] == '+' || result.ec != std::errc() ||
      result.ptr != value.data() + value.size() || number < least || number > most) {
    return notaccepted(
        option, "a whole number from " + std::to_string(least) + " to " + std::to_string(most),
        value);
  }
  // The callers' upper limits are 16 and 4, so the number fits int16_t.
  options.settings.*Field = static_cast<int16_t>(number);
  return {};
}

// The table holds functions of two parameters, so this wrapper and the next one supply the field,
// the range and the name for the error.
std::string settabsize(const std::string& value, ToolOptions& options) {
  return setcount<&ConversionSettings::TabSize, 1, 16>(value, options, "tab-size");
}

std::string setcolumns(const std::string& value, ToolOptions& options) {
  return setcount<&ConversionSettings::Columns, 1, 4>(value, options, "columns");
}

// The field is a template argument, which makes each use a plain function that fits the table. A
// switch can only turn its setting on; nothing on the command line turns it off again.
template <bool ConversionSettings::*Flag>
std::string setsetting(const std::string& /*value*/, ToolOptions& options) {
  options.settings.*Flag = true;
  return {};
}

// The text area the margins leave on the page, turned for landscape: empty
// when it is at least an inch each way.
std::string checkmargins(const ToolOptions& options) {
  const ConversionSettings& s = options.settings;
  // Inches become points, and landscape swaps the sides: letter is 612 x 792 points, or 792 x 612
  // turned. With margins of 50 all round, the upright page leaves 512 x 692.
  const double width = static_cast<double>(s.Landscape ? s.pheight : s.pwidth) * 72;
  const double height = static_cast<double>(s.Landscape ? s.pwidth : s.pheight) * 72;
  const double across =
      width - static_cast<double>(s.MarginLeft) - static_cast<double>(s.MarginRight);
  const double down =
      height - static_cast<double>(s.MarginTop) - static_cast<double>(s.MarginBottom);
  if (across >= kLeastTextArea && down >= kLeastTextArea) return {};
  // The cast drops the fraction, so 71.9 points is reported as 71. Margins wider than the page
  // give a negative number here.
  return "option '--margins' leaves a text area of " + std::to_string(static_cast<int>(across)) +
         " x " + std::to_string(static_cast<int>(down)) +
         " points on the page; it needs at least 72 x 72 (an inch each way).";
}

std::string setencoding(const std::string& value, ToolOptions& options) {
  // There is no separate branch for 'auto', so EncodingKnown decides about it as well. The name is
  // stored as typed, without lowercasing.
  if (!EncodingKnown(value)) {
    return notaccepted("encoding", "'auto' or a name iconv knows ('iconv --list')", value);
  }
  options.settings.Encoding = value;
  return {};
}

// The document's language: a BCP 47 tag, such as en, de-CH or sr-Latn.
std::string setlanguage(const std::string& value, ToolOptions& options) {
  if (!languagetagvalid(value)) {
    return notaccepted("lang", "a BCP 47 language tag such as en, de-CH or zh-Hant", value);
  }
  options.settings.Language = value;
  return {};
}

// Options that store their value as it is, and switches.
template <std::string ConversionSettings::*Field>
std::string settext(const std::string& value, ToolOptions& options) {
  options.settings.*Field = value;
  return {};
}

template <bool ConversionSettings::*Flag>
std::string setswitch(const std::string& /*value*/, ToolOptions& options) {
  options.settings.*Flag = true;
  return {};
}

// The same pattern for switches that belong to the tool itself and not to the conversion settings.
template <bool ToolOptions::*Flag>
std::string setflag(const std::string& /*value*/, ToolOptions& options) {
  options.*Flag = true;
  return {};
}

// A header that names the given text instead of the input.
std::string setheadertext(const std::string& value, ToolOptions& options) {
  // Turns the header on as well, so --header is not needed beside it; giving both works in either
  // order.
  options.settings.Header = true;
  options.settings.HeaderText = value;
  return {};
}

// One option: its names, the value it takes and its line of --help. Options
// without a value name are switches.
struct Option {
  // Written without the leading dashes, which the parser strips and the help adds.
  const char* name;
  char shortname;         // '\0' for none
  const char* valuename;  // nullptr for a switch
  // May hold line breaks, which ToolUsage indents; an empty text leaves the option's name alone on
  // its line.
  std::string help;
  // Returns the empty text on success, or the complete usage error. A switch is called with an
  // empty value.
  std::string (*set)(const std::string& value, ToolOptions& options);
};

// Built on the first call and kept until the program ends, so the pointers that findlong and
// findshort hand out stay valid. The order of the rows is the order of the help. Within
// ParseToolOptions the parameter of the same name hides this function, and the table is reached
// through those two.
const std::vector<Option>& options() {
  // Lets the help take several defaults from the settings themselves, so that the text follows
  // when they change. It must stand before the table, which reads it.
  static const ConversionSettings defaults;
  static const std::vector<Option> table = {
      {"output", 'o', "FILE", "the PDF of a single input; '-' writes to standard output",
       setoutput},
      {"output-dir", '\0', "DIR", "put each PDF into DIR (default: beside its input)",
       setoutputdir},
      {"jobs", 'j', "N",
       "convert up to N inputs at a time (default: one more\n"
       "than the processor cores); 1 converts one after the other",
       setjobs},
      {"font", '\0', "NAME", choicetext(fontnames(), defaults.FontName), setfont},
      {"size", '\0', "PT", choicetext(fontsizes(), std::to_string(defaults.FontSize)), setsize},
      {"rotation", '\0', "DEG", choicetext(rotations(), std::to_string(defaults.Rotation)),
       setrotation},
      {"page", '\0', "SIZE",
       "letter (default, 8.5x11), legal (8.5x14), 14x11, a4,\n"
       "or WxH in inches, each side from 2 to 200",
       setpage},
      {"landscape", '\0', nullptr, "turn the page sideways and lay the text out across it",
       setsetting<&ConversionSettings::Landscape>},
      {"margins", '\0', "T,R,B,L",
       "margins at the top, right, bottom and left, or one for\n"
       "all: points, or with 'in' or 'mm' (default: 50)",
       setmargins},
      {"columns", '\0', "N", "text columns on a page, 1 (default) to 4", setcolumns},
      {"line-numbers", '\0', nullptr, "number each input line in the margin",
       setsetting<&ConversionSettings::LineNumbers>},
      {"tab-size", '\0', "N", "a tab reaches the next multiple of N columns,\n1 to 16 (default: 8)",
       settabsize},
      {"encoding", '\0', "NAME",
       "read inputs in this encoding (any name iconv knows,\n"
       "such as windows-1251 or shift_jis), or 'auto' to detect it",
       setencoding},
      {"page-count", '\0', nullptr, "number the pages \"n of N\" at the foot",
       setswitch<&ConversionSettings::PageCount>},
      {"pdfa", '\0', nullptr, "an archival document: every font embedded, with metadata",
       setswitch<&ConversionSettings::PdfA>},
      {"links", '\0', nullptr, "make http://, https:// and mailto: addresses clickable",
       setswitch<&ConversionSettings::Links>},
      {"tagged", '\0', nullptr,
       "a tagged document for screen readers: each line a\n"
       "paragraph in reading order (implied by --pdfa)",
       setswitch<&ConversionSettings::Tagged>},
      {"lang", '\0', "TAG",
       "the document's language, a BCP 47 tag such as de-CH\n"
       "(default: the locale's), for --tagged and --pdfa",
       setlanguage},
      {"header", '\0', nullptr,
       "a header on every page: the input's name, its date\n"
       "and time, and \"Page n of N\"",
       setswitch<&ConversionSettings::Header>},
      {"header-text", '\0', "TEXT", "the header with TEXT in place of the input's name",
       setheadertext},
      {"combine", '\0', nullptr,
       "all inputs in one document (needs --output), each from\n"
       "a new page with a bookmark of its name",
       setflag<&ToolOptions::combine>},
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

// The match is exact: letter case counts, and shortened names such as "--out" are unknown.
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

// Begins with a space because it follows a finished sentence. Errors from the setters go without
// it, as they already say what is accepted.
const char kSeeHelp[] = " See 'tavlo-pdf --help'.";

}  // namespace

// Adds to what options already holds and resets nothing, so the caller passes a fresh one. After
// an error it is partly filled, with the arguments before the faulty one already applied.
std::string ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions& options) {
  bool optionsended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Inputs and options may be mixed in any order. After "--" even "-v" is an input, and an empty
    // argument counts as one too.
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
      // Only the first equals sign divides, so "--title=a=b" stores "a=b". "--output=" counts as
      // having a value, an empty one, so the next argument is not taken in its place.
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
        // In "-vo FILE" the v is applied first, then o finds nothing after it and leaves hasvalue
        // false. In "-j4" the value is "4"; an equals sign is not skipped, so "-j=4" passes "=4"
        // and is refused.
        if (option->valuename != nullptr) {
          hasvalue = at + 1 < argument.size();
          if (hasvalue) value = argument.substr(at + 1);
          break;
        }
        // The result can be dropped because the setters of switches always return the empty text.
        option->set({}, options);
      }
      // A cluster of switches alone is finished here; one that ends in an option with a value goes
      // on to the shared code below.
      if (option == nullptr || option->valuename == nullptr) continue;
    }
    if (option->valuename != nullptr && !hasvalue) {
      if (i + 1 >= arguments.size()) {
        return "option '--" + std::string(option->name) + "' needs a value." + kSeeHelp;
      }
      // The next argument is taken whatever it looks like, which is how "-o -" names standard
      // output. Advancing i keeps it from being read again as an option or input.
      value = arguments[++i];
    }
    std::string problem = option->set(value, options);
    if (!problem.empty()) return problem;
  }
  // Asking for the help or the version needs no input, so the checks below are skipped. An error
  // in any argument has already been returned by then.
  if (options.help || options.version) return {};
  // Only now are the page size and its orientation final. Margins of 300 leave 12 points across on
  // letter, but 408 x 192 on a 14x11 page, even when --page comes after --margins.
  if (options.margins) {
    std::string problem = checkmargins(options);
    if (!problem.empty()) return problem;
  }
  if (options.inputs.empty()) return "no input file given." + std::string(kSeeHelp);
  if (options.hasoutput && !options.outputdir.empty()) {
    return "options '--output' and '--output-dir' cannot be used together.";
  }
  if (options.combine && !options.hasoutput) {
    return "option '--combine' makes one document, which needs '--output FILE' or '--output -'.";
  }
  if (!options.combine && options.hasoutput && options.inputs.size() > 1) {
    return "option '--output' names the output of a single input, but " +
           std::to_string(options.inputs.size()) + " inputs were given.";
  }
  size_t stdinputs = 0;
  for (const std::string& input : options.inputs) {
    // This counts a "-" given after "--" as well; a file of that name can be given as "./-".
    if (input == "-") ++stdinputs;
  }
  // Without --combine a second "-" fails too: the check of a single input above catches it when
  // there is an --output, and the next check when there is none.
  if (options.combine && stdinputs > 1) {
    return "standard input ('-') can be read once in a combined document.";
  }
  // Standard input has no name to derive an output from. --output-dir does not help, since it
  // cannot stand beside --output.
  if (stdinputs > 0 && !options.hasoutput) {
    return "reading standard input ('-') needs '--output FILE' or '--output -'.";
  }
  if (!options.outputdir.empty() && !FolderExists(options.outputdir)) {
    // The folder is already known to be unusable; stat only chooses between the two messages.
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
      "Text may be UTF-8, UTF-16 with a byte-order mark, or Windows-1252, or is\n"
      "read in the encoding --encoding names.\n"
      "\n";
  constexpr size_t kHelpColumn = 24;
  for (const Option& option : options()) {
    // Six columns hold "  -o, " or blanks, so the long names line up whether or not there is a
    // short one.
    std::string line(6, ' ');
    if (option.shortname != '\0') {
      line[2] = '-';
      line[3] = option.shortname;
      line[4] = ',';
    }
    line.append("--").append(option.name);
    if (option.valuename != nullptr) line.append(" ").append(option.valuename);
    if (!option.help.empty()) {
      // Pads to the help column but leaves at least one space: "--output FILE" ends at 19 and is
      // filled to 24, while "--header-text TEXT" ends at 24 and its help starts at 25.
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
      "after its input with the extension replaced by .pdf. With --combine the inputs\n"
      "make the one document --output names, which an input that fails leaves\n"
      "unwritten. Every input is tried; the exit status is 0 when all were\n"
      "converted, 1 when any failed, 2 for a usage error, 130, 143 or 129 when\n"
      "interrupted. Scripts that convert one file write 'tavlo-pdf -- FILE': unlike\n"
      "'tavlo-pdf FILE', it never shows a window or a message box.\n";
  return usage;
}
