// Inputs in other encodings than UTF-8: named, or detected, decoded across
// reads of any size, and invalid bytes replaced and reported.
#include <gtest/gtest.h>

#include "conversion_state.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

struct Read {
  bool completed = false;
  std::vector<std::string> warnings;
  std::vector<std::string> failures;
  std::string text;  // every page's lines, each ended by LF
};

Read readback(const std::string& bytes, const std::string& encoding, size_t blocksize) {
  TempDir dir;
  PdfWriterState s;
  s.input.blocksize = blocksize;
  RecordingReporter reporter;
  ConversionSettings settings;
  settings.Encoding = encoding;
  Read read;
  read.completed = convertkeeping(dir, bytes, s, settings, &reporter);
  closeembeddedfonts(s.fonts);
  read.warnings = reporter.warnings;
  read.failures = reporter.failures;
  if (!read.completed) return read;
  const CheckedPdf pdf = checkpdf(readfile(dir.file("out.pdf")));
  EXPECT_EQ(pdf.error, "");
  for (const CheckedPage& page : pdf.pages) {
    for (const std::string& line : page.lines) read.text += line + "\n";
  }
  return read;
}

struct Passage {
  const char* encoding;  // as iconv and the detector name it
  std::string text;
};

const std::vector<Passage>& passages() {
  static const std::vector<Passage> table = {
      {"WINDOWS-1251",
       "Москва — столица России, город федерального значения.\n"
       "В городе живут люди из всех регионов страны.\n"
       "Каждый год их становится больше, а улицы шире.\n"},
      {"SHIFT_JIS",
       "東京は日本の首都であり、世界有数の大都市です。\n"
       "春には桜が咲き、多くの人々が公園に集まります。\n"
       "夏は暑く、冬は乾燥しています。\n"},
      {"ISO-8859-2",
       "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig.\n"
       "Warszawa jest stolicą Polski i największym miastem kraju.\n"
       "Příliš žluťoučký kůň úpěl ďábelské ódy.\n"},
  };
  return table;
}

TEST(EncodingTest, NamedAndDetectedEncodingsReadBackAsTyped) {
  for (const Passage& passage : passages()) {
    const std::string bytes = encode(passage.text, passage.encoding);
    ASSERT_NE(bytes, passage.text);
    // Reads of one and three bytes split every multi-byte character.
    for (const size_t blocksize : {size_t{1} << 16, size_t{1}, size_t{3}}) {
      for (const std::string& wanted : {std::string(passage.encoding), std::string("auto")}) {
        SCOPED_TRACE(std::string(passage.encoding) + " as " + wanted + ", blocks of " +
                     std::to_string(blocksize));
        const Read read = readback(bytes, wanted, blocksize);
        ASSERT_TRUE(read.completed);
        EXPECT_EQ(read.text, passage.text);
        if (wanted == "auto") {
          // One line that names the encoding chosen.
          ASSERT_EQ(read.warnings.size(), 1U);
          EXPECT_NE(read.warnings[0].find(passage.encoding), std::string::npos) << read.warnings[0];
        } else {
          EXPECT_TRUE(read.warnings.empty());
        }
      }
    }
  }
}

TEST(EncodingTest, DetectionLeavesUtf8AndMarkedInputAsItWas) {
  const std::string utf8 = passages()[0].text;
  std::string utf16le = "\xFF\xFE";
  for (const char32_t c : codepoints(utf8)) {
    utf16le += static_cast<char>(c & 0xFF);
    utf16le += static_cast<char>(c >> 8);
  }
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, utf16le}) {
    const Read plain = readback(bytes, "", size_t{1} << 16);
    const Read detected = readback(bytes, "auto", 7);
    ASSERT_TRUE(detected.completed);
    EXPECT_EQ(plain.text, utf8);
    EXPECT_EQ(detected.text, utf8);
    ASSERT_EQ(detected.warnings.size(), 1U);
  }
  // A text in Windows-1252 too: as without the option.
  const std::string western = "Caf\xE9 cr\xE8me br\xFBl\xE9\x65 \x80 12\n";
  EXPECT_EQ(readback(western, "auto", 5).text, readback(western, "", 5).text);
}

TEST(EncodingTest, InvalidBytesBecomeReplacementCharactersAndAreReported) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string text;
    std::string where;  // the count and offset the warning gives
  };
  const std::vector<Case> cases = {
      // 0x98 is no character in Windows-1251.
      {"WINDOWS-1251", "ab\x98\xE4\n\x98", "ab\uFFFDд\n\uFFFD\n",
       "2 bytes not valid in WINDOWS-1251, the first at byte offset 2"},
      // A lead byte cut off by the end of the input.
      {"SHIFT_JIS", "\x93\x8C\x8B\x9E\n\x93", "東京\n\uFFFD\n",
       "1 byte not valid in SHIFT_JIS, the first at byte offset 5"},
  };
  for (const Case& c : cases) {
    for (const size_t blocksize : {size_t{1} << 16, size_t{1}, size_t{2}}) {
      SCOPED_TRACE(std::string(c.encoding) + ", blocks of " + std::to_string(blocksize));
      const Read read = readback(c.bytes, c.encoding, blocksize);
      ASSERT_TRUE(read.completed);
      EXPECT_EQ(read.text, c.text);
      ASSERT_EQ(read.warnings.size(), 1U);
      EXPECT_NE(read.warnings[0].find(c.where), std::string::npos) << read.warnings[0];
    }
  }
}

}  // namespace
