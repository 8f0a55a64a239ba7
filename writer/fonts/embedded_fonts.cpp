/*
 * Caches what the font services answer about characters and glyphs, and numbers the glyphs a
 * document uses in each font. A character is looked up in the library, the library font gets an
 * index in the document, and a glyph with its text then gets a CID in that font. The three CID
 * functions append to the same parallel lists of glyphs, texts and widths, so the entry of CID n
 * is at index n - 1.
 */
#include "fonts/embedded_fonts.h"

#include <algorithm>

void closeembeddedfonts(EmbeddedFonts& fonts) {
  // A page still being compressed uses the library.
  stopcompression(fonts.compression);
  fonts.compression.page = 0;
  if (fonts.library != nullptr) fonts.services->closefonts(fonts.library);
  fonts.library = nullptr;
  fonts.opened = false;
  fonts.fonts.clear();
  fonts.used.clear();
  fonts.joining.clear();
  // The swap frees the memory of the table, which clear would keep.
  std::vector<CharacterInfo>().swap(fonts.bmp);
  fonts.astral.clear();
  fonts.infont.clear();
  fonts.extents.clear();
  fonts.missing = 0;
  fonts.replaced = 0;
  fonts.resourcesobj = 0;
}

PageCompression::~PageCompression() { stopcompression(*this); }

void stopcompression(PageCompression& c) {
  // Makes a second call harmless, as when the destructor runs after the fonts were closed.
  if (!c.worker.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(c.lock);
    c.stop = true;
  }
  c.wake.notify_all();
  // Joined with the lock released, since the worker may need it to finish.
  c.worker.join();
  c.stop = false;
  c.queued = false;
}

CharacterInfo& knowncharacter(EmbeddedFonts& f, uint32_t cp) {
  if (cp < 0x10000) {
    if (f.bmp.empty()) f.bmp.resize(0x10000);
    return f.bmp[cp];
  }
  return f.astral[cp];
}

uint16_t widthof(const GlyphChoice& glyph) {
  // Without the clamp an advance of 70000 would wrap to 4464.
  return static_cast<uint16_t>(std::clamp(glyph.advance, 0, 0xFFFF));
}

// Fonts are stored as the library number plus one, so that 0 means not asked yet: library font 0
// is stored as 1.
const CharacterInfo& characterinfo(EmbeddedFonts& f, uint32_t cp) {
  CharacterInfo& info = knowncharacter(f, cp);
  if (info.font != 0) return info;
  GlyphChoice glyph = f.services->findglyph(f.library, cp, -1);
  info.missing = glyph.font < 0;
  if (info.missing) glyph = f.services->missingglyph(f.library);
  info.font = static_cast<uint16_t>(glyph.font + 1);
  info.glyph = glyph.glyph;
  info.width = widthof(glyph);
  info.mark = f.services->ismark(cp);
  info.script = f.services->scriptof(cp);
  return info;
}

// Changes cp only when the font has one of the two hyphens.
GlyphChoice hyphenin(EmbeddedFonts& f, uint16_t font, uint32_t& cp) {
  for (const uint32_t hyphen : {0x2010U, 0x2DU}) {
    if (hasglyph(f, font, hyphen)) {
      cp = hyphen;
      return f.services->findglyph(f.library, hyphen, font - 1);
    }
  }
  return {};
}

bool hasglyph(EmbeddedFonts& f, uint16_t font, uint32_t cp) {
  const uint64_t key = (static_cast<uint64_t>(font) << 32) | cp;
  const auto known = f.infont.find(key);
  if (known != f.infont.end()) return known->second;
  // The services may answer with another font, so the result has to be compared.
  const bool has = f.services->findglyph(f.library, cp, font - 1).font == font - 1;
  f.infont.emplace(key, has);
  return has;
}

// The font is one-based here and must not be 0.
GlyphExtent askglyphextent(EmbeddedFonts& f, uint16_t font, uint32_t glyph) {
  constexpr int16_t kUnknown = kUnknownExtent;
  if (f.extents.size() < font) f.extents.resize(font);
  std::vector<GlyphExtent>& known = f.extents[font - 1U];
  // At least doubles the list, so that rising glyph numbers don't resize it each time: glyph 100
  // in a list of 100 makes it 200.
  if (known.size() <= glyph)
    known.resize(std::max<size_t>(glyph + 1, 2 * known.size()), {0, kUnknown});
  GlyphExtent& extent = known[glyph];
  if (extent.bottom == kUnknown) {
    extent = f.services->glyphextent(f.library, font - 1, glyph);
    // A real extent equal to the marker is moved by one, or it would be asked for again each time.
    if (extent.bottom == kUnknown) extent.bottom += 1;
  }
  return extent;
}

// Document indexes follow first use: if library font 5 comes first, used grows to 6 entries and
// used[5] becomes 0.
size_t documentfont(EmbeddedFonts& f, int libraryfont) {
  const auto index = static_cast<size_t>(libraryfont);
  if (f.used.size() <= index) f.used.resize(index + 1, -1);
  if (f.used[index] < 0) {
    f.used[index] = static_cast<int>(f.fonts.size());
    f.fonts.emplace_back();
    f.fonts.back().font = libraryfont;
  }
  return static_cast<size_t>(f.used[index]);
}

// The code point is part of the key, so one glyph standing for two characters gets two CIDs, each
// with its own text.
uint16_t cidfor(EmbeddedFont& font, uint32_t glyph, uint16_t width, uint32_t cp) {
  const uint64_t key = (static_cast<uint64_t>(glyph) << 32) | cp;
  constexpr int kRecentBits = 12;
  if (font.recentcids.empty()) font.recentcids.resize(size_t{1} << kRecentBits);
  // The top 12 bits of the product pick one of 4096 slots. Keys that collide overwrite each other,
  // which costs only a search in the map.
  auto& recent = font.recentcids[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentBits)];
  // CIDs start at 1: an empty slot matches no key.
  if (recent.first == key && recent.second != 0) return recent.second;
  const auto known = font.cids.find(key);
  if (known != font.cids.end()) {
    recent = {key, known->second};
    return known->second;
  }
  if (font.glyphs.size() >= 0xFFFF) {
    // Every CID is taken: the glyph is drawn, its text is the first one's.
    const auto first = font.firstcid.find(glyph);
    return first != font.firstcid.end() ? first->second : 1;
  }
  font.glyphs.push_back(glyph);
  font.texts.emplace_back(1, static_cast<char32_t>(cp));
  font.widths.push_back(width);
  const auto cid = static_cast<uint16_t>(font.glyphs.size());
  font.cids.emplace(key, cid);
  // Does nothing if the glyph already has an entry, so the first CID stays.
  font.firstcid.emplace(glyph, cid);
  return cid;
}

// Puts the glyph and width in front of the caller's text and leaves them there, so text is no
// longer plain text afterwards.
uint16_t cidfortext(EmbeddedFont& font, uint32_t glyph, uint16_t width, std::u32string& text) {
  std::u32string& key = text;
  key.insert(key.begin(), {static_cast<char32_t>(glyph), static_cast<char32_t>(width)});
  const auto known = font.shapedcids.find(key);
  if (known != font.shapedcids.end()) return known->second;
  if (font.glyphs.size() >= 0xFFFF) {
    // Every CID is taken: the glyph is drawn, its text is the first one's.
    const auto any = font.firstcid.find(glyph);
    return any != font.firstcid.end() ? any->second : 1;
  }
  font.glyphs.push_back(glyph);
  font.texts.emplace_back(key.begin() + 2, key.end());
  font.widths.push_back(width);
  const auto cid = static_cast<uint16_t>(font.glyphs.size());
  font.shapedcids.emplace(key, cid);
  font.firstcid.emplace(glyph, cid);
  return cid;
}

namespace {

void clusterkey(const ClusterShape& shape, const std::u32string& text, std::u32string& key) {
  key.clear();
  // The count shows where the parts end and the text begins: with 2 parts, the text starts after 8
  // units.
  key += static_cast<char32_t>(shape.parts.size());
  key += static_cast<char32_t>(shape.advance);
  for (const ClusterPart& part : shape.parts) {
    key += static_cast<char32_t>(part.glyph);
    key += static_cast<char32_t>(part.x);
    key += static_cast<char32_t>(part.y);
  }
  key += text;
}

}  // namespace

// Adds nothing to the font. Pending clusters count towards both limits: with most at 100, 98
// clusters and 2 pending, a new one is refused but a known one still passes.
bool mayaddcluster(EmbeddedFont& font, const ClusterShape& shape, const std::u32string& text,
                   std::u32string& key, size_t most, size_t pending, bool& known) {
  clusterkey(shape, text, key);
  known = font.clustercids.contains(key);
  return known || (font.clusters.size() + pending < most && font.glyphs.size() + pending < 0xFFFF);
}

// Returns 0, which is no CID, when a new cluster has no room.
uint16_t cidforcluster(EmbeddedFont& font, const ClusterShape& shape, const std::u32string& text,
                       std::u32string& key, size_t most) {
  clusterkey(shape, text, key);
  const auto known = font.clustercids.find(key);
  if (known != font.clustercids.end()) return known->second;
  if (font.clusters.size() >= most || font.glyphs.size() >= 0xFFFF) return 0;
  // Must come before the shape is added, because the number is the index the shape will get.
  font.glyphs.push_back(kClusterGlyph + static_cast<uint32_t>(font.clusters.size()));
  font.clusters.push_back(shape);
  font.texts.push_back(text);
  font.widths.push_back(static_cast<int32_t>(std::clamp(shape.advance, 0, 0xFFFF)));
  const auto cid = static_cast<uint16_t>(font.glyphs.size());
  font.clustercids.emplace(key, cid);
  return cid;
}
