// A small BMP reader: uncompressed and bit-field pictures of 1, 4, 8, 16, 24 and 32 bits per pixel,
// every header field bounded before use.
#include <cstring>
#include <limits>
#include <string>

#include "imaging/picture.h"

namespace tesvo::imaging {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

Failure damaged(const char* what) { return Failure{std::string("Format error decoding Bmp: ") + what}; }

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to an unsigned 32-bit value before its shift; as a plain int, a top byte of
// 128 or more would run into the sign bit.
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint64_t max = 0;
  // A zero mask returns before the loop, which looks for the lowest set bit and would find none.
  // For 0x7C00 the loop stops at shift 10 and max becomes 31.
  static Channel of(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    while (!((mask >> c.shift) & 1)) ++c.shift;
    c.max = mask >> c.shift;
    return c;
  }
  // A mask without gaps leaves max as a run of ones, so adding one clears them all: 31 + 1 = 32
  // shares no bit with 31. A mask of 0x0500 gives max 5, and 6 & 5 is 4, so it is refused.
  bool contiguous() const { return mask == 0 || ((max + 1) & max) == 0; }
  // Scales the channel to 0..255, rounding to nearest by adding half of max first. With max 31, a
  // value of 16 gives (4080 + 15) / 31 = 132. A channel without a mask yields `absent`, which also
  // avoids a division by zero.
  std::uint8_t read(std::uint32_t pixel, std::uint8_t absent) const {
    if (mask == 0) return absent;
    return static_cast<std::uint8_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
  }
};

}  // namespace

// Checks the headers, masks, palette and data length in turn, and allocates the picture after they
// have all passed. The pixel loop relies on those checks and tests nothing but the palette index.
Result<Picture> decode_bmp(std::span<const std::uint8_t> bytes, std::size_t memory_limit, AllocationMeter* meter,
                           const StopCheck& stop) {
  const std::uint8_t* file = bytes.data();
  const std::size_t file_size = bytes.size();
  // 18 bytes are the 14-byte file header plus the 4-byte size of the header that follows, so both
  // reads below stay inside the file.
  if (file_size < 18 || file[0] != 'B' || file[1] != 'M') return damaged("file header is truncated");
  const std::uint32_t pixel_offset = u32(file + 10);
  const std::uint32_t info_size = u32(file + 14);
  if (info_size != 12 && info_size != 40 && info_size != 52 && info_size != 56 && info_size != 108 && info_size != 124)
    return damaged("unknown bitmap header size");
  if (file_size < 14 + std::size_t{info_size}) return damaged("bitmap header is truncated");
  const std::uint8_t* info = file + 14;

  std::int64_t width, height;
  std::uint16_t planes, bits;
  std::uint32_t compression = kRgb, colours_used = 0;
  if (info_size == 12) {
    width = u16(info + 4);
    height = u16(info + 6);
    planes = u16(info + 8);
    bits = u16(info + 10);
  } else {
    width = static_cast<std::int32_t>(u32(info + 4));
    height = static_cast<std::int32_t>(u32(info + 8));
    planes = u16(info + 12);
    bits = u16(info + 14);
    compression = u32(info + 16);
    colours_used = u32(info + 32);
  }
  if (planes != 1) return damaged("plane count is not 1");
  const bool top_down = height < 0;
  // 64-bit arithmetic lets the smallest 32-bit height be negated: it becomes 2147483648, which the
  // upper bound below then refuses.
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) return damaged("image dimensions are invalid");
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return damaged("image dimensions are invalid");

  if (compression == kRle8 || compression == kRle4) return damaged("run-length compression is not supported");
  if (compression != kRgb && compression != kBitfields && compression != kAlphaBitfields)
    return damaged("compression method is not supported");
  const bool bitfields = compression != kRgb;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return damaged("bit count is not supported");
  if (bitfields && bits != 16 && bits != 32) return damaged("bit fields need 16 or 32 bits per pixel");

  // Both sides are at most 0x7FFFFFFF here, so the product times 4 still fits in 64 bits.
  const std::uint64_t out_bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (out_bytes > memory_limit) return Failure{kMemoryLimitText};

  // Colour masks: inside the header from version 2 on, else right after a 40-byte header.
  Channel red, green, blue, alpha;
  if (bitfields) {
    const std::uint8_t* masks = info + 40;
    const std::size_t mask_count = compression == kAlphaBitfields ? 4 : 3;
    // The earlier length check covers just the declared header. After a 40-byte header the masks
    // lie beyond it, so three of them need 66 bytes of file and four need 70.
    if (file_size < 14 + 40 + mask_count * 4) return damaged("colour masks are truncated");
    red = Channel::of(u32(masks));
    green = Channel::of(u32(masks + 4));
    blue = Channel::of(u32(masks + 8));
    // A 52-byte header with three masks has no alpha mask; its mask stays zero and the pixels come
    // out opaque.
    if (info_size >= 56 || mask_count == 4) alpha = Channel::of(u32(masks + 12));
  } else if (bits == 16) {
    // Without masks a 16-bit pixel holds five bits per colour, and its top bit is ignored.
    red = Channel::of(0x7C00);
    green = Channel::of(0x03E0);
    blue = Channel::of(0x001F);
  } else if (bits == 32) {
    // Uncompressed 32-bit rows carry an unused fourth byte.
    red = Channel::of(0x00FF0000);
    green = Channel::of(0x0000FF00);
    blue = Channel::of(0x000000FF);
  }
  if (!red.contiguous() || !green.contiguous() || !blue.contiguous() || !alpha.contiguous())
    return damaged("colour masks are not contiguous");

  // Palette: entries of 3 bytes after a 12-byte header, 4 bytes otherwise.
  std::uint8_t palette[256][4] = {};
  std::size_t palette_entries = 0;
  if (bits <= 8) {
    const std::size_t most = std::size_t{1} << bits;
    // Zero means a full palette, 16 entries at 4 bits. A larger count than that is refused, which
    // also keeps the copy within the 256 rows of `palette`.
    palette_entries = colours_used == 0 ? most : colours_used;
    if (palette_entries > most) return damaged("palette is larger than the bit count allows");
    const std::size_t entry_size = info_size == 12 ? 3 : 4;
    const std::size_t palette_start = 14 + std::size_t{info_size} + (bitfields && info_size == 40 ? 12 : 0);
    if (palette_start + palette_entries * entry_size > file_size) return damaged("palette is truncated");
    for (std::size_t i = 0; i < palette_entries; ++i) {
      const std::uint8_t* e = file + palette_start + i * entry_size;
      // The file stores blue, green, red; the table is kept in output order so that a pixel is one
      // 4-byte copy.
      palette[i][0] = e[2];
      palette[i][1] = e[1];
      palette[i][2] = e[0];
      palette[i][3] = 255;
    }
  }

  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 72 bits, which gives 103 /
  // 32 = 3 words, or 12 bytes.
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t data_bytes = row_bytes * static_cast<std::uint64_t>(height);
  // The offset is tested first so that the subtraction cannot wrap.
  if (pixel_offset > file_size || data_bytes > file_size - pixel_offset) return damaged("pixel data is truncated");

  // The file holds every pixel row by now, so the picture's size is backed by data.
  if (meter) meter->add(static_cast<std::size_t>(out_bytes));
  // Takes the bytes off the meter on every way out, including a stop or a bad palette index
  // halfway through.
  struct Uncount {
    AllocationMeter* meter;
    std::size_t bytes;
    ~Uncount() {
      if (meter) meter->remove(bytes);
    }
  } uncount{meter, static_cast<std::size_t>(out_bytes)};
  Picture picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.rgba.resize(static_cast<std::size_t>(out_bytes));
  const std::size_t w = picture.width;
  for (std::size_t y = 0; y < picture.height; ++y) {
    if (stop && stop()) return Failure{kStoppedText};
    // The output is always top row first. In a bottom-up file of 10 rows, output row 0 comes from
    // stored row 9.
    const std::size_t source_row = top_down ? y : picture.height - 1 - y;
    const std::uint8_t* row = file + pixel_offset + source_row * row_bytes;
    std::uint8_t* out = picture.rgba.data() + y * w * 4;
    for (std::size_t x = 0; x < w; ++x, out += 4) {
      if (bits <= 8) {
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and takes
        // the upper half of byte 1; x = 3 starts at bit 12 and takes the lower half.
        const std::size_t bit = x * bits;
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A short palette leaves unused codes: with 10 entries at 4 bits, indexes 10 to 15 end the
        // decode.
        if (index >= palette_entries) return damaged("pixel refers past the palette");
        std::memcpy(out, palette[index], 4);
      } else if (bits == 24) {
        out[0] = row[x * 3 + 2];
        out[1] = row[x * 3 + 1];
        out[2] = row[x * 3];
        out[3] = 255;
      } else {
        const std::uint32_t p = bits == 16 ? u16(row + x * 2) : u32(row + x * 4);
        out[0] = red.read(p, 0);
        out[1] = green.read(p, 0);
        out[2] = blue.read(p, 0);
        out[3] = alpha.read(p, 255);
      }
    }
  }
  return picture;
}

}  // namespace tesvo::imaging
