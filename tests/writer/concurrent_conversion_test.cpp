// Conversions on several threads at once, as a batch converts: each gives
// the same document, byte for byte, as the same conversion alone. Texts in
// the standard fonts and in embedded ones, shaped, right to left and broken
// by a dictionary, so that every service of the font module runs on every
// thread. Built on its own so that it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pdf_check.h"
#include "test_support.h"

namespace {

struct Text {
  const char* name;
  std::string line;  // numbered and repeated to a few kilobytes
  bool embedded;     // whether it is drawn with embedded fonts
};

const Text kTexts[] = {
    // Windows-1252, drawn in the standard font.
    {"english",
     "The caf\xE9 on the corner serves cr\xE8me br\xFBl\xE9"
     "e at 4\x80 \x96 \x93the best in town\x94, they say.",
     false},
    {"polish",
     "Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144. Pchn\u0105\u0107 "
     "w t\u0119 \u0142\u00F3d\u017A je\u017Ca lub o\u015Bm skrzy\u0144 fig.",
     true},
    {"chinese",
     "\u664B\u592A\u5143\u4E2D\uFF0C\u6B66\u9675\u4EBA\u6355\u9C7C\u4E3A\u4E1A\u3002\u7F18\u6EAA"
     "\u884C\uFF0C\u5FD8\u8DEF\u4E4B\u8FDC\u8FD1\u3002\u5FFD\u9022\u6843\u82B1\u6797\uFF0C\u5939"
     "\u5CB8\u6570\u767E\u6B65\uFF0C\u4E2D\u65E0\u6742\u6811\uFF0C\u82B3\u8349\u9C9C\u7F8E\u3002",
     true},
    {"arabic",
     "\u0627\u0644\u0644\u063A\u0629 \u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u062C\u0645\u064A"
     "\u0644\u0629\u060C \u0623\u0644\u064A\u0633 \u0643\u0630\u0644\u0643\u061F \u0648\u064F\u0644"
     "\u062F \u0641\u064A \u0639\u0627\u0645 1985 \u0641\u064A \u0645\u062F\u064A\u0646\u0629 "
     "Paris.",
     true},
    {"hindi",
     "\u0939\u093F\u0928\u094D\u0926\u0940 \u092D\u093E\u0930\u0924 \u0915\u0940 \u0930\u093E\u091C"
     "\u092D\u093E\u0937\u093E \u0939\u0948 \u0914\u0930 \u0926\u0947\u0935\u0928\u093E\u0917\u0930"
     "\u0940 \u092E\u0947\u0902 \u0932\u093F\u0916\u0940 \u091C\u093E\u0924\u0940 "
     "\u0939\u0948\u0964",
     true},
    // Longer than a line, without spaces: broken between words by ICU.
    {"thai",
     "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32\u0E29\u0E32"
     "\u0E17\u0E35\u0E48\u0E2A\u0E27\u0E22\u0E07\u0E32\u0E21\u0E41\u0E25\u0E30\u0E21\u0E35\u0E1B"
     "\u0E23\u0E30\u0E27\u0E31\u0E15\u0E34\u0E28\u0E32\u0E2A\u0E15\u0E23\u0E4C\u0E22\u0E32\u0E27"
     "\u0E19\u0E32\u0E19\u0E04\u0E19\u0E44\u0E17\u0E22\u0E43\u0E0A\u0E49\u0E20\u0E32\u0E29\u0E32"
     "\u0E44\u0E17\u0E22\u0E43\u0E19\u0E0A\u0E35\u0E27\u0E34\u0E15\u0E1B\u0E23\u0E30\u0E08\u0E33"
     "\u0E27\u0E31\u0E19\u0E17\u0E38\u0E01\u0E27\u0E31\u0E19\u0E22\u0E34\u0E19\u0E14\u0E35\u0E15"
     "\u0E49\u0E2D\u0E19\u0E23\u0E31\u0E1A",
     true},
};

constexpr size_t kThreads = 3;
constexpr size_t kRounds = 2;

// Numbered lines of the text, up to about 3 KB.
std::string textof(const Text& text) {
  std::string all;
  for (int i = 1; all.size() < 3000; ++i) all += std::to_string(i) + " " + text.line + "\r\n";
  return all;
}

// The document with its creation date, the one thing that differs from
// run to run, written as zeros.
std::string withoutdate(std::string pdf) {
  const size_t at = pdf.find("/CreationDate (D:");
  if (at != std::string::npos) pdf.replace(at + 17, 14, 14, '0');
  return pdf;
}

// Each thread converts every text, each time from a fresh state, starting
// with a different text than the others, and keeps what it got.
TEST(ConcurrentConversion, SameBytesAsOneAfterAnother) {
  TempDir dir;
  const size_t count = std::size(kTexts);
  for (const Text& text : kTexts)
    writefile(dir.file(std::string(text.name) + ".txt"), textof(text));
  const auto input = [&](size_t i) { return dir.file(std::string(kTexts[i].name) + ".txt"); };

  // Together first, so that the module is loaded and its fonts are found
  // by threads that race for it. What thread t got in round r for text i
  // is together[t * kRounds + r][i].
  std::vector<std::vector<Converted>> together(kThreads * kRounds, std::vector<Converted>(count));
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < count; ++k) {
          const size_t i = (k + t * 2) % count;
          const std::string output =
              dir.file(std::string(kTexts[i].name) + "-thread" + std::to_string(t) + "-" +
                       std::to_string(round) + ".pdf");
          together[t * kRounds + round][i] = convertfile(input(i), output);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(kTexts[i].name);
    const Converted alone =
        convertfile(input(i), dir.file(std::string(kTexts[i].name) + "-alone.pdf"));
    ASSERT_TRUE(alone.completed);
    EXPECT_EQ(checkpdf(alone.pdf).error, "");
    EXPECT_EQ(alone.pdf.find("/FontFile2 ") != std::string::npos, kTexts[i].embedded);
    const std::string expected = withoutdate(alone.pdf);
    for (size_t t = 0; t < kThreads; ++t) {
      for (size_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("thread " + std::to_string(t) + ", round " + std::to_string(round));
        const Converted& got = together[t * kRounds + round][i];
        EXPECT_TRUE(got.completed);
        EXPECT_EQ(got.failures, alone.failures);
        EXPECT_EQ(got.warnings, alone.warnings);
        EXPECT_EQ(got.pdf.size(), alone.pdf.size());
        EXPECT_TRUE(withoutdate(got.pdf) == expected);
      }
    }
  }
}

// A document whose pages draw with embedded fonts is the same, byte for
// byte, whether its pages are compressed on a thread of their own while
// the next is laid out or each in its turn, and whether one, two or four
// such conversions run at once. Its pages alternate between the standard
// font and embedded fonts, so that pages kept back for compression and
// pages written at once follow each other in every order.
TEST(ConcurrentConversion, PagesCompressedAsideAsInTurn) {
  TempDir dir;
  std::string text;
  for (int page = 0; page < 12; ++page) {
    const Text& lines = page % 3 == 0 ? kTexts[0] : kTexts[1 + page % 5];
    for (int i = 1; i <= 70; ++i) text += std::to_string(i) + " " + lines.line + "\n";
    text += '\f';
  }
  writefile(dir.file("pages.txt"), text);

  PdfWriterState inturn;
  inturn.fonts.compressaside = false;
  ASSERT_TRUE(convertkeeping(dir, text, inturn, ConversionSettings{}, nullptr, nullptr));
  closeembeddedfonts(inturn.fonts);
  const std::string expected = withoutdate(readfile(dir.file("out.pdf")));
  EXPECT_EQ(checkpdf(expected).error, "");
  ASSERT_NE(expected.find("/FlateDecode"), std::string::npos);

  for (const size_t threads : {size_t{1}, size_t{2}, size_t{4}}) {
    SCOPED_TRACE(std::to_string(threads) + " at once");
    std::vector<Converted> got(threads);
    std::vector<std::thread> running;
    running.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        got[t] = convertfile(dir.file("pages.txt"), dir.file("aside" + std::to_string(t) + ".pdf"));
      });
    }
    for (std::thread& thread : running) thread.join();
    for (const Converted& one : got) {
      EXPECT_TRUE(one.completed);
      EXPECT_TRUE(withoutdate(one.pdf) == expected);
    }
  }
}

}  // namespace
