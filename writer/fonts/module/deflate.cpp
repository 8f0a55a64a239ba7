#include <zlib.h>

#include "fonts/module/font_library.h"

// A zlib compressor, reset for each stream: making one for every page
// costs more than compressing the page.
struct Compressor {
  z_stream stream{};
  bool ready = false;
  Compressor() {
    // The fastest level: page text compresses well at any level, and the
    // writer's speed matters more than the last few per cent.
    const int result = deflateInit(&stream, Z_BEST_SPEED);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    ready = result == Z_OK;
  }
  ~Compressor() {
    if (ready) deflateEnd(&stream);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

void CompressorDeleter::operator()(Compressor* compressor) const { delete compressor; }

bool deflatebytes(FontLibrary* lib, std::string_view in, std::string& out) {
  if (lib->compressor == nullptr) lib->compressor.reset(new Compressor());
  Compressor& compressor = *lib->compressor;
  z_stream& stream = compressor.stream;
  if (!compressor.ready || deflateReset(&stream) != Z_OK) return false;
  const size_t start = out.size();
  out.resize(start + deflateBound(&stream, static_cast<uLong>(in.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[start]);
  stream.avail_out = static_cast<uInt>(out.size() - start);
  const int result = deflate(&stream, Z_FINISH);
  out.resize(start + stream.total_out);
  return result == Z_STREAM_END;
}
