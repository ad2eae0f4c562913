/*
 * Encodes RGBA rows as a PNG with a single IDAT chunk, using libdeflate or, where built in, ISA-L.
 * Both public encode calls lead to encode(), which filters rows with Up, compresses them behind a
 * gap left for the headers, and fills in the lengths and checksums last. With libdeflate the whole
 * picture is filtered before one compression call; with ISA-L filtering and compression alternate
 * chunk by chunk. Buffers and compressors stay in State for the next picture, so the returned span
 * points into the writer and holds until its next encode or its end.
 */
#include "imaging/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#ifdef TESVO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace tesvo::imaging {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kFilterUp = 2;
// Bytes of filtered rows handed to the compressor at a time: large enough for its block
// decisions, small enough to stay in the cache.
constexpr std::size_t kChunkBytes = 256 * 1024;
// The IHDR chunk's 25 bytes are 4 of length, 4 of type, 13 of data and 4 of CRC.
constexpr std::size_t kHeaderBytes = 8 + 25 + 8;  // signature, IHDR chunk, IDAT length and type
constexpr std::size_t kTrailerBytes = 4 + 12;     // IDAT CRC, IEND chunk

// PNG stores integers with the high byte first: 300 becomes 00 00 01 2C.
void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Grows without zero-filling: untouched capacity costs no resident memory.
class ByteBuffer {
 public:
  ~ByteBuffer() { std::free(data_); }
  // Existing contents survive growth, which encode() needs when it grows the output midway. The
  // block may move, so pointers from data() must be fetched again. On failure the old block and
  // capacity are kept.
  bool reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, capacity));
    if (!grown) return false;
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  std::uint8_t* data() { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace

bool deflate_engine_available(DeflateEngine engine) {
#ifdef TESVO_HAVE_ISAL
  if (engine == DeflateEngine::Isal) return true;
#endif
  return engine == DeflateEngine::Libdeflate;
}

DeflateEngine fastest_deflate_engine() {
  return deflate_engine_available(DeflateEngine::Isal) ? DeflateEngine::Isal : DeflateEngine::Libdeflate;
}

struct PngWriter::State {
  DeflateEngine engine;
  ByteBuffer out;       // the whole PNG file
  ByteBuffer filtered;  // filtered rows: one chunk (ISA-L) or the whole picture (libdeflate)
  libdeflate_compressor* libdeflate = nullptr;
  StopCheck stop;
#ifdef TESVO_HAVE_ISAL
  std::unique_ptr<isal_zstream> isal;
  std::unique_ptr<std::uint8_t[]> isal_level_buffer;
#endif
  ~State() {
    if (libdeflate) libdeflate_free_compressor(libdeflate);
  }
};

PngWriter::PngWriter(DeflateEngine engine) : state_(std::make_unique<State>()) {
  // An engine that is not built in is replaced by libdeflate without an error, so encode() can
  // rely on the stored one.
  if (!deflate_engine_available(engine)) engine = DeflateEngine::Libdeflate;
  state_->engine = engine;
}

// Defined here because State must be a complete type where it is destroyed.
PngWriter::~PngWriter() = default;

void PngWriter::stop_when(StopCheck stop) { state_->stop = std::move(stop); }

Result<std::span<const std::uint8_t>> PngWriter::encode_rgba(const std::uint8_t* rgba, std::uint32_t width,
                                                             std::uint32_t height, std::size_t stride) {
  // A null `converted` means the caller's pixels are read and not written.
  return encode(rgba, nullptr, width, height, stride, PixelOrder::Rgba, AlphaRule::Keep);
}

Result<std::span<const std::uint8_t>> PngWriter::encode_converting(std::uint8_t* pixels, std::uint32_t width,
                                                                   std::uint32_t height, std::size_t stride,
                                                                   PixelOrder order, AlphaRule rule) {
  // Source and destination are the same memory, so the caller's pixels become RGBA as a side
  // effect. After a stop, the rows handled so far are converted and the rest are not.
  return encode(pixels, pixels, width, height, stride, order, rule);
}

Result<std::span<const std::uint8_t>> PngWriter::encode(const std::uint8_t* src, std::uint8_t* converted,
                                                        std::uint32_t width, std::uint32_t height, std::size_t stride,
                                                        PixelOrder order, AlphaRule rule) {
  constexpr std::uint32_t kMaxDimension = 0x7FFFFFFFu;
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
    return Failure{"Invalid image dimensions"};
  const std::size_t row_pixels_bytes = std::size_t{width} * 4;
  // A stride of 0 stands for rows without padding.
  if (stride == 0) stride = row_pixels_bytes;
  if (stride < row_pixels_bytes) return Failure{"Invalid image row stride"};
  // The extra byte holds the row's filter type. A 100 x 50 picture has 401 bytes per row and 20050
  // in all.
  const std::size_t row_bytes = row_pixels_bytes + 1;
  // The compressor takes at most 4 GiB per call; keep every handed-over block well below it.
  if (row_bytes > 0x7FFFFFFFu) return Failure{"Image too large to encode"};
  // Dividing first avoids the overflow being tested for, and the factor 2 leaves headroom for the
  // capacity sums below.
  if (std::size_t{height} > std::numeric_limits<std::size_t>::max() / 2 / row_bytes)
    return Failure{"Image too large to encode"};
  const std::size_t raw_bytes = row_bytes * height;

  State& s = *state_;
  const bool whole = s.engine == DeflateEngine::Libdeflate;
  // For ISA-L, a 1920-pixel row takes 7681 bytes, so 34 rows fit in a chunk. A row wider than a
  // chunk still goes through alone.
  const std::size_t rows_per_chunk = whole ? height : std::max<std::size_t>(1, kChunkBytes / row_bytes);
  if (!s.filtered.reserve(rows_per_chunk * row_bytes)) return Failure{"Out of memory"};

  // Screen content usually shrinks several times; start with a quarter and grow if needed.
  std::size_t capacity = kHeaderBytes + kTrailerBytes + raw_bytes / 4 + 4096;
  if (whole) {
    if (!s.libdeflate) s.libdeflate = libdeflate_alloc_compressor(1);
    if (!s.libdeflate) return Failure{"Out of memory"};
    // The bound covers the worst case, so the single call does not need to grow its output.
    capacity = kHeaderBytes + kTrailerBytes + libdeflate_zlib_compress_bound(s.libdeflate, raw_bytes);
  }
  if (!s.out.reserve(capacity)) return Failure{"Out of memory"};
  std::size_t used = kHeaderBytes;

  constexpr std::size_t kRowsBetweenStopChecks = 64;
  const auto stopped = [&s] { return s.stop && s.stop(); };
  // The rows filtered, or nothing once a stop is asked for.
  auto filter_rows = [&](std::size_t first, std::size_t count) -> std::optional<std::size_t> {
    std::uint8_t* dst = s.filtered.data();
    for (std::size_t y = first; y < first + count; ++y, dst += row_bytes) {
      // Counted from `first`, so each call asks at least once, even for a chunk shorter than 64
      // rows.
      if ((y - first) % kRowsBetweenStopChecks == 0 && stopped()) return std::nullopt;
      const std::uint8_t* row = src + y * stride;
      // The prior row is read after its own conversion, in RGBA.
      const std::uint8_t* prior = y == 0 ? nullptr : (converted ? converted : src) + (y - 1) * stride;
      dst[0] = kFilterUp;
      filter_row_up(row, converted ? converted + y * stride : nullptr, prior, dst + 1, width, order, rule);
    }
    return static_cast<std::size_t>(dst - s.filtered.data());
  };

  if (whole) {
    const auto n = filter_rows(0, height);
    if (!n) return Failure{kStoppedText};
    const std::size_t packed = libdeflate_zlib_compress(s.libdeflate, s.filtered.data(), *n, s.out.data() + used,
                                                        s.out.capacity() - used - kTrailerBytes);
    if (packed == 0) return Failure{"Deflate failed"};
    used += packed;
  } else {
#ifdef TESVO_HAVE_ISAL
    if (!s.isal) {
      s.isal = std::make_unique<isal_zstream>();
      s.isal_level_buffer = std::make_unique<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
    }
    isal_zstream& z = *s.isal;
    // The stream object is reused, so it is reset for each picture and its settings are applied
    // again after the reset.
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = s.isal_level_buffer.get();
    z.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    // PNG wants a zlib stream in IDAT, not bare deflate data.
    z.gzip_flag = IGZIP_ZLIB;
    z.flush = NO_FLUSH;
    for (std::size_t y = 0; y < height; y += rows_per_chunk) {
      const std::size_t count = std::min<std::size_t>(rows_per_chunk, height - y);
      const auto n = filter_rows(y, count);
      if (!n) return Failure{kStoppedText};
      z.next_in = s.filtered.data();
      z.avail_in = static_cast<std::uint32_t>(*n);
      z.end_of_stream = y + count == height ? 1 : 0;
      for (;;) {
        // Keeps at least 64 KiB of output room per call. The trailer's bytes are left out of the
        // room, so the CRC and IEND can be written later without another check.
        if (s.out.capacity() - used - kTrailerBytes < 64 * 1024 &&
            !s.out.reserve(s.out.capacity() + s.out.capacity() / 2 + 64 * 1024))
          return Failure{"Out of memory"};
        const std::size_t room = std::min<std::size_t>(s.out.capacity() - used - kTrailerBytes, 0x7FFFFFFFu);
        // Set again on each turn because reserve() may have moved the buffer.
        z.next_out = s.out.data() + used;
        z.avail_out = static_cast<std::uint32_t>(room);
        if (isal_deflate(&z) != COMP_OK) return Failure{"Deflate failed"};
        used += room - z.avail_out;
        // Before the last chunk, consumed input is enough, as pending output comes with later
        // calls. On the last one the input can run out while output is still held back, so the end
        // state decides.
        const bool finished = z.end_of_stream ? z.internal_state.state == ZSTATE_END : z.avail_in == 0;
        if (finished) break;
      }
    }
#else
    return Failure{"Deflate engine not available"};
#endif
  }

  const std::size_t idat_bytes = used - kHeaderBytes;
  // A PNG chunk length may not exceed 2^31 - 1, and the data is not split over several chunks.
  if (idat_bytes > 0x7FFFFFFFu) return Failure{"Image too large to encode"};
  std::uint8_t* p = s.out.data();
  std::memcpy(p, kSignature, 8);
  put_u32(p + 8, 13);
  std::memcpy(p + 12, "IHDR", 4);
  put_u32(p + 16, width);
  put_u32(p + 20, height);
  p[24] = 8;  // bit depth
  p[25] = 6;  // colour type RGBA
  p[26] = 0;  // deflate
  p[27] = 0;  // adaptive filtering method (each row names its filter)
  p[28] = 0;  // no interlace
  // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
  put_u32(p + 29, static_cast<std::uint32_t>(libdeflate_crc32(0, p + 12, 17)));
  put_u32(p + 33, static_cast<std::uint32_t>(idat_bytes));
  std::memcpy(p + 37, "IDAT", 4);
  // With 1000 compressed bytes, `used` is 1041: the CRC covers 1004 bytes from offset 37 and lands
  // at 1041. IEND follows at 1045, and the file ends at 1057.
  put_u32(p + used, static_cast<std::uint32_t>(libdeflate_crc32(0, p + 37, 4 + idat_bytes)));
  used += 4;
  put_u32(p + used, 0);
  std::memcpy(p + used + 4, "IEND", 4);
  put_u32(p + used + 8, static_cast<std::uint32_t>(libdeflate_crc32(0, p + used + 4, 4)));
  used += 12;
  return std::span<const std::uint8_t>(p, used);
}

}  // namespace tesvo::imaging
