#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fonts/module/font_library.h"

namespace {

// Says once per file that it is not used, and why.
void refuse(FontLibrary& lib, const std::string& file, const std::string& problem) {
  if (lib.warning == nullptr || !lib.refused.insert(file).second) return;
  lib.warning(lib.context, "The font file '" + file + "' cannot be used (" + problem +
                               "); its characters are drawn with other fonts.");
}

// Loads a face once, read whole and checked; returns its number, or -1
// when it is damaged or cannot be embedded.
int loadfont(FontLibrary& lib, const std::string& file, int index) {
  const auto key = std::make_pair(file, index);
  const auto known = lib.byfile.find(key);
  if (known != lib.byfile.end()) return known->second;
  lib.byfile[key] = -1;
  errno = 0;
  std::string problem;
  hb_blob_t* blob = readfontfile(file, problem);
  if (blob == nullptr) {
    if (!problem.empty()) refuse(lib, file, problem);
    return -1;
  }
  LoadedFont loaded;
  loaded.file = file;
  loaded.index = index;
  loaded.face = hb_face_create(blob, static_cast<unsigned int>(index));
  hb_blob_destroy(blob);
  // The empty face stands for one that could not be made.
  if (loaded.face == hb_face_get_empty()) outofmemory();
  loaded.font = hb_font_create(loaded.face);
  if (loaded.font == hb_font_get_empty()) {
    hb_face_destroy(loaded.face);
    outofmemory();
  }
  loaded.upem = std::max(1U, hb_face_get_upem(loaded.face));
  const bool usable = hb_face_get_glyph_count(loaded.face) > 0 && embeddable(loaded.face);
  if (usable) problem = checkface(loaded);
  if (usable && problem.empty()) loaded.facts = factsof(loaded);
  // Any allocation that failed on the way may have left a table unread.
  if (errno == ENOMEM || !usable || !problem.empty()) {
    hb_font_destroy(loaded.font);
    hb_face_destroy(loaded.face);
    failedallocation();
    if (!problem.empty()) refuse(lib, file, problem);
    return -1;
  }
  const int number = static_cast<int>(lib.fonts.size());
  try {
    lib.fonts.push_back(loaded);
  } catch (const std::bad_alloc&) {
    hb_font_destroy(loaded.font);
    hb_face_destroy(loaded.face);
    throw;
  }
  lib.byfile[key] = number;
  return number;
}

std::string fcstring(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(value);
}

bool truetype(FcPattern* pattern) { return fcstring(pattern, FC_FONTFORMAT) == "TrueType"; }

// The file and face of the regular face of a family, when it is installed
// under that name.
bool matchfamily(FcConfig* config, const char* family, std::string& file, int& index) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) outofmemory();
  const bool built =
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family)) &&
      FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR) &&
      FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN) &&
      FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL) &&
      FcConfigSubstitute(config, pattern, FcMatchPattern);
  if (!built) {
    FcPatternDestroy(pattern);
    outofmemory();
  }
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  // No fonts at all is no match; a failure with a match found is memory.
  if (match == nullptr && result != FcResultNoMatch) outofmemory();
  if (match == nullptr) return false;
  // fontconfig always offers something: take it only under the asked name.
  bool named = false;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) named = true;
  }
  index = 0;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  file = fcstring(match, FC_FILE);
  const bool found = named && truetype(match) && !file.empty();
  FcPatternDestroy(match);
  return found;
}

// The regular face of a family, loaded, when it is installed under that
// name; asked of fontconfig once.
int findfamily(FontLibrary& lib, const char* family) {
  const auto known = lib.byfamily.find(family);
  if (known != lib.byfamily.end()) return known->second;
  std::string file;
  int index = 0;
  const int number = matchfamily(lib.config, family, file, index) ? loadfont(lib, file, index) : -1;
  lib.byfamily.emplace(family, number);
  return number;
}

// The chain's face `i`, found and loaded with the first character that
// reaches it.
int chainfont(FontLibrary& lib, size_t i) {
  ChainFace& face = lib.chain[i];
  if (face.number == -2) {
    std::string file;
    int index = 0;
    face.number =
        matchfamily(lib.config, face.family, file, index) ? loadfont(lib, file, index) : -1;
  }
  return face.number;
}

GlyphChoice choice(const FontLibrary& lib, int number, uint32_t glyph) {
  const LoadedFont& font = lib.fonts[static_cast<size_t>(number)];
  const hb_position_t advance = hb_font_get_glyph_h_advance(font.font, glyph);
  GlyphChoice result;
  result.font = number;
  result.glyph = glyph;
  result.advance = static_cast<int32_t>(std::lround(advance * 1000.0 / font.upem));
  return result;
}

int fallbackfor(FontLibrary& lib, uint32_t cp) {
  const auto known = lib.fallbackfont.find(cp);
  if (known != lib.fallbackfont.end()) return known->second;
  if (!lib.fallbackread) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr || !FcConfigSubstitute(lib.config, pattern, FcMatchPattern)) {
      FcPatternDestroy(pattern);
      outofmemory();
    }
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    lib.fallback = FcFontSort(lib.config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (lib.fallback == nullptr && result != FcResultNoMatch) outofmemory();
    lib.fallbackread = true;
  }
  int found = -1;
  for (int i = 0; lib.fallback != nullptr && i < lib.fallback->nfont && found < 0; ++i) {
    FcPattern* candidate = lib.fallback->fonts[i];
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch ||
        FcCharSetHasChar(charset, cp) == FcFalse || !truetype(candidate)) {
      continue;
    }
    int index = 0;
    FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
    const int number = loadfont(lib, fcstring(candidate, FC_FILE), index);
    if (number >= 0 && glyphof(lib.fonts[static_cast<size_t>(number)], cp) != 0) found = number;
  }
  lib.fallbackfont[cp] = found;
  return found;
}

}  // namespace

void closefonts(FontLibrary* lib) {
  if (lib == nullptr) return;
  for (LoadedFont& font : lib->fonts) {
    hb_font_destroy(font.font);
    hb_face_destroy(font.face);
    hb_font_destroy(font.unpositioned);
    hb_set_destroy(font.attaching);
  }
  if (lib->fallback != nullptr) FcFontSetDestroy(lib->fallback);
  hb_buffer_destroy(lib->buffer);
  delete lib;  // NOLINT(cppcoreguidelines-owning-memory): made by openfonts
}

namespace {

// The bytes of fontconfig's caches for `config`, in every cache folder.
size_t cachebytes(FcConfig* config) {
  size_t total = 0;
  FcStrList* folders = FcConfigGetCacheDirs(config);
  if (folders == nullptr) outofmemory();
  for (FcChar8* folder = nullptr; (folder = FcStrListNext(folders)) != nullptr;) {
    std::string path = reinterpret_cast<const char*>(folder);
    if (path.compare(0, 2, "~/") == 0 && std::getenv("HOME") != nullptr) {
      path = std::getenv("HOME") + path.substr(1);
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) continue;
    for (const dirent* entry = nullptr; (entry = readdir(dir)) != nullptr;) {
      struct stat info {};
      if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
        total += static_cast<size_t>(info.st_size);
      }
    }
    closedir(dir);
  }
  FcStrListDone(folders);
  return total;
}

// Whether `bytes` of address space are free at the moment.
bool room(size_t bytes) {
  void* probe = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  munmap(probe, bytes);
  return true;
}

// The module's own fontconfig configuration with its fonts: the window
// program's toolkit has one of its own.
// fontconfig does not survive every allocation failing: reading its
// configuration it may crash, and when it cannot map its caches it reads
// every font folder instead, where it may crash too or keep fewer fonts
// without a word (and write the caches it made). So each step first makes
// sure there is room for it, with some to spare (the caches twice over),
// and fails for lack of memory otherwise.
FcConfig* startfontconfig() {
  constexpr size_t kSpare = size_t{8} << 20;
  if (!room(kSpare)) outofmemory();
  // A missing or broken configuration still gives one with the default
  // folders: only memory running out gives none.
  FcConfig* config = FcInitLoadConfig();
  if (config == nullptr) outofmemory();
  if (!room(2 * cachebytes(config) + kSpare) || !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    outofmemory();
  }
  return config;
}

// The configuration, made once per process and kept, by the first
// conversion that opens fonts while any other waits; when memory runs out
// on the way, the next one tries again. It is neither changed nor
// destroyed after: the conversions on every thread match and sort fonts
// with it at once, which fontconfig allows since 2.10.91 (the calls its
// manual marks not MT-safe hand out the configuration's own sets, which
// could go with a configuration replaced meanwhile; this one never is).
FcConfig* fontconfig() {
  static FcConfig* const config = startfontconfig();
  return config;
}

}  // namespace

FontLibrary* openfonts(FontFamily family, FontWarning warning, void* context) {
  FcConfig* config = fontconfig();
  std::unique_ptr<FontLibrary, void (*)(FontLibrary*)> lib(new FontLibrary, closefonts);
  lib->config = config;
  lib->family = family;
  lib->warning = warning;
  lib->context = context;
  // A fixed chain, so the same text gives the same document: the face that
  // matches the standard font's metrics, then wider coverage, then Chinese
  // and Japanese, Korean (Droid Sans Fallback has almost no Hangul), then
  // symbols and emoji. Each face is found and read with the first character
  // that needs it.
  std::vector<const char*> names;
  switch (family) {
    case FontFamily::serif: names = {"Liberation Serif", "DejaVu Sans"}; break;
    case FontFamily::sans: names = {"Liberation Sans", "DejaVu Sans"}; break;
    case FontFamily::mono: names = {"Liberation Mono", "DejaVu Sans Mono", "DejaVu Sans"}; break;
  }
  names.push_back("Droid Sans Fallback");
  names.push_back("NanumGothic");
  names.push_back("Symbola");
  for (const char* name : names) {
    ChainFace face;
    face.family = name;
    face.dejavu = std::strcmp(name, "DejaVu Sans") == 0;
    lib->chain.push_back(face);
  }
  // The first face of the chain that reads whole; without one, no fonts.
  for (size_t i = 0; i < lib->chain.size(); ++i) {
    if (chainfont(*lib, i) >= 0) return lib.release();
  }
  return nullptr;
}

namespace {

// The faces made for a script, in the style of each family: a serif face
// for Times-Roman, a sans face for Arial, and for Courier a monospaced face
// that has the whole script (otherwise the sans face). Null where no such
// face is made; then the chain and fontconfig's fallback draw the script,
// as they do Latin, Greek and Cyrillic (the chain's first face matches the
// standard font's widths) and Chinese, Japanese and Korean.
struct ScriptFaces {
  hb_script_t script;
  const char* serif;
  const char* sans;
  const char* mono;
};

constexpr ScriptFaces kScriptFaces[] = {
    {HB_SCRIPT_ARMENIAN, "Noto Serif Armenian", "Noto Sans Armenian", "DejaVu Sans Mono"},
    {HB_SCRIPT_GEORGIAN, "Noto Serif Georgian", "Noto Sans Georgian", "DejaVu Sans Mono"},
    {HB_SCRIPT_HEBREW, "Noto Serif Hebrew", "Noto Sans Hebrew", nullptr},
    {HB_SCRIPT_ARABIC, "Noto Naskh Arabic", "Noto Sans Arabic", nullptr},
    {HB_SCRIPT_SYRIAC, nullptr, "Noto Sans Syriac", nullptr},
    {HB_SCRIPT_THAANA, nullptr, "Noto Sans Thaana", nullptr},
    {HB_SCRIPT_NKO, nullptr, "Noto Sans NKo", nullptr},
    {HB_SCRIPT_SAMARITAN, nullptr, "Noto Sans Samaritan", nullptr},
    {HB_SCRIPT_MANDAIC, nullptr, "Noto Sans Mandaic", nullptr},
    {HB_SCRIPT_DEVANAGARI, "Noto Serif Devanagari", "Noto Sans Devanagari", nullptr},
    {HB_SCRIPT_BENGALI, "Noto Serif Bengali", "Noto Sans Bengali", nullptr},
    {HB_SCRIPT_GURMUKHI, "Noto Serif Gurmukhi", "Noto Sans Gurmukhi", nullptr},
    {HB_SCRIPT_GUJARATI, "Noto Serif Gujarati", "Noto Sans Gujarati", nullptr},
    {HB_SCRIPT_ORIYA, nullptr, "Noto Sans Oriya", nullptr},
    {HB_SCRIPT_TAMIL, "Noto Serif Tamil", "Noto Sans Tamil", nullptr},
    {HB_SCRIPT_TELUGU, "Noto Serif Telugu", "Noto Sans Telugu", nullptr},
    {HB_SCRIPT_KANNADA, "Noto Serif Kannada", "Noto Sans Kannada", nullptr},
    {HB_SCRIPT_MALAYALAM, "Noto Serif Malayalam", "Noto Sans Malayalam", nullptr},
    {HB_SCRIPT_SINHALA, "Noto Serif Sinhala", "Noto Sans Sinhala", nullptr},
    {HB_SCRIPT_THAI, "Noto Serif Thai", "Noto Sans Thai", nullptr},
    {HB_SCRIPT_LAO, "Noto Serif Lao", "Noto Sans Lao", nullptr},
    {HB_SCRIPT_TIBETAN, "Noto Serif Tibetan", nullptr, nullptr},
    {HB_SCRIPT_MYANMAR, "Noto Serif Myanmar", "Noto Sans Myanmar", nullptr},
    {HB_SCRIPT_KHMER, "Noto Serif Khmer", "Noto Sans Khmer", nullptr},
    {HB_SCRIPT_ETHIOPIC, "Noto Serif Ethiopic", "Noto Sans Ethiopic", nullptr},
    {HB_SCRIPT_CHEROKEE, nullptr, "Noto Sans Cherokee", nullptr},
    {HB_SCRIPT_CANADIAN_SYLLABICS, nullptr, "Noto Sans Canadian Aboriginal", nullptr},
    {HB_SCRIPT_MONGOLIAN, nullptr, "Noto Sans Mongolian", nullptr},
    {HB_SCRIPT_TIFINAGH, nullptr, "Noto Sans Tifinagh", nullptr},
    {HB_SCRIPT_YI, nullptr, "Noto Sans Yi", nullptr},
    {HB_SCRIPT_VAI, nullptr, "Noto Sans Vai", nullptr},
    {HB_SCRIPT_ADLAM, nullptr, "Noto Sans Adlam", nullptr},
    {HB_SCRIPT_OL_CHIKI, nullptr, "Noto Sans Ol Chiki", nullptr},
    {HB_SCRIPT_BALINESE, "Noto Serif Balinese", "Noto Sans Balinese", nullptr},
    {HB_SCRIPT_JAVANESE, nullptr, "Noto Sans Javanese", nullptr},
    {HB_SCRIPT_SUNDANESE, nullptr, "Noto Sans Sundanese", nullptr},
    {HB_SCRIPT_TAI_THAM, nullptr, "Noto Sans Tai Tham", nullptr},
    {HB_SCRIPT_NEW_TAI_LUE, nullptr, "Noto Sans New Tai Lue", nullptr},
    {HB_SCRIPT_MEETEI_MAYEK, nullptr, "Noto Sans Meetei Mayek", nullptr},
    {HB_SCRIPT_CHAKMA, nullptr, "Noto Sans Chakma", nullptr},
    {HB_SCRIPT_LISU, nullptr, "Noto Sans Lisu", nullptr},
    {HB_SCRIPT_NYIAKENG_PUACHUE_HMONG, "Noto Serif Hmong Nyiakeng", nullptr, nullptr},
};

// The face made for a character's script in the family's style, loaded
// with the first letter of that script, when installed. Each script's face
// comes before the chain: the chain's wide faces have the letters of many
// scripts, but in one style, and not always their marks' positions.
int scriptfont(FontLibrary& lib, uint32_t cp) {
  // Latin, Greek and Cyrillic stay with the chain.
  if (cp < 0x0530) return -1;
  const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), cp);
  const auto known = lib.byscript.find(script);
  if (known != lib.byscript.end()) return known->second;
  int number = -1;
  for (const ScriptFaces& faces : kScriptFaces) {
    if (faces.script != script) continue;
    const char* name = faces.sans;
    if (lib.family == FontFamily::serif) name = faces.serif;
    if (lib.family == FontFamily::mono && faces.mono != nullptr) {
      number = findfamily(lib, faces.mono);
      if (number >= 0 && glyphof(lib.fonts[static_cast<size_t>(number)], cp) == 0) number = -1;
    }
    if (number < 0 && name != nullptr) number = findfamily(lib, name);
  }
  lib.byscript[script] = number;
  return number;
}

}  // namespace

GlyphChoice findglyph(FontLibrary* lib, uint32_t cp, int preferred) {
  if (preferred < 0) preferred = scriptfont(*lib, cp);
  if (preferred >= 0 && static_cast<size_t>(preferred) < lib->fonts.size()) {
    const uint32_t glyph = glyphof(lib->fonts[static_cast<size_t>(preferred)], cp);
    if (glyph != 0) return choice(*lib, preferred, glyph);
  }
  for (size_t i = 0; i < lib->chain.size(); ++i) {
    const int number = chainfont(*lib, i);
    if (number < 0) continue;
    const uint32_t glyph = glyphof(lib->fonts[static_cast<size_t>(number)], cp);
    if (glyph != 0) return choice(*lib, number, glyph);
  }
  const int fallback = fallbackfor(*lib, cp);
  if (fallback >= 0)
    return choice(*lib, fallback, glyphof(lib->fonts[static_cast<size_t>(fallback)], cp));
  return {};
}

GlyphChoice missingglyph(FontLibrary* lib) {
  int number = -1;
  for (size_t i = 0; i < lib->chain.size() && number < 0; ++i) {
    if (lib->chain[i].dejavu) number = chainfont(*lib, i);
  }
  for (size_t i = 0; i < lib->chain.size() && number < 0; ++i) number = chainfont(*lib, i);
  return choice(*lib, number, 0);
}

namespace {

// Faces of each family's style whose mark positioning sets the diacritics
// of Latin, Greek and Cyrillic letters on every letter they have.
std::vector<const char*> markfaces(FontFamily family) {
  switch (family) {
    case FontFamily::serif: return {"Noto Serif", "DejaVu Serif"};
    case FontFamily::sans: return {"Noto Sans", "DejaVu Sans"};
    case FontFamily::mono: return {"Noto Sans Mono", "DejaVu Sans Mono"};
  }
  return {};
}

}  // namespace

int clusterfont(FontLibrary* lib, int number, const uint32_t* text, size_t count) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size() || count < 2) return number;
  std::u32string key(1 + count, U'\0');
  key[0] = static_cast<char32_t>(number);
  std::copy(text, text + count, key.begin() + 1);
  const auto known = lib->clusterfonts.find(key);
  if (known != lib->clusterfonts.end()) return known->second;
  int chosen = number;
  if (!placesmarks(*lib, number, text, count)) {
    for (const char* name : markfaces(lib->family)) {
      const int face = findfamily(*lib, name);
      if (face >= 0 && face != number && placesmarks(*lib, face, text, count)) {
        chosen = face;
        break;
      }
    }
  }
  lib->clusterfonts.emplace(key, chosen);
  return chosen;
}
