#include <fcntl.h>
#include <harfbuzz/hb-ot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fonts/module/font_library.h"

namespace {

// The length of one of the face's tables, and a byte of the OS/2 table.
unsigned int tablelength(hb_face_t* face, hb_tag_t table) {
  hb_blob_t* blob = hb_face_reference_table(face, table);
  const unsigned int length = hb_blob_get_length(blob);
  hb_blob_destroy(blob);
  return length;
}

}  // namespace

bool embeddable(hb_face_t* face) {
  if (tablelength(face, tag("glyf")) == 0 || tablelength(face, tag("loca")) == 0) return false;
  hb_blob_t* os2 = hb_face_reference_table(face, tag("OS/2"));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(os2, &length);
  bool allowed = true;
  if (length >= 10) {
    const uint16_t fstype = read16(data + 8);
    if ((fstype & 0x000F) == 0x0002 || (fstype & 0x0100) != 0 || (fstype & 0x0200) != 0) {
      allowed = false;
    }
  }
  hb_blob_destroy(os2);
  return allowed;
}

namespace {

// The system's words for an error, safe on any thread: strerror may hand
// every thread the same buffer.
std::string errortext(int errnum) {
  char buffer[256];
  return strerror_r(errnum, buffer, sizeof buffer);  // GNU: the text, maybe not in buffer
}

}  // namespace

hb_blob_t* readfontfile(const std::string& file, std::string& problem) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOMEM) outofmemory();
    if (errno != ENOENT) problem = errortext(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > INT32_MAX) {
    problem = "not a font file";
    close(fd);
    return nullptr;
  }
  const auto size = static_cast<size_t>(info.st_size);
  char* bytes = static_cast<char*>(std::malloc(size));
  if (bytes == nullptr) {
    close(fd);
    outofmemory();
  }
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = errortext(errno);
    if (n <= 0) break;  // cut short while read: the check finds what is missing
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (!problem.empty()) {
    std::free(bytes);
    return nullptr;
  }
  hb_blob_t* blob = hb_blob_create_or_fail(bytes, static_cast<unsigned int>(got),
                                           HB_MEMORY_MODE_READONLY, bytes, std::free);
  if (blob == nullptr) {
    std::free(bytes);
    outofmemory();
  }
  return blob;
}

uint32_t glyphof(const LoadedFont& font, uint32_t cp) {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(font.font, cp, &glyph)) return 0;
  return glyph;
}

namespace {

// The outline of a glyph as HarfBuzz draws it: its points' bounds.
struct Outline {
  int points = 0;
  float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  void add(float x, float y) {
    if (points == 0 || x < xmin) xmin = x;
    if (points == 0 || x > xmax) xmax = x;
    if (points == 0 || y < ymin) ymin = y;
    if (points == 0 || y > ymax) ymax = y;
    ++points;
  }
};

void drawmove(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  static_cast<Outline*>(data)->add(x, y);
}

void drawquadratic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x,
                   float y, void*) {
  static_cast<Outline*>(data)->add(cx, cy);
  static_cast<Outline*>(data)->add(x, y);
}

void drawcubic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x,
               float c2y, float x, float y, void*) {
  static_cast<Outline*>(data)->add(c1x, c1y);
  static_cast<Outline*>(data)->add(c2x, c2y);
  static_cast<Outline*>(data)->add(x, y);
}

// Whether a glyph that should show ink has an outline that reads whole: a
// contour, as wide and high as its header says, within reach of the em.
bool inked(hb_font_t* font, hb_draw_funcs_t* funcs, hb_codepoint_t glyph, unsigned int upem) {
  hb_glyph_extents_t extents{};
  if (!hb_font_get_glyph_extents(font, glyph, &extents)) return false;
  if (extents.width == 0 && extents.height == 0) return false;
  Outline outline;
  hb_font_get_glyph_shape(font, glyph, funcs, &outline);
  if (outline.points < 3) return false;
  const float slack = static_cast<float>(upem) / 16;
  const float reach = static_cast<float>(upem) * 4;
  return std::fabs((outline.xmax - outline.xmin) - static_cast<float>(std::abs(extents.width))) <=
             slack &&
         std::fabs((outline.ymax - outline.ymin) - static_cast<float>(std::abs(extents.height))) <=
             slack &&
         std::max({std::fabs(outline.xmin), std::fabs(outline.xmax), std::fabs(outline.ymin),
                   std::fabs(outline.ymax)}) <= reach;
}

// Characters with ink in every face that has them, a few of each script a
// face may be chosen for.
constexpr uint32_t kInkedCharacters[] = {'a',    'o',    'e',    'H',    '0',    0x0430, 0x03B1,
                                         0x05D0, 0x0627, 0x0915, 0x0E01, 0x4E00, 0x4EBA, 0x56FD,
                                         0x3042, 0x30A2, 0xAC00, 0xD55C, 0x2190, 0x25A0, 0x263A};

// Up to three characters of the face whose glyphs should show ink: common
// letters, or else the first characters it maps that are drawn.
std::vector<uint32_t> samplecharacters(hb_face_t* face, hb_font_t* font) {
  std::vector<uint32_t> characters;
  hb_codepoint_t glyph = 0;
  for (const uint32_t cp : kInkedCharacters) {
    if (hb_font_get_nominal_glyph(font, cp, &glyph) && glyph != 0) characters.push_back(cp);
    if (characters.size() == 3) return characters;
  }
  if (!characters.empty()) return characters;
  hb_set_t* mapped = hb_set_create();
  hb_face_collect_unicodes(face, mapped);
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (hb_codepoint_t cp = HB_SET_VALUE_INVALID;
       characters.size() < 3 && hb_set_next(mapped, &cp);) {
    switch (hb_unicode_general_category(unicode, cp)) {
      case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
      case HB_UNICODE_GENERAL_CATEGORY_OTHER_SYMBOL:
        if (hb_font_get_nominal_glyph(font, cp, &glyph) && glyph != 0) characters.push_back(cp);
        break;
      default: break;
    }
  }
  hb_set_destroy(mapped);
  return characters;
}

// Whether the glyph index (loca) holds an offset for every glyph and the
// one after, in ascending order (a glyph ends where the next begins),
// within the outlines (glyf). An index read with the wrong offset size
// fails here.
bool soundindex(hb_face_t* face, bool longoffsets) {
  const unsigned int count = hb_face_get_glyph_count(face) + 1;
  const unsigned int size = longoffsets ? 4 : 2;
  hb_blob_t* loca = hb_face_reference_table(face, tag("loca"));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(loca, &length);
  bool sound = length / size >= count;
  uint32_t last = 0;
  for (size_t i = 0; sound && i < count; ++i) {
    const uint32_t offset = longoffsets ? read32(data + 4 * i) : 2 * uint32_t{read16(data + 2 * i)};
    sound = offset >= last;
    last = offset;
  }
  hb_blob_destroy(loca);
  return sound && last <= tablelength(face, tag("glyf"));
}

}  // namespace

std::string checkface(const LoadedFont& loaded) {
  hb_blob_t* head = hb_face_reference_table(loaded.face, tag("head"));
  unsigned int length = 0;
  const char* data = hb_blob_get_data(head, &length);
  const bool headsound = length >= 54 && read32(data + 12) == 0x5F0F3CF5 &&
                         read16(data + 18) >= 16 && read16(data + 18) <= 16384 &&
                         read16(data + 50) <= 1;
  const bool longoffsets = headsound && read16(data + 50) == 1;
  hb_blob_destroy(head);
  if (!headsound) return "its header is damaged";
  if (!soundindex(loaded.face, longoffsets)) return "its glyph index is damaged";
  hb_draw_funcs_t* funcs = hb_draw_funcs_create();
  hb_draw_funcs_set_move_to_func(funcs, drawmove, nullptr, nullptr);
  hb_draw_funcs_set_line_to_func(funcs, drawmove, nullptr, nullptr);
  hb_draw_funcs_set_quadratic_to_func(funcs, drawquadratic, nullptr, nullptr);
  hb_draw_funcs_set_cubic_to_func(funcs, drawcubic, nullptr, nullptr);
  std::string problem;
  const std::vector<uint32_t> characters = samplecharacters(loaded.face, loaded.font);
  std::vector<uint32_t> glyphs;
  for (const uint32_t cp : characters) {
    glyphs.push_back(glyphof(loaded, cp));
    if (!inked(loaded.font, funcs, glyphs.back(), loaded.upem)) {
      problem = "its outlines are damaged";
    }
  }
  if (problem.empty()) {
    std::vector<uint32_t> newglyphs;
    const std::string subset = subsetbytes(loaded.face, glyphs, &characters, newglyphs);
    if (subset.empty()) {
      problem = "no subset of it can be made";
    } else {
      hb_blob_t* blob = hb_blob_create(subset.data(), static_cast<unsigned int>(subset.size()),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* face = hb_face_create(blob, 0);
      hb_font_t* font = hb_font_create(face);
      for (const uint32_t glyph : newglyphs) {
        if (!inked(font, funcs, glyph, loaded.upem)) problem = "its subsets lose their outlines";
      }
      hb_font_destroy(font);
      hb_face_destroy(face);
      hb_blob_destroy(blob);
    }
  }
  hb_draw_funcs_destroy(funcs);
  return problem;
}
