// Glyphs added to a subset for shaped clusters: each one a composite of the
// cluster's glyphs where the shaper set them, so that a reader maps the
// cluster through one CID, as it does a ligature, and copies its characters
// in order whatever the shaper made of them.
#include <harfbuzz/hb.h>

#include <algorithm>
#include <cmath>

#include "fonts/module/font_library.h"

namespace {

void put16(std::string& out, uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

void set16(std::string& data, size_t at, uint32_t value) {
  data[at] = static_cast<char>((value >> 8) & 0xFF);
  data[at + 1] = static_cast<char>(value & 0xFF);
}

std::string tablebytes(hb_face_t* face, hb_tag_t name) {
  hb_blob_t* blob = hb_face_reference_table(face, name);
  unsigned int length = 0;
  const char* bytes = hb_blob_get_data(blob, &length);
  std::string data(bytes == nullptr ? "" : std::string(bytes, length));
  hb_blob_destroy(blob);
  return data;
}

int16_t fontunits(int32_t thousandths, unsigned int upem) {
  const double units = std::round(thousandths * static_cast<double>(upem) / 1000.0);
  return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
}

// The outlines of a face as the composites need them: where each glyph's
// data starts and ends, and its bounding box.
struct Outlines {
  std::string glyf;
  std::vector<uint32_t> offsets;  // numGlyphs + 1
  uint16_t count = 0;
};

bool readoutlines(hb_face_t* face, const std::string& head, const std::string& maxp,
                  Outlines& outlines) {
  outlines.glyf = tablebytes(face, tag("glyf"));
  const std::string loca = tablebytes(face, tag("loca"));
  if (head.size() < 54 || maxp.size() < 6 || outlines.glyf.empty()) return false;
  outlines.count = read16(maxp.data() + 4);
  const bool longoffsets = reads16(head.data() + 50) != 0;
  const size_t entry = longoffsets ? 4 : 2;
  if (loca.size() < entry * (outlines.count + size_t{1})) return false;
  outlines.offsets.resize(outlines.count + size_t{1});
  for (size_t i = 0; i <= outlines.count; ++i) {
    const char* at = loca.data() + entry * i;
    outlines.offsets[i] = longoffsets ? read32(at) : 2U * read16(at);
    if (outlines.offsets[i] > outlines.glyf.size()) return false;
  }
  return true;
}

// One composite glyph: its header (the union of its parts' boxes) and a
// component for each part, at its offset in font units.
std::string compositeglyph(const Outlines& outlines, const std::vector<ClusterPart>& parts,
                           unsigned int upem, int16_t& xmin) {
  int32_t box[4] = {32767, 32767, -32768, -32768};
  std::string components;
  for (size_t i = 0; i < parts.size(); ++i) {
    const ClusterPart& part = parts[i];
    const int16_t x = fontunits(part.x, upem);
    const int16_t y = fontunits(part.y, upem);
    if (part.glyph < outlines.count) {
      const uint32_t start = outlines.offsets[part.glyph];
      if (outlines.offsets[part.glyph + 1] >= start + 10) {
        const char* header = outlines.glyf.data() + start;
        box[0] = std::min<int32_t>(box[0], reads16(header + 2) + x);
        box[1] = std::min<int32_t>(box[1], reads16(header + 4) + y);
        box[2] = std::max<int32_t>(box[2], reads16(header + 6) + x);
        box[3] = std::max<int32_t>(box[3], reads16(header + 8) + y);
      }
    }
    // Words for the offsets, which are x and y; more components follow
    // all but the last.
    uint32_t flags = 0x0001 | 0x0002;
    if (i + 1 < parts.size()) flags |= 0x0020;
    put16(components, flags);
    put16(components, part.glyph < outlines.count ? part.glyph : 0);
    put16(components, static_cast<uint16_t>(x));
    put16(components, static_cast<uint16_t>(y));
  }
  if (box[0] > box[2]) std::fill(box, box + 4, 0);
  std::string glyph;
  put16(glyph, 0xFFFF);  // a composite: no contours of its own
  for (const int32_t edge : box) {
    put16(glyph, static_cast<uint16_t>(std::clamp<int32_t>(edge, -32768, 32767)));
  }
  glyph += components;
  xmin = static_cast<int16_t>(box[0]);
  return glyph;
}

hb_blob_t* makeblob(const std::string& data) {
  return hb_blob_create(data.data(), static_cast<unsigned int>(data.size()),
                        HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
}

}  // namespace

bool addclusterglyphs(FontLibrary* lib, int number, const std::vector<ClusterShape>& clusters,
                      std::string& data, uint32_t& firstglyph) {
  if (number < 0 || static_cast<size_t>(number) >= lib->fonts.size()) return false;
  const unsigned int upem = lib->fonts[static_cast<size_t>(number)].upem;
  hb_blob_t* blob = makeblob(data);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  std::string head = tablebytes(face, tag("head"));
  std::string maxp = tablebytes(face, tag("maxp"));
  std::string hhea = tablebytes(face, tag("hhea"));
  const std::string hmtx = tablebytes(face, tag("hmtx"));
  Outlines outlines;
  if (!readoutlines(face, head, maxp, outlines) || hhea.size() < 36 ||
      outlines.count + clusters.size() > 0xFFFF) {
    hb_face_destroy(face);
    return false;
  }
  // Every glyph gets its own metrics, so that the new ones follow.
  const uint16_t metrics = std::min(read16(hhea.data() + 34), outlines.count);
  std::string newhmtx;
  uint16_t advance = 0;
  for (uint16_t g = 0; g < outlines.count; ++g) {
    int16_t bearing = 0;
    if (g < metrics && hmtx.size() >= 4U * g + 4) {
      advance = read16(hmtx.data() + size_t{4} * g);
      bearing = reads16(hmtx.data() + size_t{4} * g + 2);
    } else {
      const size_t at = 4U * metrics + 2U * (g - metrics);
      if (hmtx.size() >= at + 2) bearing = reads16(hmtx.data() + at);
    }
    put16(newhmtx, advance);
    put16(newhmtx, static_cast<uint16_t>(bearing));
  }
  // The new glyphs follow the last one with no padding, which would make
  // an empty last glyph one of a few bytes: a composite's data is of an
  // even length, as the offsets want.
  std::string glyf = outlines.glyf.substr(0, outlines.offsets[outlines.count]);
  std::string loca;
  for (uint16_t g = 0; g <= outlines.count; ++g) put32(loca, outlines.offsets[g]);
  uint16_t widest = read16(hhea.data() + 10);
  uint32_t mostparts = 0;
  for (const ClusterShape& cluster : clusters) {
    int16_t xmin = 0;
    glyf += compositeglyph(outlines, cluster.parts, upem, xmin);
    put32(loca, static_cast<uint32_t>(glyf.size()));
    const auto width =
        static_cast<uint16_t>(std::max<int16_t>(0, fontunits(cluster.advance, upem)));
    widest = std::max(widest, width);
    put16(newhmtx, width);
    put16(newhmtx, static_cast<uint16_t>(xmin));
    mostparts = std::max(mostparts, static_cast<uint32_t>(cluster.parts.size()));
  }
  const auto total = static_cast<uint16_t>(outlines.count + clusters.size());
  set16(head, 50, 1);  // long offsets in loca
  set16(hhea, 10, widest);
  set16(hhea, 34, total);
  set16(maxp, 4, total);
  // A cluster's parts may themselves be composites: one level more.
  if (maxp.size() >= 32) {
    set16(maxp, 28, std::max<uint32_t>(read16(maxp.data() + 28), mostparts));
    set16(maxp, 30, read16(maxp.data() + 30) + 1U);
  }
  hb_face_t* builder = hb_face_builder_create();
  unsigned int tagcount = 64;
  hb_tag_t tags[64];
  hb_face_get_table_tags(face, 0, &tagcount, tags);
  bool built = true;
  for (unsigned int i = 0; i < tagcount; ++i) {
    const hb_tag_t name = tags[i];
    const std::string* replaced = name == tag("glyf")   ? &glyf
                                  : name == tag("loca") ? &loca
                                  : name == tag("hmtx") ? &newhmtx
                                  : name == tag("hhea") ? &hhea
                                  : name == tag("maxp") ? &maxp
                                  : name == tag("head") ? &head
                                                        : nullptr;
    hb_blob_t* table =
        replaced != nullptr ? makeblob(*replaced) : hb_face_reference_table(face, name);
    built = hb_face_builder_add_table(builder, name, table) && built;
    hb_blob_destroy(table);
  }
  hb_blob_t* result = hb_face_reference_blob(builder);
  unsigned int length = 0;
  const char* bytes = hb_blob_get_data(result, &length);
  built = built && length > 0;
  if (built) data.assign(bytes, length);
  hb_blob_destroy(result);
  hb_face_destroy(builder);
  hb_face_destroy(face);
  firstglyph = outlines.count;
  if (!built) failedallocation();
  return built;
}
