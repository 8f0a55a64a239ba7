// Inputs in other encodings than UTF-8: named, or detected, decoded across
// reads of any size, and invalid bytes replaced and reported.
#include <gtest/gtest.h>

#include "conversion_state.h"
#include "core/character_sets.h"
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

// Each line is looked at once, and taken one of three ways: into
// Windows-1252 bytes, or left in UTF-8 for embedded fonts, measured or
// shaped.
TEST(EncodingTest, EachLineIsTakenOneWay) {
  struct Case {
    std::string line;
    LineCharacters characters;
    std::string after;  // the line as the reader hands it on
  };
  const std::vector<Case> cases = {
      {"plain ASCII", LineCharacters::windows1252, "plain ASCII"},
      {"caf\u00E9 \u20AC", LineCharacters::windows1252, "caf\xE9 \x80"},
      // Not UTF-8: kept byte for byte.
      {"caf\xE9 \xC5", LineCharacters::windows1252, "caf\xE9 \xC5"},
      {"za\u017C\u00F3\u0142\u0107", LineCharacters::beyond, "za\u017C\u00F3\u0142\u0107"},
      {"\u043F\u0440\u0438\u0432\u0435\u0442", LineCharacters::beyond,
       "\u043F\u0440\u0438\u0432\u0435\u0442"},
      {"\u4E2D\u6587\u3002", LineCharacters::beyond, "\u4E2D\u6587\u3002"},
      {"a \u2010 b", LineCharacters::beyond, "a \u2010 b"},
      // Any character that needs shaping, wherever it is in the line.
      {"\u0633\u0644\u0627\u0645", LineCharacters::shaped, "\u0633\u0644\u0627\u0645"},
      {"\u0928\u092E\u0938\u094D\u0924\u0947", LineCharacters::shaped,
       "\u0928\u092E\u0938\u094D\u0924\u0947"},
      {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", LineCharacters::shaped,
       "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"},
      {"cafe\u0301", LineCharacters::shaped, "cafe\u0301"},
      {"\u0430\u0483 \u0431", LineCharacters::shaped, "\u0430\u0483 \u0431"},
      {"\u017C \u00E9 x\u200Dy", LineCharacters::shaped, "\u017C \u00E9 x\u200Dy"},
      {"\u00E9 \u05E9", LineCharacters::shaped, "\u00E9 \u05E9"},
      {"\u4E2D \U0001F1EB\U0001F1F7", LineCharacters::shaped, "\u4E2D \U0001F1EB\U0001F1F7"},
  };
  Windows1252Converter converter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    EXPECT_EQ(towindows1252(converter, line), c.characters);
    EXPECT_EQ(line, c.after);
  }
}

}  // namespace
