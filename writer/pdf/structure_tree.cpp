/*
 * Builds the structure tree of a tagged PDF: a document element, below it a group for each page on
 * which a paragraph begins, and in the groups the paragraphs. Object numbers are taken from
 * s.progress.objcount before the objects are written, so that they can refer to each other in both
 * directions. All state is in s.tagged: startstructure() comes first, then for each page
 * startpagestructure(), the pieces and endpagestructure(), and at the end putstructureobjects()
 * before putstructurecatalog(). A paragraph may stay open across pages. Other functions check
 * language tags and tell a line's language from its scripts.
 */
#include "pdf/structure_tree.h"

#include <algorithm>
#include <cstdlib>

#include "core/character_sets.h"
#include "output/output_sink.h"
#include "pdf/page_content.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_strings.h"

namespace {

// ASCII only and independent of the locale, unlike isalpha().
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text, so a caller must test the length itself.
bool allof(std::string_view text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), test);
}

bool alphanumeric(char c) { return alpha(c) || digit(c); }

// The scripts whose letters tell a line's language, and the others.
enum Script : uint8_t {
  kLatin,
  kGreek,
  kCyrillic,
  kArmenian,
  kHebrew,
  kArabic,
  kThai,
  kGeorgian,
  kHangul,
  kKana,
  kHan,
  // Letters of other scripts, such as Devanagari, still count, so that they can outweigh a few
  // letters of a known one.
  kOther,
  // Not a script: the number of those above, which sizes the counters in scriptlanguage().
  kScripts
};

// The script of a letter; kScripts for what is no letter of any (digits,
// punctuation, symbols, spaces, marks of no script).
Script scriptof(uint32_t cp) {
  if (cp < 0x80) return alpha(static_cast<char>(cp)) ? kLatin : kScripts;
  if (cp < 0xC0) return kScripts;
  if (cp < 0x0250 || (cp >= 0x1E00 && cp < 0x1F00)) return kLatin;
  if (cp >= 0x0300 && cp < 0x0370) return kScripts;  // combining accents
  if ((cp >= 0x0370 && cp < 0x0400) || (cp >= 0x1F00 && cp < 0x2000)) return kGreek;
  if (cp >= 0x0400 && cp < 0x0530) return kCyrillic;
  if (cp >= 0x0530 && cp < 0x0590) return kArmenian;
  if ((cp >= 0x0590 && cp < 0x0600) || (cp >= 0xFB1D && cp < 0xFB50)) return kHebrew;
  if ((cp >= 0x0600 && cp < 0x0700) || (cp >= 0x0750 && cp < 0x0780) ||
      (cp >= 0x08A0 && cp < 0x0900) || (cp >= 0xFB50 && cp < 0xFE00) ||
      (cp >= 0xFE70 && cp < 0xFF00)) {
    // The Arabic comma, semicolon and question mark are punctuation and give no vote.
    return cp == 0x060C || cp == 0x061B || cp == 0x061F ? kScripts : kArabic;
  }
  if (cp >= 0x0E00 && cp < 0x0E80) return kThai;
  if ((cp >= 0x10A0 && cp < 0x1100) || (cp >= 0x1C90 && cp < 0x1CC0) ||
      (cp >= 0x2D00 && cp < 0x2D30)) {
    return kGeorgian;
  }
  if ((cp >= 0x1100 && cp < 0x1200) || (cp >= 0x3130 && cp < 0x3190) ||
      (cp >= 0xA960 && cp < 0xA980) || (cp >= 0xAC00 && cp < 0xD800)) {
    return kHangul;
  }
  if ((cp >= 0x3041 && cp < 0x30FB) || (cp >= 0x31F0 && cp < 0x3200) ||
      (cp >= 0xFF66 && cp < 0xFFA0)) {
    return kKana;
  }
  if ((cp >= 0x3400 && cp < 0xA000) || (cp >= 0xF900 && cp < 0xFB00) ||
      (cp >= 0x20000 && cp < 0x32000)) {
    return kHan;
  }
  // Punctuation, symbols, CJK punctuation, half- and full-width forms,
  // variation selectors, emoji.
  if ((cp >= 0x2000 && cp < 0x2C00) || (cp >= 0x3000 && cp < 0x3041) ||
      (cp >= 0xFE00 && cp < 0xFE70) || (cp >= 0xFF00 && cp < 0xFF66) || cp >= 0x1F000) {
    // Must come after the test for Han, because the range from 0x1F000 up also takes in the Han
    // characters from 0x20000.
    return kScripts;
  }
  return kOther;
}

// Arabic letters that Arabic does not use: Persian's, Urdu's (and
// others'), where the line may be in any of them.
bool beyondarabic(uint32_t cp) {
  // One of these is enough for scriptlanguage() to name no language for a line that is mostly
  // Arabic script.
  switch (cp) {
    case 0x067E:
    case 0x0686:
    case 0x0698:
    case 0x06AF:
    case 0x06A9:
    case 0x06CC:
    case 0x0679:
    case 0x0688:
    case 0x0691:
    case 0x06BA:
    case 0x06BE:
    case 0x06C1:
    case 0x06D2:
    case 0x06C3:
    // These four are digits, but scriptof() counts them as Arabic because they lie between 0x0600
    // and 0x06FF.
    case 0x06F0:
    case 0x06F4:
    case 0x06F5:
    case 0x06F6: return true;
    default: return false;
  }
}

// The primary subtag, in lower case.
std::string primary(std::string_view tag) {
  // "en-GB" gives "en". Without a hyphen find() returns npos and the whole tag is taken.
  std::string out(tag.substr(0, tag.find('-')));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Opens the line's paragraph with its first piece: its number, and the
// group of the page it begins on.
void openparagraph(PdfWriterState& s, std::string_view line) {
  StructureState& t = s.tagged;
  // The group gets its number with the page's first new paragraph, so a page where none begins has
  // no group.
  if (t.groupobj == 0) t.groupobj = ++s.progress.objcount;
  t.paragraphobj = ++s.progress.objcount;
  // Kept apart from groupobj, which endpagestructure() resets: a paragraph that runs on to the
  // next page still names the group that lists it.
  t.paragraphgroup = t.groupobj;
  t.grouped.push_back(t.paragraphobj);
  t.pieces.clear();
  t.paragraphlanguage.clear();
  if (!line.empty()) {
    std::string language = scriptlanguage(line);
    // A paragraph inherits the document's language, so it carries its own only if that differs: a
    // Greek line in an "el-GR" document gets none.
    if (!language.empty() && language != primary(t.language)) t.paragraphlanguage = language;
  }
}

// Appends a number's digits; a paragraph's object is written for every
// line, so its numbers are not made as strings of their own.
// Object numbers and MCIDs are never negative.
void addnumber(std::string& out, int64_t value) {
  // A 64-bit number has at most 20 digits. They are filled in from the end, the lowest first.
  char digits[24];
  char* first = digits + sizeof digits;
  auto rest = static_cast<uint64_t>(value);
  // Runs at least once, so that zero is written as "0".
  do {
    *--first = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  out.append(first, digits + sizeof digits);
}

// A list of references "a 0 R b 0 R ..." in brackets.
std::string references(const std::vector<int64_t>& numbers, size_t first, size_t end) {
  // end is exclusive, and an empty range gives "[ ]". The space reserved is an estimate: " 123 0
  // R" takes eight characters.
  std::string text = "[";
  text.reserve(8 * (end - first) + 2);
  for (size_t i = first; i < end; ++i) {
    text += ' ';
    addnumber(text, numbers[i]);
    text += " 0 R";
  }
  text += " ]";
  return text;
}

// Writes the parent tree: leaves of up to kFanOut pages' arrays, and
// above them nodes of up to kFanOut kids, until one is left, the root
// (which has no /Limits).
constexpr size_t kFanOut = 64;

// Returns the root's object number, or 0 if an object could not be opened. The keys are page
// indexes from 0, matching /StructParents. With 130 pages the leaves cover 0 to 63, 64 to 127 and
// 128 to 129, and one root stands above them.
int64_t putparenttree(PdfWriterState& s) {
  const std::vector<int64_t>& arrays = s.tagged.pageparents;
  // Each node: its object number and the first and last key it covers.
  struct Node {
    int64_t obj;
    int64_t first;
    int64_t last;
  };
  std::vector<Node> level;
  const bool single = arrays.size() <= kFanOut;
  // The second condition lets the loop run once when there are no pages, which gives a root with
  // an empty /Nums.
  for (size_t first = 0; first < arrays.size() || level.empty(); first += kFanOut) {
    const size_t end = std::min(arrays.size(), first + kFanOut);
    const int64_t obj = ++s.progress.objcount;
    if (!openobject(s, obj)) return 0;
    putline(s, "<<");
    if (!single) {
      putparts(s, {"/Limits [ ", inttext(static_cast<int64_t>(first)), " ",
                   inttext(static_cast<int64_t>(end) - 1), " ]"});
    }
    std::string nums = "/Nums [";
    for (size_t k = first; k < end; ++k) {
      nums += ' ';
      nums += inttext(static_cast<int64_t>(k));
      nums += ' ';
      nums += inttext(arrays[k]);
      nums += " 0 R";
    }
    nums += " ]";
    putline(s, nums);
    putline(s, ">>");
    putline(s, "endobj");
    level.push_back({obj, static_cast<int64_t>(first), static_cast<int64_t>(end) - 1});
    if (end >= arrays.size()) break;
  }
  while (level.size() > 1) {
    std::vector<Node> above;
    // When the nodes of this level fit under one parent, that parent is the root. 65 leaves need
    // two nodes in between first.
    const bool root = level.size() <= kFanOut;
    for (size_t first = 0; first < level.size(); first += kFanOut) {
      const size_t end = std::min(level.size(), first + kFanOut);
      const int64_t obj = ++s.progress.objcount;
      if (!openobject(s, obj)) return 0;
      putline(s, "<<");
      if (!root) {
        // The nodes are in ascending order of their keys, so the first and last kid give the
        // limits of the whole range.
        putparts(s, {"/Limits [ ", inttext(level[first].first), " ", inttext(level[end - 1].last),
                     " ]"});
      }
      std::string kids = "/Kids [";
      for (size_t k = first; k < end; ++k) {
        kids += ' ';
        kids += inttext(level[k].obj);
        kids += " 0 R";
      }
      kids += " ]";
      putline(s, kids);
      putline(s, ">>");
      putline(s, "endobj");
      above.push_back({obj, level[first].first, level[end - 1].last});
    }
    level.swap(above);
  }
  return level.front().obj;
}

}  // namespace

// Checks the form of a BCP 47 tag, not whether its subtags are registered. The tag is split at
// hyphens and i then moves over the subtags in their fixed order: language, script, region,
// variants, extensions, private use.
bool languagetagvalid(std::string_view tag) {
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t dash = tag.find('-', at);
    const std::string_view part =
        tag.substr(at, dash == std::string_view::npos ? std::string_view::npos : dash - at);
    // An empty part refuses an empty tag, "en-" and "en--US" alike, so parts[0] exists below.
    if (part.empty() || part.size() > 8 || !allof(part, alphanumeric)) return false;
    parts.push_back(part);
    if (dash == std::string_view::npos) break;
    at = dash + 1;
  }
  size_t i = 0;
  const auto privateuse = [&](size_t from) {
    // The "x" must be followed by at least one subtag.
    if (from + 1 >= parts.size()) return false;
    for (size_t k = from + 1; k < parts.size(); ++k) {
      if (parts[k].empty()) return false;
    }
    return true;
  };
  const auto singleton = [](std::string_view part) { return part.size() == 1; };
  const auto isx = [](std::string_view part) { return part == "x" || part == "X"; };
  if (isx(parts[0])) return privateuse(0);
  // The language: 2 or 3 letters with up to three extended subtags of 3, or
  // 4 to 8 letters.
  const std::string_view language = parts[i++];
  if (!allof(language, alpha) || language.size() < 2) return false;
  if (language.size() <= 3) {
    // Takes "yue" in "zh-yue". A region of three digits, as in "es-419", is no match and is left
    // for the test below.
    for (int ext = 0; ext < 3 && i < parts.size() && parts[i].size() == 3 && allof(parts[i], alpha);
         ++ext) {
      ++i;
    }
  }
  if (i < parts.size() && parts[i].size() == 4 && allof(parts[i], alpha)) ++i;  // script
  if (i < parts.size() && ((parts[i].size() == 2 && allof(parts[i], alpha)) ||
                           (parts[i].size() == 3 && allof(parts[i], digit)))) {
    ++i;  // region
  }
  // A variant has five to eight characters, or four if it begins with a digit, as in "de-1901".
  while (i < parts.size() &&
         ((parts[i].size() >= 5) || (parts[i].size() == 4 && digit(parts[i][0])))) {
    ++i;  // variants
  }
  while (i < parts.size() && singleton(parts[i]) && !isx(parts[i])) {
    // An extension: its singleton and at least one subtag of 2 to 8.
    ++i;
    // In "de-u-co-phonebk" the extension "u" has the two subtags "co" and "phonebk"; a singleton
    // with nothing after it is refused.
    size_t count = 0;
    while (i < parts.size() && parts[i].size() >= 2) {
      ++i;
      ++count;
    }
    if (count == 0) return false;
  }
  if (i < parts.size() && isx(parts[i])) return privateuse(i);
  // What is left over stood in the wrong place: in "en-US-Latn" the script comes after the region,
  // so i stops at 2 of 3.
  return i == parts.size();
}

std::string localelanguage() {
  const char* value = nullptr;
  // The order in which POSIX looks for the language of messages; an empty variable counts as
  // unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = std::getenv(name);
    if (value != nullptr && *value != '\0') break;
    // Forgets an empty value, so that after the last name a null pointer means that nothing was
    // found.
    value = nullptr;
  }
  if (value == nullptr) return "en";
  std::string locale = value;
  std::string script;
  // "sr_RS.UTF-8@latin" keeps "Latn" from its modifier, is cut to "sr_RS" and ends as
  // "sr-Latn-RS". Other modifiers are dropped.
  const size_t at = locale.find('@');
  if (at != std::string::npos) {
    const std::string modifier = locale.substr(at + 1);
    if (modifier == "latin") script = "Latn";
    if (modifier == "cyrillic") script = "Cyrl";
    locale.erase(at);
  }
  const size_t dot = locale.find('.');
  if (dot != std::string::npos) locale.erase(dot);
  // Compared after the cuts, so that "C.UTF-8" is recognised as well.
  if (locale == "C" || locale == "POSIX" || locale.empty()) return "en";
  std::string tag = locale.substr(0, locale.find('_'));
  // The script goes before the region, the order languagetagvalid() demands.
  if (!script.empty()) tag.append(1, '-').append(script);
  const size_t underscore = locale.find('_');
  if (underscore != std::string::npos) tag.append(1, '-').append(locale, underscore + 1);
  return languagetagvalid(tag) ? tag : "en";
}

// Counts the letters of each script and names the language of the most frequent one. The result is
// empty where the script does not settle it, as for Latin, Cyrillic or Han alone, and for a line
// without letters.
std::string scriptlanguage(std::string_view line) {
  size_t counts[kScripts] = {};
  bool notarabic = false;
  bool yiddish = false;
  for (size_t pos = 0; pos < line.size();) {
    const auto byte = static_cast<unsigned char>(line[pos]);
    uint32_t cp = byte;
    if (byte < 0x80) {
      ++pos;
    } else {
      const int32_t decoded = decodeutf8(line, pos);
      // Invalid bytes give no vote. The loop relies on decodeutf8() to have moved pos past them.
      if (decoded < 0) continue;
      cp = static_cast<uint32_t>(decoded);
    }
    const Script script = scriptof(cp);
    if (script == kScripts) continue;
    counts[script] += 1;
    if (script == kArabic && beyondarabic(cp)) notarabic = true;
    // The Yiddish digraphs; with one of them a line in Hebrew letters is not called Hebrew.
    if (cp >= 0x05F0 && cp <= 0x05F2) yiddish = true;
  }
  // Han with kana is Japanese, Han with Hangul Korean; Han alone may be
  // either, or Chinese.
  if (counts[kKana] > 0) {
    // Two kana and five Han count as seven kana, so that a Japanese line with few kana is not lost
    // to Han.
    counts[kKana] += counts[kHan];
    counts[kHan] = 0;
  } else if (counts[kHangul] > 0) {
    counts[kHangul] += counts[kHan];
    counts[kHan] = 0;
  }
  size_t most = 0;
  Script winner = kScripts;
  bool tie = false;
  for (size_t k = 0; k < kScripts; ++k) {
    if (counts[k] > most) {
      most = counts[k];
      winner = static_cast<Script>(k);
      // A higher count settles an earlier tie: with counts of 3, 3 and 5 the last one wins, with 3
      // and 3 alone nobody does.
      tie = false;
    } else if (counts[k] == most && most > 0) {
      tie = true;
    }
  }
  if (tie) return {};
  switch (winner) {
    case kArabic: return notarabic ? std::string() : "ar";
    case kHebrew: return yiddish ? std::string() : "he";
    case kHangul: return "ko";
    case kKana: return "ja";
    case kThai: return "th";
    case kGreek: return "el";
    case kArmenian: return "hy";
    case kGeorgian: return "ka";
    default: return {};
  }
}

void startstructure(PdfWriterState& s) {
  StructureState& t = s.tagged;
  // Taken now because the groups name the document element as their parent, although it is written
  // last, by putstructureobjects(). Whether tagging is on, and the document's language, are left
  // as they were set.
  t.documentobj = ++s.progress.objcount;
  t.pageobj = 0;
  t.marks.clear();
  t.groupobj = 0;
  t.grouped.clear();
  t.paragraphobj = 0;
  t.pieces.clear();
  t.inpiece = false;
  t.pageparents.clear();
  t.groups.clear();
}

void startpagestructure(PdfWriterState& s) {
  StructureState& t = s.tagged;
  // Reserves the page's own object number, since paragraphs refer to the page through /Pg.
  t.pageobj = ++s.progress.objcount;
  std::vector<int64_t>& pages = s.progress.pageobj;
  // The list is indexed by page number, so pagecount must already be that of the new page;
  // reservedpage() reads the same place.
  const auto number = static_cast<size_t>(s.progress.pagecount);
  if (pages.size() <= number) pages.resize(number + 1);
  pages[number] = t.pageobj;
}

// Zero means that no number was reserved because tagging is off. Otherwise startpagestructure()
// must have run for the page.
int64_t reservedpage(const PdfWriterState& s, int64_t page) {
  if (!s.tagged.on) return 0;
  return s.progress.pageobj[static_cast<size_t>(page)];
}

void beginpiece(PdfWriterState& s, std::string_view line) {
  StructureState& t = s.tagged;
  if (!t.on) return;
  // The line is used only for a new paragraph, so later pieces do not change its language. This
  // must precede nextmark(), which records the paragraph's number.
  if (t.paragraphobj == 0) openparagraph(s, line);
  // A shared buffer, also used by endparagraph(), that keeps its memory from one call to the next.
  std::string& mark = t.text;
  mark.assign("/P << /MCID ");
  addnumber(mark, nextmark(s));
  mark += " >> BDC";
  putcontent(s, {mark});
  t.inpiece = true;
}

// The MCID is the position in marks, which becomes the page's array in the parent tree: entry n
// names the paragraph of mark n. The piece is noted as well, for the way from paragraph to
// content.
int64_t nextmark(PdfWriterState& s) {
  StructureState& t = s.tagged;
  const auto mcid = static_cast<int64_t>(t.marks.size());
  t.marks.push_back(t.paragraphobj);
  t.pieces.emplace_back(t.pageobj, mcid);
  return mcid;
}

void endpiece(PdfWriterState& s) {
  StructureState& t = s.tagged;
  // Without an open piece no EMC is written, which keeps the operators in pairs.
  if (!t.on || !t.inpiece) return;
  putcontent(s, {"EMC"});
  t.inpiece = false;
}

void endparagraph(PdfWriterState& s) {
  StructureState& t = s.tagged;
  if (!t.on || t.paragraphobj == 0) return;
  const int64_t obj = t.paragraphobj;
  // Cleared first, so that the next piece opens a new paragraph whatever happens below.
  t.paragraphobj = 0;
  if (!openobject(s, obj)) return;
  // There is a first piece, because beginpiece() adds one right after opening a paragraph.
  const int64_t page = t.pieces.front().first;
  std::string& o = t.text;
  o.assign("<<\r/S /P /P ");
  addnumber(o, t.paragraphgroup);
  o += " 0 R /Pg ";
  addnumber(o, page);
  o += " 0 R\r";
  if (!t.paragraphlanguage.empty()) {
    o += "/Lang ";
    o += pdfstring(t.paragraphlanguage);
    o += '\r';
  }
  // The pieces drawn on the paragraph's first page by their MCIDs, those on
  // later pages by references to their content.
  o += "/K [";
  // Pieces with mark 4 on page object 12 and mark 0 on page object 20 give "4 << /Type /MCR /Pg 20
  // 0 R /MCID 0 >>"; a bare number refers to the page named in /Pg above.
  for (const auto& [pageobj, mcid] : t.pieces) {
    if (pageobj == page) {
      o += ' ';
      addnumber(o, mcid);
    } else {
      o += " << /Type /MCR /Pg ";
      addnumber(o, pageobj);
      o += " 0 R /MCID ";
      addnumber(o, mcid);
      o += " >>";
    }
  }
  o += " ]\r>>\rendobj\r";
  putbytes(s, o);
  t.pieces.clear();
}

// Marks content that belongs to no paragraph, to be closed by endartifact(). The pagination text
// is written as a PDF name without escaping, so it must be a plain name.
void beginartifact(PdfWriterState& s, const char* pagination) {
  if (!s.tagged.on) return;
  if (pagination == nullptr) {
    putcontent(s, {"/Artifact BMC"});
  } else {
    putcontent(s, {"/Artifact << /Type /Pagination /Subtype /", pagination, " >> BDC"});
  }
}

void endartifact(PdfWriterState& s) {
  if (s.tagged.on) putcontent(s, {"EMC"});
}

void endpagestructure(PdfWriterState& s) {
  StructureState& t = s.tagged;
  if (!t.on) return;
  // Written even for a page without marks, so that the position in pageparents stays in step with
  // the page number.
  const int64_t parents = ++s.progress.objcount;
  if (!openobject(s, parents)) return;
  putline(s, references(t.marks, 0, t.marks.size()));
  putline(s, "endobj");
  t.pageparents.push_back(parents);
  t.marks.clear();
  if (t.groupobj != 0) {
    if (!openobject(s, t.groupobj)) return;
    putline(s, "<<");
    putline(s, "/Type /StructElem /S /NonStruct");
    putparts(s, {"/P ", inttext(t.documentobj), " 0 R"});
    // The list may name a paragraph that is still open; endparagraph() writes that object later
    // under the same number.
    putparts(s, {"/K ", references(t.grouped, 0, t.grouped.size())});
    putline(s, ">>");
    putline(s, "endobj");
    t.groups.push_back(t.groupobj);
    // The next paragraph to begin then opens a group for its own page.
    t.groupobj = 0;
    t.grouped.clear();
  }
}

void putpagestructure(PdfWriterState& s, int64_t page) {
  if (!s.tagged.on) return;
  // Pages count from 1 and the keys of the parent tree from 0.
  putparts(s, {"/StructParents ", inttext(page - 1)});
  putline(s, "/Tabs /S");
}

void putstructureobjects(PdfWriterState& s) {
  StructureState& t = s.tagged;
  const int64_t tree = putparenttree(s);
  if (s.failed) return;
  // The root's number is needed before its object, as the document element names it as parent.
  const int64_t root = ++s.progress.objcount;
  t.rootobj = root;
  if (!openobject(s, t.documentobj)) return;
  putline(s, "<<");
  putline(s, "/Type /StructElem /S /Document");
  putparts(s, {"/P ", inttext(root), " 0 R"});
  // The list grows with the pages; built in one string, as the page
  // tree's is.
  putline(s, "/K " + references(t.groups, 0, t.groups.size()));
  putline(s, ">>");
  putline(s, "endobj");
  if (!openobject(s, root)) return;
  putline(s, "<<");
  putline(s, "/Type /StructTreeRoot");
  putparts(s, {"/K ", inttext(t.documentobj), " 0 R"});
  putparts(s, {"/ParentTree ", inttext(tree), " 0 R"});
  // The keys in use run from 0 to one less than the number of pages, so that number is the next
  // free one.
  putparts(s, {"/ParentTreeNextKey ", inttext(static_cast<int64_t>(t.pageparents.size()))});
  putline(s, ">>");
  putline(s, "endobj");
}

void putstructurecatalog(PdfWriterState& s) {
  const StructureState& t = s.tagged;
  // rootobj is set by putstructureobjects(), which must have run before the catalog is written.
  putparts(s, {"/StructTreeRoot ", inttext(t.rootobj), " 0 R"});
  putline(s, "/MarkInfo << /Marked true >>");
  putparts(s, {"/Lang ", pdfstring(t.language)});
  putline(s, "/ViewerPreferences << /DisplayDocTitle true >>");
}
