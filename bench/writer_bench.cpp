// Measures conversion speed and peak memory on generated inputs:
//   writer_bench [folder [input]]
// (`input`: only the inputs whose names hold it, such as "Thai").
// Each conversion runs in a new process so its peak resident memory is its
// own. Prints, per input, the time (wall clock, best of three), input MB/s,
// the time as a multiple of the English prose lines' (when they were
// measured in the same run), peak RSS and the output's size per character
// of the input.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "convert_to_pdf.h"

namespace {

const char* const kWords[] = {
    "the",         "converter",    "writes",  "a",       "page",    "of",    "text",
    "and",         "every",        "line",    "is",      "wrapped", "(see",  "below)",
    "quickly",     "while",        "numbers", "like",    "3.14",    "or",    "42",
    "appear",      "in",           "prose;",  "reports", "logs",    "notes", "letters,",
    "caf\xC3\xA9", "na\xC3\xAFve", "end.",    "with"};

// Everyday Polish: about one word in three has a letter Windows-1252 lacks.
const char* const kPolishWords[] = {
    "się",  "że",    "jest",   "nie",    "być",    "który",  "może",   "będzie",
    "już",  "także", "więc",   "przez",  "oraz",   "dla",    "jak",    "czy",
    "w",    "na",    "z",      "i",      "do",     "o",      "strona", "tekst",
    "łódź", "część", "wiersz", "raport", "(patrz", "niżej)", "3,14",   "42,"};

// Everyday Russian: every word but the numbers in Cyrillic.
const char* const kRussianWords[] = {
    "все",      "люди",        "рождаются", "свободными", "и",        "равными", "в",
    "своем",    "достоинстве", "правах",    "они",        "наделены", "разумом", "совестью",
    "должны",   "поступать",   "отношении", "друг",       "друга",    "духе",    "братства",
    "страница", "текст",       "отчёт",     "строка",     "(см.",     "ниже)",   "3,14",
    "42,",      "что",         "это",       "так"};

// Everyday Arabic, every word shaped: letters joined, lam-alef, a comma
// or question mark now and then.
const char* const kArabicWords[] = {
    "في",     "من",     "على",    "إلى",     "أن",      "هذا",    "التي", "الذي",
    "كان",    "قال",    "بين",    "كل",      "بعد",     "عن",     "مع",   "هذه",
    "السلام", "عليكم",  "الكتاب", "المدينة", "العربية", "اللغة",  "النص", "الصفحة",
    "سطر",    "تقرير،", "ملاحظة", "كيف؟",    "(انظر",   "أدناه)", "٣٫١٤", "٤٢"};

// Everyday Hindi in Devanagari: conjuncts, vowel signs before their
// consonants, the danda.
const char* const kHindiWords[] = {
    "के",    "में",      "की",    "है",    "और",   "से",       "का",    "को",   "यह",    "एक",   "पर",
    "भी",   "नहीं",    "कि",    "हैं",    "तो",   "नमस्ते",    "दुनिया", "भारत", "हिन्दी", "भाषा", "पृष्ठ",
    "पंक्ति", "रिपोर्ट", "स्थिति", "क्षेत्र", "प्रश्न", "विद्यालय", "(देखें",   "नीचे)", "३.१४",  "है।"};

// Everyday Thai: words run together without spaces, a space between
// phrases.
const char* const kThaiWords[] = {
    "การ",    "ที่",    "ของ",     "และ",   "ใน",     "เป็น",     "มี",    "ได้",
    "ไม่",     "จะ",   "ให้",      "คน",    "ว่า",     "ความ",    "นี้",    "กับ",
    "ประเทศ", "ภาษา", "หน้า",     "บรรทัด", "รายงาน", "ข้อความ",  "สิทธิ",  "มนุษย์",
    "เสรีภาพ", "ทุกคน", "เท่าเทียม", "ศักดิ์ศรี", "(ดู",     "ด้านล่าง)", "๓.๑๔", "๔๒"};

// Everyday Korean, written with spaces between words.
const char* const kKoreanWords[] = {
    "모든",     "인간은",   "태어날",     "때부터",     "자유로우며", "그",     "존엄과",
    "권리에",   "있어",     "동등하다.",  "천부적으로", "이성과",     "양심을", "서로",
    "형제애의", "정신으로", "행동하여야", "한다.",      "페이지",     "문서",   "보고서",
    "(아래",    "참조)",    "3.14",       "42",         "그리고",     "하지만", "대한민국의",
    "한국어",   "글자",     "줄을",       "바꾼다"};

using WordSource = std::string (*)(unsigned state);

std::string englishword(unsigned state) {
  return kWords[(state >> 16) % (sizeof kWords / sizeof *kWords)];
}

std::string polishword(unsigned state) {
  return kPolishWords[(state >> 16) % (sizeof kPolishWords / sizeof *kPolishWords)];
}

std::string russianword(unsigned state) {
  return kRussianWords[(state >> 16) % (sizeof kRussianWords / sizeof *kRussianWords)];
}

std::string arabicword(unsigned state) {
  return kArabicWords[(state >> 16) % (sizeof kArabicWords / sizeof *kArabicWords)];
}

std::string hindiword(unsigned state) {
  return kHindiWords[(state >> 16) % (sizeof kHindiWords / sizeof *kHindiWords)];
}

std::string koreanword(unsigned state) {
  return kKoreanWords[(state >> 16) % (sizeof kKoreanWords / sizeof *kKoreanWords)];
}

// A Thai phrase: two to six words with no space between them.
std::string thaiphrase(unsigned state) {
  std::string phrase;
  const unsigned length = 2 + (state >> 20) % 5;
  for (unsigned i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    phrase += kThaiWords[(state >> 16) % (sizeof kThaiWords / sizeof *kThaiWords)];
  }
  return phrase;
}

// Chinese runs of ideographs from the commonest 3000, the common ones more
// often, with a comma or full stop now and then, as UTF-8.
std::string chinesephrase(unsigned state) {
  std::string phrase;
  const unsigned length = 4 + (state >> 20) % 12;
  for (unsigned i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    const unsigned a = (state >> 8) % 3000;
    const unsigned b = (state >> 18) % 3000;
    const unsigned cp = 0x4E00 + a * b / 3000 * 7;
    phrase += static_cast<char>(0xE0 | (cp >> 12));
    phrase += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    phrase += static_cast<char>(0x80 | (cp & 0x3F));
  }
  phrase += (state & 3) == 0 ? "\xE3\x80\x82" : "\xEF\xBC\x8C";  // 。 or ，
  return phrase;
}

// Lines of words; with `hyphen`, the first space of every fifth line is a
// U+2010 hyphen, as a man page's text has here and there.
std::string prose(size_t bytes, bool oneline, WordSource word = englishword, bool spaced = true,
                  bool hyphen = false) {
  std::string text;
  text.reserve(bytes + 200);
  unsigned state = 12345;
  size_t linestart = 0;
  size_t lines = 0;
  bool joined = false;
  while (text.size() < bytes) {
    state = state * 1103515245u + 12345u;
    text += word(state);
    if (!oneline && text.size() - linestart > 60 + (state >> 8) % 40) {
      text += '\n';
      linestart = text.size();
      lines += 1;
      joined = false;
    } else if (hyphen && !joined && lines % 5 == 4) {
      text += "\xE2\x80\x90";
      joined = true;
    } else if (spaced) {
      text += ' ';
    }
  }
  return text;
}

// Characters, not bytes, of UTF-8 text.
size_t characters(const std::string& text) {
  size_t count = 0;
  for (const char c : text)
    count += static_cast<size_t>((static_cast<unsigned char>(c) & 0xC0) != 0x80);
  return count;
}

struct Measured {
  double seconds = 0;
  long peakkib = 0;
  bool ok = false;
};

Measured convertinchild(const std::string& input, const std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // A fresh image of this program, so no memory of the parent counts.
    execl("/proc/self/exe", "writer_bench", "--convert", input.c_str(), output.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakkib = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--convert") {
    ConversionRequest request;
    request.input = argv[2];
    request.output = argv[3];
    request.settings.TextCreator = "bench";
    return ConvertToPDF(request) ? 0 : 1;
  }
  // writer_bench [folder [input]]: the inputs whose names hold `input`.
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::string only = argc > 2 ? argv[2] : "";
  const struct {
    const char* name;
    WordSource word;
    size_t bytes;
    bool oneline;
    bool spaced;
    bool hyphen;
  } inputs[] = {{"10 MB of prose lines", englishword, 10u << 20, false, true, false},
                {"10 MB with hyphens", englishword, 10u << 20, false, true, true},
                {"10 MB of Russian prose", russianword, 10u << 20, false, true, false},
                {"10 MB as one line", englishword, 10u << 20, true, true, false},
                {"100 MB of prose lines", englishword, 100u << 20, false, true, false},
                {"10 MB of Polish prose", polishword, 10u << 20, false, true, false},
                {"10 MB of Chinese prose", chinesephrase, 10u << 20, false, false, false},
                {"10 MB of Arabic prose", arabicword, 10u << 20, false, true, false},
                {"10 MB of Hindi prose", hindiword, 10u << 20, false, true, false},
                {"10 MB of Thai prose", thaiphrase, 10u << 20, false, true, false},
                {"10 MB of Thai as one line", thaiphrase, 10u << 20, true, true, false},
                {"10 MB of Korean prose", koreanword, 10u << 20, false, true, false}};
  std::printf("%-24s %8s %8s %10s %12s %14s\n", "input", "seconds", "MB/s", "x English", "peak RSS",
              "bytes/char");
  // The English prose lines' time, once measured: the others' yardstick.
  double english = 0;
  for (const auto& in : inputs) {
    if (!only.empty() && std::string(in.name).find(only) == std::string::npos) continue;
    const std::string input = folder + "/tavlo-bench-input.txt";
    const std::string output = folder + "/tavlo-bench-output.pdf";
    size_t count = 0;
    {
      const std::string text = prose(in.bytes, in.oneline, in.word, in.spaced, in.hyphen);
      count = characters(text);
      std::ofstream out(input, std::ios::binary | std::ios::trunc);
      out << text;
    }
    // Best of three runs, so a busy moment of the machine does not count.
    Measured best;
    for (int run = 0; run < 3; ++run) {
      Measured m = convertinchild(input, output);
      if (!m.ok) {
        std::fprintf(stderr, "conversion failed for %s\n", in.name);
        return 1;
      }
      if (run == 0 || m.seconds < best.seconds) best = m;
    }
    std::ifstream written(output, std::ios::binary | std::ios::ate);
    const auto outputbytes = static_cast<double>(written.tellg());
    if (in.word == englishword && !in.oneline && !in.hyphen && in.bytes == 10u << 20) {
      english = best.seconds;
    }
    char ratio[32] = "-";
    if (english > 0) std::snprintf(ratio, sizeof ratio, "%.2f", best.seconds / english);
    std::printf("%-24s %8.3f %8.1f %10s %8.1f MiB %14.2f\n", in.name, best.seconds,
                static_cast<double>(in.bytes) / (1 << 20) / best.seconds, ratio,
                static_cast<double>(best.peakkib) / 1024, outputbytes / static_cast<double>(count));
    std::remove(input.c_str());
    std::remove(output.c_str());
  }
  return 0;
}
