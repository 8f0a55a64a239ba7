#include <libdeflate.h>

#include "fonts/module/font_library.h"

// A libdeflate compressor, made once per conversion: it compresses each
// page whole, from one buffer into another, several times faster than a
// streaming compressor at the same size.
struct Compressor {
  libdeflate_compressor* compressor = nullptr;
  Compressor() {
    // The fastest level: pages come out a few per cent smaller than with
    // zlib's fastest level, at a twentieth of its time.
    compressor = libdeflate_alloc_compressor(kLevel);
    if (compressor == nullptr) throw std::bad_alloc();
  }
  ~Compressor() { libdeflate_free_compressor(compressor); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  static constexpr int kLevel = 1;
};

void CompressorDeleter::operator()(Compressor* compressor) const { delete compressor; }

bool deflatebytes(FontLibrary* lib, std::string_view in, std::string& out) {
  if (lib->compressor == nullptr) lib->compressor.reset(new Compressor());
  libdeflate_compressor* compressor = lib->compressor->compressor;
  const size_t start = out.size();
  out.resize(start + libdeflate_zlib_compress_bound(compressor, in.size()));
  const size_t written =
      libdeflate_zlib_compress(compressor, in.data(), in.size(), &out[start], out.size() - start);
  out.resize(start + written);
  return written != 0;
}
