// Real PDF readers on real output: qpdf's structural check and poppler's
// text extraction must agree with the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "pdf_check.h"
#include "test_support.h"

namespace {

std::string sampletext() {
  std::string text;
  for (int i = 1; i <= 130; ++i) {
    text += "Line " + std::to_string(i) + " with (parentheses), a \\ backslash and a\ttab";
    if (i % 7 == 0)
      text += " and a rather long tail that will have to be wrapped onto a second line";
    text += i % 3 == 0 ? "\n" : "\r\n";
    if (i == 100) text += "\fAfter a form feed\r\n";
  }
  return text;
}

TEST(Readers, QpdfFindsNothingToWarnAbout) {
  TempDir dir;
  const ConversionSettings variants[] = {
      {},
      {"", "", "", "", "", "Courier", 20, 90, 14, 11},
      {"Ann", "Ed", "k", "s", "Zo\xC3\xAB", "Arial", 8, 180, 8.5F, 14}};
  for (const ConversionSettings& settings : variants) {
    Converted result = converttext(dir, sampletext(), settings);
    ASSERT_TRUE(result.completed);
    const CheckedPdf pdf = checkpdf(result.pdf);
    ASSERT_EQ(pdf.error, "");
    ASSERT_GT(pdf.pages.size(), 1u);
    RunResult qpdf = runcommand("qpdf --check " + shellquote(dir.file("out.pdf")));
    // Every stream's data begins after "stream" and CR LF.
    EXPECT_EQ(qpdf.status, 0) << qpdf.out << qpdf.err;
    const std::string all = qpdf.out + qpdf.err;
    EXPECT_EQ(all.find("WARNING"), std::string::npos) << all;
    EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;
  }
}

TEST(Readers, PdftotextReadsEveryLineAndPageNumber) {
  TempDir dir;
  ConversionSettings settings;
  settings.FontName = "Courier";
  Converted result = converttext(dir, sampletext() + "caf\xC3\xA9\r\n", settings);
  ASSERT_TRUE(result.completed);
  const CheckedPdf pdf = checkpdf(result.pdf);
  ASSERT_EQ(pdf.error, "");
  RunResult text =
      runcommand("pdftotext -raw -enc UTF-8 " + shellquote(dir.file("out.pdf")) + " -");
  ASSERT_EQ(text.status, 0) << text.err;
  // pdftotext places words by their position: it merges runs of spaces and
  // shows a form feed where the page ends. Compare what survives that.
  const auto normal = [](const std::string& printed) {
    std::string out;
    for (char c : printed) {
      if (c == '\f') c = '\n';
      if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
      if (c == '\n') {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (out.empty() || out.back() == '\n') continue;
      }
      out += c;
    }
    return out;
  };
  std::string expected;
  for (size_t n = 0; n < pdf.pages.size(); ++n) {
    for (const std::string& line : pdf.pages[n].lines) {
      // pdftotext gives the Windows-1252 letter as UTF-8.
      for (char c : line) expected += c == '\xE9' ? std::string("\xC3\xA9") : std::string(1, c);
      expected += "\n";
    }
    expected += std::to_string(n + 1) + "\n";
  }
  EXPECT_EQ(normal(text.out), normal(expected));
}

// What mutool and pdftotext copy from `output`, once qpdf, mutool and
// Ghostscript have each read it without a warning.
struct CopiedText {
  std::string mutool;
  std::string poppler;
};

CopiedText readwithoutcomplaint(const std::string& output) {
  const RunResult qpdf = runcommand("qpdf --check " + shellquote(output));
  EXPECT_EQ(qpdf.status, 0) << qpdf.out << qpdf.err;
  EXPECT_EQ((qpdf.out + qpdf.err).find("WARNING"), std::string::npos) << qpdf.out;
  const RunResult mutool = runcommand("mutool draw -q -F txt " + shellquote(output));
  EXPECT_EQ(mutool.status, 0) << mutool.err;
  const RunResult gs =
      runcommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + shellquote(output));
  EXPECT_EQ(gs.status, 0) << gs.err;
  EXPECT_EQ(gs.out + gs.err, "");
  const RunResult poppler = runcommand("pdftotext -enc UTF-8 " + shellquote(output) + " -");
  EXPECT_EQ(poppler.status, 0) << poppler.err;
  return {mutool.out, poppler.out};
}

// Converts input to a three-page output with the options given and checks
// the frame with the writer's own reader where it knows it (an untagged
// document); a fatal failure when either goes wrong.
void convertthreepages(const std::string& options, const std::string& input,
                       const std::string& output) {
  const RunResult run = runtavlo(options + " -o " + shellquote(output) + " " + shellquote(input));
  ASSERT_EQ(run.status, 0) << run.err;
  if (options.find("--tagged") != std::string::npos) return;
  const CheckedPdf pdf = checkpdf(readfile(output));
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.pages.size(), 3U);
  EXPECT_EQ(pdf.pagetotal, "3");
}

// Russian, Arabic and Chinese texts in legacy encodings, named or detected,
// on three pages whose feet read "n of 3", plain and tagged: every reader
// opens them and copies the feet and the words.
TEST(Readers, PageCountAndEncodingsPassEveryReader) {
  const struct {
    const char* encoding;
    const char* option;
    std::string line;
    std::string word;  // a word every reader copies as typed
  } cases[] = {
      {"WINDOWS-1251", "windows-1251",
       "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x80\x94 \xD1\x81\xD1\x82\xD0\xBE"
       "\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD0\xB8.",
       "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
      {"WINDOWS-1256", "auto",
       "\xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8\xA9 \xD9\x87\xD9\x8A \xD8\xB9\xD8\xA7"
       "\xD8\xB5\xD9\x85\xD8\xA9 \xD9\x85\xD8\xB5\xD8\xB1 \xD9\x88\xD8\xA3\xD9\x83\xD8\xA8\xD8\xB1 "
       "\xD9\x85\xD8\xAF\xD9\x86\xD9\x87\xD8\xA7\xD8\x8C \xD9\x88\xD8\xAA\xD9\x82\xD8\xB9 \xD8\xB9"
       "\xD9\x84\xD9\x89 \xD8\xB6\xD9\x81\xD8\xA7\xD9\x81 \xD9\x86\xD9\x87\xD8\xB1 \xD8\xA7\xD9\x84"
       "\xD9\x86\xD9\x8A\xD9\x84.",
       ""},
      {"GB18030", "auto",
       "\xE5\x8C\x97\xE4\xBA\xAC\xE6\x98\xAF\xE4\xB8\xAD\xE5\x8D\x8E\xE4\xBA\xBA\xE6\xB0\x91\xE5"
       "\x85\xB1\xE5\x92\x8C\xE5\x9B\xBD\xE7\x9A\x84\xE9\xA6\x96\xE9\x83\xBD\xE3\x80\x82",
       "\xE5\x8C\x97\xE4\xBA\xAC"},
  };
  TempDir dir;
  std::vector<std::string> paths;
  for (const std::string tagged : {"", "--tagged "}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.encoding + (" " + tagged));
      const std::string text = c.line + "\n\f" + c.line + "\n\f" + c.line + "\n";
      const std::string input = dir.file(std::string(c.encoding) + ".txt");
      const std::string output =
          dir.file(std::string(c.encoding) + (tagged.empty() ? "" : "-tagged") + ".pdf");
      writefile(input, encode(text, c.encoding));
      convertthreepages(tagged + "--page-count --encoding " + c.option, input, output);
      if (HasFatalFailure()) return;
      paths.push_back(output);
      const CopiedText copied = readwithoutcomplaint(output);
      for (const std::string* read : {&copied.mutool, &copied.poppler}) {
        for (const char* foot : {"1 of 3", "2 of 3", "3 of 3"}) {
          EXPECT_NE(read->find(foot), std::string::npos) << *read;
        }
        EXPECT_NE(read->find(c.word), std::string::npos) << *read;
      }
    }
  }
  // pdf.js, on all of them at once.
  std::string command = "node " + shellquote(TAVLO_READERS_DIR "/pdfjs_read.mjs");
  for (const std::string& path : paths) {
    command += ' ';
    command += shellquote(path);
  }
  const RunResult pdfjs = runcommand(command);
  ASSERT_EQ(pdfjs.status, 0) << pdfjs.err << "\n(pdf.js is installed by `npm ci` in tests/readers)";
  EXPECT_EQ(pdfjs.out.find("ERROR"), std::string::npos) << pdfjs.out;
  // "3 of 3" in hexadecimal UTF-8, once for each document. The script joins
  // a line's items without the gaps between them, and pdf.js drops the
  // space that ends an item: "3 of" and "3" come back as "3 of3".
  size_t feet = 0;
  for (size_t at = pdfjs.out.find("33206f6633"); at != std::string::npos;
       at = pdfjs.out.find("33206f6633", at + 1)) {
    ++feet;
  }
  EXPECT_EQ(feet, paths.size());
}

// Latin, Russian and Arabic texts, named in their own scripts, combined
// with the header and the page count: every reader opens the document and
// copies each input's name over its pages and "n of 5"; qpdf, mutool and
// pdf.js give one bookmark per input, at its first page.
TEST(Readers, CombinedDocumentPassesEveryReader) {
  const struct {
    std::string name;
    std::string text;
    std::string word;  // a word of the text every reader copies as typed
    int page;          // where it begins
  } inputs[] = {
      {"notes.txt", "Plain notes\n\fOn a second page\n", "notes", 1},
      {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt",  // Отчёт.txt
       "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD1\x81\xD1\x82\xD0\xBE\xD0\xBB\xD0\xB8"
       "\xD1\x86\xD0\xB0.\n",
       "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", 3},
      {"\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.txt",  // تقرير.txt
       "\xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8\xA9 \xD9\x87\xD9\x8A \xD8\xB9\xD8\xA7"
       "\xD8\xB5\xD9\x85\xD8\xA9 \xD9\x85\xD8\xB5\xD8\xB1.\n\f\xD9\x85\xD8\xB5\xD8\xB1.\n",
       "", 4},
  };
  TempDir dir;
  const std::string output = dir.file("all.pdf");
  std::string arguments = "--combine --header --page-count -o " + shellquote(output);
  for (const auto& input : inputs) {
    writefile(dir.file(input.name), input.text);
    arguments += " " + shellquote(input.name);
  }
  // Names as typed, relative to the folder.
  const RunResult run = runcommand("cd " + shellquote(dir.path) + " && " +
                                   shellquote(tavlobinary()) + " " + arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  const CheckedPdf pdf = checkpdf(readfile(output));
  ASSERT_EQ(pdf.error, "");
  ASSERT_EQ(pdf.pages.size(), 5U);
  ASSERT_EQ(pdf.outline.size(), std::size(inputs));
  const CopiedText copied = readwithoutcomplaint(output);
  for (const std::string* read : {&copied.mutool, &copied.poppler}) {
    EXPECT_NE(read->find("Page 5 of 5"), std::string::npos) << *read;
    EXPECT_NE(read->find("5 of 5"), std::string::npos) << *read;
    for (const auto& input : inputs) {
      if (input.word.empty()) continue;
      EXPECT_NE(read->find(input.word), std::string::npos) << *read;
      EXPECT_NE(read->find(input.name), std::string::npos) << *read;
    }
  }
  const RunResult json = runcommand("qpdf --json " + shellquote(output) +
                                    " | python3 -c 'import json, sys\n"
                                    "for o in json.load(sys.stdin)[\"outlines\"]:\n"
                                    "    print(o[\"destpageposfrom1\"], o[\"title\"])'");
  const RunResult mutool = runcommand("mutool show " + shellquote(output) + " outline");
  const RunResult pdfjs = runcommand("node " + shellquote(TAVLO_READERS_DIR "/pdfjs_read.mjs") +
                                     " " + shellquote(output));
  ASSERT_EQ(pdfjs.status, 0) << pdfjs.err << "\n(pdf.js is installed by `npm ci` in tests/readers)";
  EXPECT_EQ(pdfjs.out.find("ERROR"), std::string::npos) << pdfjs.out;
  std::string qpdfexpected;
  std::string mutoolexpected;
  std::string pdfjsexpected;
  for (const auto& input : inputs) {
    const std::string page = std::to_string(input.page);
    qpdfexpected += page + " " + input.name + "\n";
    mutoolexpected += "|\t\"" + input.name + "\"\t#page=" + page + "&view=Fit\n";
    std::string hex;
    for (const char ch : input.name) {
      const char* digits = "0123456789abcdef";
      hex += digits[static_cast<unsigned char>(ch) >> 4];
      hex += digits[static_cast<unsigned char>(ch) & 15];
    }
    pdfjsexpected.append("OUTLINE ").append(page).append(" ").append(hex).append("\n");
  }
  EXPECT_EQ(json.out, qpdfexpected) << json.err;
  EXPECT_EQ(mutool.out, mutoolexpected) << mutool.err;
  std::string outlines;
  for (size_t at = pdfjs.out.find("OUTLINE "); at != std::string::npos;
       at = pdfjs.out.find("OUTLINE ", at + 1)) {
    outlines += pdfjs.out.substr(at, pdfjs.out.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(outlines, pdfjsexpected);
}

// The header over Russian, Arabic and Chinese texts named in their own
// scripts, on three pages, plain and tagged: every reader opens them and
// copies the name, apart from the text, and "Page 3 of 3".
TEST(Readers, HeaderInEveryScriptPassesEveryReader) {
  const struct {
    std::string name;
    std::string line;
    std::string word;  // a word of the name every reader copies as typed
  } cases[] = {
      {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt",
       "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD1\x81\xD1\x82\xD0\xBE\xD0\xBB\xD0\xB8"
       "\xD1\x86\xD0\xB0.",
       "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"},
      {"\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.txt",
       "\xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8\xA9 \xD9\x87\xD9\x8A \xD8\xB9\xD8\xA7"
       "\xD8\xB5\xD9\x85\xD8\xA9 \xD9\x85\xD8\xB5\xD8\xB1.",
       ""},
      {"\xE6\x8A\xA5\xE5\x91\x8A.txt",
       "\xE5\x8C\x97\xE4\xBA\xAC\xE6\x98\xAF\xE4\xB8\xAD\xE5\x9B\xBD\xE7\x9A\x84\xE9\xA6\x96\xE9"
       "\x83\xBD\xE3\x80\x82",
       "\xE6\x8A\xA5\xE5\x91\x8A"},
  };
  TempDir dir;
  std::vector<std::string> paths;
  for (const std::string tagged : {"", "--tagged "}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + " " + tagged);
      const std::string input = dir.file(c.name);
      const std::string output = dir.file(c.name + (tagged.empty() ? "" : "-tagged") + ".pdf");
      writefile(input, c.line + "\n\f" + c.line + "\n\f" + c.line + "\n");
      convertthreepages(tagged + "--header", input, output);
      if (HasFatalFailure()) return;
      paths.push_back(output);
      const CopiedText copied = readwithoutcomplaint(output);
      for (const std::string* read : {&copied.mutool, &copied.poppler}) {
        EXPECT_NE(read->find("Page 3 of 3"), std::string::npos) << *read;
        EXPECT_NE(read->find(c.word + ".txt"), std::string::npos) << *read;
      }
    }
  }
  std::string command = "node " + shellquote(TAVLO_READERS_DIR "/pdfjs_read.mjs");
  for (const std::string& path : paths) command += ' ' + shellquote(path);
  const RunResult pdfjs = runcommand(command);
  ASSERT_EQ(pdfjs.status, 0) << pdfjs.err << "\n(pdf.js is installed by `npm ci` in tests/readers)";
  EXPECT_EQ(pdfjs.out.find("ERROR"), std::string::npos) << pdfjs.out;
  // "Page 3 of" in hexadecimal UTF-8 once for each document, and each name
  // that reads as typed.
  size_t lastpages = 0;
  for (size_t at = pdfjs.out.find("506167652033206f66"); at != std::string::npos;
       at = pdfjs.out.find("506167652033206f66", at + 1)) {
    ++lastpages;
  }
  EXPECT_EQ(lastpages, paths.size());
  for (const auto& c : cases) {
    std::string hex;
    for (const char ch : c.word) {
      const char* digits = "0123456789abcdef";
      hex += digits[static_cast<unsigned char>(ch) >> 4];
      hex += digits[static_cast<unsigned char>(ch) & 15];
    }
    if (!c.word.empty()) {
      EXPECT_NE(pdfjs.out.find(hex), std::string::npos) << c.name;
    }
  }
}

}  // namespace

namespace {

std::string hexof(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const char ch : text) {
    hex += digits[static_cast<unsigned char>(ch) >> 4];
    hex += digits[static_cast<unsigned char>(ch) & 15];
  }
  return hex;
}

// Addresses in Russian, Arabic and Chinese lines, one of them wrapped, in
// two columns on a landscape page and on a plain one: every reader opens
// the documents, and pdf.js finds each link where the strict reader does,
// opening its address.
TEST(Readers, LinksPassEveryReader) {
  const std::string wrapped = "https://example.org/" + std::string(160, 'w');
  const std::string text =
      "Plain https://example.org/plain, and mailto:someone@example.org.\n"
      "\xD0\xA1\xD0\xB0\xD0\xB9\xD1\x82: https://ru.wikipedia.org/wiki/\xD0\x9C\xD0\xBE\xD1\x81"
      "\xD0\xBA\xD0\xB2\xD0\xB0.\n"
      "\xD8\xB2\xD9\x88\xD8\xB1\xD9\x88\xD8\xA7 https://example.org/ar \xD9\x84\xD9\x84\xD9\x85"
      "\xD8\xB2\xD9\x8A\xD8\xAF\n"
      "\xE8\xAF\xB7\xE8\xAE\xBF\xE9\x97\xAEhttps://example.org/zh\xE3\x80\x82\n" +
      wrapped + "\n";
  const std::vector<std::string> addresses = {
      "https://example.org/plain",
      "mailto:someone@example.org",
      "https://ru.wikipedia.org/wiki/%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0",
      "https://example.org/ar",
      "https://example.org/zh",
      wrapped};
  TempDir dir;
  const std::string input = dir.file("links.txt");
  writefile(input, text);
  std::vector<std::string> paths;
  std::vector<CheckedLink> links;
  for (const char* options : {"--links", "--links --columns 2 --landscape"}) {
    SCOPED_TRACE(options);
    const std::string output = dir.file(std::to_string(paths.size()) + ".pdf");
    const RunResult run =
        runtavlo(std::string(options) + " -o " + shellquote(output) + " " + shellquote(input));
    ASSERT_EQ(run.status, 0) << run.err;
    const CheckedPdf pdf = checkpdf(readfile(output));
    ASSERT_EQ(pdf.error, "");
    ASSERT_EQ(pdf.pages.size(), 1U);
    // The wrapped address is a link on each of its lines.
    EXPECT_GT(pdf.pages[0].links.size(), addresses.size());
    for (const std::string& address : addresses) {
      EXPECT_TRUE(std::any_of(pdf.pages[0].links.begin(), pdf.pages[0].links.end(),
                              [&](const CheckedLink& link) { return link.uri == address; }))
          << address;
    }
    links.insert(links.end(), pdf.pages[0].links.begin(), pdf.pages[0].links.end());
    paths.push_back(output);
    readwithoutcomplaint(output);
  }
  std::string command = "node " + shellquote(TAVLO_READERS_DIR "/pdfjs_read.mjs");
  for (const std::string& path : paths) command += ' ' + shellquote(path);
  const RunResult pdfjs = runcommand(command);
  ASSERT_EQ(pdfjs.status, 0) << pdfjs.err << "\n(pdf.js is installed by `npm ci` in tests/readers)";
  EXPECT_EQ(pdfjs.out.find("ERROR"), std::string::npos) << pdfjs.out;
  // pdf.js's links, in the order of the pages' annotations.
  std::vector<std::string> records;
  for (size_t at = pdfjs.out.find("LINK "); at != std::string::npos;
       at = pdfjs.out.find("LINK ", at + 1)) {
    records.push_back(pdfjs.out.substr(at + 5, pdfjs.out.find('\n', at) - at - 5));
  }
  ASSERT_EQ(records.size(), links.size()) << pdfjs.out;
  for (size_t i = 0; i < links.size(); ++i) {
    std::istringstream fields(records[i]);
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    std::string uri;
    fields >> x0 >> y0 >> x1 >> y1 >> uri;
    EXPECT_EQ(uri, hexof(links[i].uri)) << records[i];
    EXPECT_NEAR(x0, links[i].x0, 0.01);
    EXPECT_NEAR(y0, links[i].y0, 0.01);
    EXPECT_NEAR(x1, links[i].x1, 0.01);
    EXPECT_NEAR(y1, links[i].y1, 0.01);
  }
}

}  // namespace
