// Real passages in thirteen languages (tests/data/languages), converted by
// the built program at its defaults, searched word by word in the text each
// reader copies out of the document: pdftotext, mutool's text output,
// pdf.js and Ghostscript's txtwrite. A word is searched for whole, without
// regard to white space (readers break lines and put spaces where glyphs
// stand apart), not as a set of characters. And a document in Windows-1252
// copies as its text, with no replacement character and no control
// character. Each passage is read as a plain, a tagged (--tagged) and an
// archival (--pdfa, tagged too) document.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/character_sets.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

const std::string kData = TAVLO_LANGUAGES_DATA;

struct Document {
  std::string language;
  bool archival = false;  // converted with --pdfa
  bool tagged = false;    // converted with --tagged
  bool righttoleft = false;
  std::string path;
  std::string typed;
  RunResult conversion;
};

const struct {
  const char* file;
  bool righttoleft;
} kLanguages[] = {
    {"bengali", false},    {"tamil", false},        {"malayalam", false}, {"sinhala", false},
    {"kannada", false},    {"hindi-find", false},   {"thai-find", false}, {"lao-find", false},
    {"khmer-find", false}, {"myanmar-find", false}, {"chinese", false},   {"arabic", true},
    {"hebrew", true},
};

class Languages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    docs_ = new std::vector<Document>;
    // Each passage as a plain, a tagged and an archival document.
    for (const std::string options : {"", "--tagged ", "--pdfa "}) {
      for (const auto& l : kLanguages) {
        Document d;
        d.language = l.file;
        d.archival = options == "--pdfa ";
        d.tagged = options == "--tagged ";
        d.righttoleft = l.righttoleft;
        d.path = dir_->file(d.language +
                            (d.archival ? "-pdfa"
                             : d.tagged ? "-tagged"
                                        : "") +
                            ".pdf");
        const std::string input = kData + "/" + d.language + ".txt";
        d.typed = readfile(input);
        d.conversion = runtavlo(options + "-o " + shellquote(d.path) + " -- " + shellquote(input));
        docs_->push_back(d);
      }
    }
  }
  static void TearDownTestSuite() {
    delete docs_;
    delete dir_;
  }
  static TempDir* dir_;
  static std::vector<Document>* docs_;
};

TempDir* Languages::dir_ = nullptr;
std::vector<Document>* Languages::docs_ = nullptr;

// The text a reader copies out of a document, as UTF-8.
std::string pdftotext(const std::string& path) {
  const RunResult r = runcommand("pdftotext -enc UTF-8 " + shellquote(path) + " -");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string mutooltext(const std::string& path) {
  const RunResult r = runcommand("mutool draw -q -F txt -o - " + shellquote(path));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string ghostscripttext(const std::string& path) {
  const RunResult r = runcommand(
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- " + shellquote(path));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string fromhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// pdf.js on every document at once: by path, its lines' text.
std::map<std::string, std::string> pdfjstexts(const std::vector<std::string>& paths) {
  std::string command = "node " + shellquote(TAVLO_READERS_DIR "/pdfjs_read.mjs");
  for (const std::string& path : paths) {
    command += ' ';
    command += shellquote(path);
  }
  const RunResult r = runcommand(command);
  EXPECT_EQ(r.status, 0) << r.err << "\n(pdf.js is installed by `npm ci` in tests/readers)";
  std::map<std::string, std::string> texts;
  std::string current;
  std::istringstream records(r.out);
  for (std::string record; std::getline(records, record);) {
    if (record.rfind("FILE ", 0) == 0) {
      current = record.substr(5);
    } else if (record.rfind("ERROR", 0) == 0) {
      ADD_FAILURE() << "pdf.js: " << record;
    } else if (record.rfind("LINE ", 0) == 0) {
      std::istringstream fields(record);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      if (f.size() > 4) texts[current] += fromhex(f[4]) + "\n";
    }
  }
  return texts;
}

bool rightttoleftmark(char32_t c) {
  return (c >= 0x0591 && c <= 0x05C7) || (c >= 0x064B && c <= 0x065F) || c == 0x0670;
}

// Text as searched: without white space, and without the joiners U+200C
// and U+200D, which pdf.js drops. In right-to-left text without the points
// and vowel marks either: readers order a mark by where it is drawn, which
// may be over the next letter; the letters must come in reading order.
std::u32string searchable(const std::string& text, bool righttoleft) {
  std::u32string out;
  for (const char32_t c : codepoints(text)) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0x200C ||
        c == 0x200D || (righttoleft && rightttoleftmark(c))) {
      continue;
    }
    out += c;
  }
  return out;
}

// The words of a passage; in right-to-left text without the punctuation at
// either end, which readers put at the other end of the word.
std::vector<std::string> wordsof(const Document& d) {
  std::vector<std::string> words;
  std::istringstream in(d.typed);
  for (std::string word; in >> word;) {
    if (d.righttoleft) {
      std::u32string cps = codepoints(word);
      const std::u32string punctuation = U".,;:!?()\"\u00AB\u00BB\u060C\u061B\u061F-";
      while (!cps.empty() && punctuation.find(cps.back()) != std::u32string::npos) cps.pop_back();
      while (!cps.empty() && punctuation.find(cps.front()) != std::u32string::npos) {
        cps.erase(0, 1);
      }
      word.clear();
      for (const char32_t c : cps) appendutf8(word, c);
      if (word.empty()) continue;
    }
    words.push_back(word);
  }
  return words;
}

// The words of the passage the copied text lacks.
std::vector<std::string> missingwords(const Document& d, const std::string& copied) {
  const std::u32string text = searchable(copied, d.righttoleft);
  std::vector<std::string> missing;
  for (const std::string& word : wordsof(d)) {
    if (text.find(searchable(word, d.righttoleft)) == std::u32string::npos) missing.push_back(word);
  }
  return missing;
}

TEST_F(Languages, TheProgramConvertsEachPassage) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.path);
    EXPECT_EQ(d.conversion.status, 0);
    EXPECT_EQ(d.conversion.err, "");
    // The writer's own reader knows the plain document's frame; the
    // archival and tagged ones are checked by tests/archival.
    if (!d.archival && !d.tagged) {
      EXPECT_EQ(checkpdf(readfile(d.path)).error, "");
    }
    const RunResult q = runcommand("qpdf --check " + shellquote(d.path));
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    EXPECT_EQ((q.out + q.err).find("WARNING"), std::string::npos) << q.out << q.err;
  }
}

// pdftotext maps a cluster drawn as one glyph (a vowel drawn in two parts,
// before and after its consonant; a letter with the marks set on it) to
// its characters, honours the spans that hold the text of the words whose
// clusters are not, and puts right-to-left lines back in reading order.
// One word it loses on its own: a lam-alef ligature under a tanwin that
// ends a line comes back without its lam (pdf.js gives it whole).
TEST_F(Languages, PdftotextFindsEveryWord) {
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.path);
    const std::vector<std::string> lost =
        d.language == "arabic" ? std::vector<std::string>{"\u0639\u0642\u0644\u0627\u064B"}
                               : std::vector<std::string>{};
    EXPECT_EQ(missingwords(d, pdftotext(d.path)), lost);
  }
}

// pdf.js ignores the spans, maps a cluster drawn as one glyph to its
// characters, and gives right-to-left lines in reading order.
TEST_F(Languages, PdfJsFindsEveryWord) {
  std::vector<std::string> paths;
  for (const Document& d : *docs_) paths.push_back(d.path);
  const std::map<std::string, std::string> texts = pdfjstexts(paths);
  for (const Document& d : *docs_) {
    SCOPED_TRACE(d.path);
    ASSERT_EQ(texts.count(d.path), 1u);
    EXPECT_EQ(missingwords(d, texts.at(d.path)), std::vector<std::string>{});
  }
}

// mutool (1.21) ignores the spans but maps a cluster drawn as one glyph to
// its characters, so that left-to-right text copies whole, a vowel drawn in
// two parts included; right-to-left lines come in the order they are drawn.
TEST_F(Languages, MutoolFindsEveryLeftToRightWord) {
  for (const Document& d : *docs_) {
    if (d.righttoleft) continue;
    SCOPED_TRACE(d.path);
    EXPECT_EQ(missingwords(d, mutooltext(d.path)), std::vector<std::string>{});
  }
}

// Ghostscript's txtwrite (10.00) ignores the spans and reads a glyph's map
// of more than one code unit wrongly: of these passages only Chinese, one
// glyph a character, copies whole.
TEST_F(Languages, GhostscriptFindsEveryChineseWord) {
  for (const Document& d : *docs_) {
    if (d.language != "chinese") continue;
    EXPECT_EQ(missingwords(d, ghostscripttext(d.path)), std::vector<std::string>{});
  }
}

// The writer's own reader, which takes a span's text for its glyphs, gives
// back each left-to-right passage whole.
TEST_F(Languages, StrictReaderGivesBackEachPassage) {
  for (const Document& d : *docs_) {
    if (d.righttoleft || d.archival || d.tagged) continue;
    SCOPED_TRACE(d.path);
    const CheckedPdf pdf = checkpdf(readfile(d.path));
    ASSERT_EQ(pdf.error, "");
    std::string copied;
    for (const CheckedPage& page : pdf.pages) {
      for (const std::string& line : page.lines) copied += line + "\n";
    }
    EXPECT_TRUE(searchable(copied, false) == searchable(d.typed, false));
  }
}

// A document in Windows-1252 copies as its characters in every reader: no
// replacement character, no control character but line and page ends.
TEST_F(Languages, Windows1252CopiesWithoutStrayCharacters) {
  for (const std::string options : {"", "--tagged ", "--pdfa "}) {
    SCOPED_TRACE(options);
    const std::string path = dir_->file(options.empty()        ? "raw-windows-1252.pdf"
                                        : options == "--pdfa " ? "raw-windows-1252-pdfa.pdf"
                                                               : "raw-windows-1252-tagged.pdf");
    const RunResult r = runtavlo(options + "-o " + shellquote(path) + " -- " +
                                 shellquote(TAVLO_WINDOWS1252_DATA "/raw-windows-1252.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> copied = {{"pdftotext", pdftotext(path)},
                                                       {"mutool", mutooltext(path)},
                                                       {"ghostscript", ghostscripttext(path)},
                                                       {"pdf.js", pdfjstexts({path})[path]}};
    for (const auto& [reader, text] : copied) {
      SCOPED_TRACE(reader);
      EXPECT_NE(text.find("Gr\xC3\xBC\xC3\x9F"
                          "e aus K\xC3\xB6ln"),
                std::string::npos)
          << text;
      for (const char32_t c : codepoints(text)) {
        const bool control =
            (c < 0x20 && c != '\n' && c != '\r' && c != '\f') || (c >= 0x7F && c < 0xA0);
        EXPECT_FALSE(control || c == 0xFFFD) << "U+" << std::hex << static_cast<uint32_t>(c);
      }
    }
  }
}

}  // namespace
