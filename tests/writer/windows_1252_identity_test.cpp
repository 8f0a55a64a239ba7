// A document whose text is all Windows-1252, or no UTF-8 at all, comes out
// byte for byte as it always has: each case of data/windows-1252/cases.txt
// is converted by the built tavlo-pdf and compared with its PDF on record.
// make_expected.sh in that folder tells how those were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_check.h"
#include "test_support.h"

namespace {

constexpr const char* kData = TAVLO_WINDOWS_1252_DATA;
// Where a PDF that differs is kept for a look.
constexpr const char* kActual = TAVLO_WINDOWS_1252_ACTUAL;

struct IdentityCase {
  std::string name;
  std::string input;    // relative to kData
  std::string options;  // shell words
};

// What GoogleTest shows for a case: its name.
void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.name; }

// The rows of cases.txt: a name, an input and the rest of the line as the
// options; blank lines and lines from a '#' on are no case.
std::vector<IdentityCase> readcases() {
  std::ifstream table(std::string(kData) + "/cases.txt");
  std::vector<IdentityCase> cases;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream words(line);
    IdentityCase c;
    if (!(words >> c.name) || c.name[0] == '#') continue;
    words >> c.input;
    std::getline(words >> std::ws, c.options);
    cases.push_back(c);
  }
  return cases;
}

std::string expectedpath(const IdentityCase& c) {
  return std::string(kData) + "/expected/" + c.name + ".pdf";
}

// The PDF with each creation date's digits as zeros: the length and every
// offset stay as they were.
std::string withoutdate(std::string pdf) {
  const std::string key = "/CreationDate (D:";
  for (size_t at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at + 1)) {
    const size_t digits = at + key.size();
    if (digits + 15 > pdf.size() || pdf[digits + 14] != ')') continue;
    const auto begin = pdf.begin() + static_cast<std::ptrdiff_t>(digits);
    if (std::all_of(begin, begin + 14, [](char c) { return c >= '0' && c <= '9'; })) {
      std::fill(begin, begin + 14, '0');
    }
  }
  return pdf;
}

// Up to `width` bytes from `from`, other than printable ASCII as \xNN.
std::string excerpt(const std::string& bytes, size_t from, size_t width) {
  std::string text;
  for (size_t i = from; i < std::min(bytes.size(), from + width); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

// Where two PDFs part, with the bytes around that place in each.
std::string difference(const std::string& expected, const std::string& actual) {
  const auto parted = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto offset = static_cast<size_t>(parted.first - expected.begin());
  const size_t from = offset < 32 ? 0 : offset - 32;
  std::ostringstream out;
  out << "the PDF differs from byte " << offset << " on (expected " << expected.size()
      << " bytes, written " << actual.size() << ")\n"
      << "  expected: ..." << excerpt(expected, from, 64) << "...\n"
      << "  written:  ..." << excerpt(actual, from, 64) << "...";
  return out.str();
}

class Windows1252Identity : public testing::TestWithParam<IdentityCase> {};

TEST_P(Windows1252Identity, SameBytesAsOnRecord) {
  const IdentityCase& c = GetParam();
  SCOPED_TRACE("case " + c.name + ": tavlo-pdf " + c.options + " " + c.input);
  ASSERT_TRUE(pathexists(expectedpath(c))) << "no " << expectedpath(c);
  TempDir dir;
  const RunResult run = runtavlo(c.options + " -o " + shellquote(dir.file("out.pdf")) + " -- " +
                                 shellquote(std::string(kData) + "/" + c.input));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string actual = withoutdate(readfile(dir.file("out.pdf")));
  const std::string expected = withoutdate(readfile(expectedpath(c)));
  if (actual == expected) return;
  std::filesystem::create_directories(kActual);
  const std::string kept = std::string(kActual) + "/" + c.name + ".pdf";
  writefile(kept, actual);
  ADD_FAILURE() << difference(expected, actual) << "\nThe written PDF is kept in " << kept;
}

// A case's name as a test's: letters, digits and underscores.
std::string testname(const testing::TestParamInfo<IdentityCase>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Windows1252Identity, testing::ValuesIn(readcases()), testname);

// A PDF on record whose row is gone would no longer be checked.
TEST(Windows1252Identity, EveryPdfOnRecordHasItsCase) {
  std::set<std::string> names;
  for (const IdentityCase& c : readcases()) names.insert(c.name + ".pdf");
  for (const std::string& file : folderentries(std::string(kData) + "/expected")) {
    EXPECT_TRUE(names.contains(file)) << file << " has no row in cases.txt";
  }
}

}  // namespace
