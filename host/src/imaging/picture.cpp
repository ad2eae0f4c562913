/*
 * Recognises a picture by its leading bytes and hands it to the decoder that can read it. A table
 * of signatures, some with masks, is walked in order and yields a format; decode_picture and
 * read_picture_size both start from that result, so they agree on what the data is. PNG and BMP go
 * on to a decoder or a header read, while the other formats end in a failure text. No state is
 * kept between calls, so they need no order.
 */
#include "imaging/picture.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tesvo::imaging {
namespace {

struct Signature {
  const char* bytes;
  std::size_t length;
  const char* mask;  // null: every byte must match; else bytes are compared under the mask (0xFF past its end)
  std::size_t mask_length;
  PictureFormat format;
};

// sizeof counts zero bytes inside the literal, where strlen would stop at the first; the 1 taken
// off is the terminator. The argument has to be a string literal, since sizeof on a pointer gives
// the pointer's size.
#define SIG(literal, format) \
  { literal, sizeof(literal) - 1, nullptr, 0, PictureFormat::format }
#define SIG_MASKED(literal, mask, format) \
  { literal, sizeof(literal) - 1, mask, sizeof(mask) - 1, PictureFormat::format }

// The first match wins. A byte under a zero mask has to be zero in the literal too, because
// matches() masks the input side alone. For WebP, bytes 4 to 7 may hold anything, while WEBP at 8
// to 11 lies past the mask's end and must match in full.
const Signature kSignatures[] = {
    SIG("\x89PNG\r\n\x1a\n", Png),
    SIG("\xff\xd8\xff", Jpeg),
    SIG("GIF89a", Gif),
    SIG("GIF87a", Gif),
    SIG_MASKED("RIFF\0\0\0\0WEBP", "\xff\xff\xff\xff\0\0\0\0", WebP),
    SIG("MM\x00*", Tiff),
    SIG("II*\x00", Tiff),
    SIG("DDS ", Dds),
    SIG("BM", Bmp),
    SIG("\0\0\x01\0", Ico),
    SIG("#?RADIANCE", Hdr),
    SIG_MASKED("\0\0\0\0ftypavif", "\xff\xff\0\0", Avif),
    SIG("\x76\x2f\x31\x01", OpenExr),
    SIG("qoif", Qoi),
    SIG("P1", Pnm),
    SIG("P2", Pnm),
    SIG("P3", Pnm),
    SIG("P4", Pnm),
    SIG("P5", Pnm),
    SIG("P6", Pnm),
    SIG("P7", Pnm),
    SIG("farbfeld", Farbfeld),
};

#undef SIG
#undef SIG_MASKED

bool matches(const Signature& sig, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < sig.length) return false;
  for (std::size_t i = 0; i < sig.length; ++i) {
    const std::uint8_t mask = i < sig.mask_length ? static_cast<std::uint8_t>(sig.mask[i]) : 0xFF;
    // The cast matters where char is signed: 0x89 would become -119 and not equal the 137 read
    // from the data.
    if ((bytes[i] & mask) != static_cast<std::uint8_t>(sig.bytes[i])) return false;
  }
  return true;
}

}  // namespace

PictureFormat sniff_picture_format(std::span<const std::uint8_t> bytes) {
  for (const Signature& sig : kSignatures)
    if (matches(sig, bytes)) return sig.format;
  return PictureFormat::Unknown;
}

const char* picture_format_name(PictureFormat format) {
  switch (format) {
    case PictureFormat::Unknown:
      return "Unknown";
    case PictureFormat::Png:
      return "Png";
    case PictureFormat::Bmp:
      return "Bmp";
    case PictureFormat::Jpeg:
      return "Jpeg";
    case PictureFormat::Gif:
      return "Gif";
    case PictureFormat::WebP:
      return "WebP";
    case PictureFormat::Tiff:
      return "Tiff";
    case PictureFormat::Ico:
      return "Ico";
    case PictureFormat::Dds:
      return "Dds";
    case PictureFormat::Hdr:
      return "Hdr";
    case PictureFormat::Avif:
      return "Avif";
    case PictureFormat::OpenExr:
      return "OpenExr";
    case PictureFormat::Qoi:
      return "Qoi";
    case PictureFormat::Pnm:
      return "Pnm";
    case PictureFormat::Farbfeld:
      return "Farbfeld";
  }
  // Reached for a value outside the enumerators, which a cast can produce.
  return "Unknown";
}

namespace {

Failure unsupported(PictureFormat format) {
  if (format == PictureFormat::Unknown) return Failure{"The image format could not be determined"};
  return Failure{std::string("The image format ") + picture_format_name(format) + " is not supported"};
}

std::uint32_t big_endian_u32(const std::uint8_t* p) {
  // Widening before the shift keeps a top byte of 0x80 or more out of int's sign bit. The bytes 00
  // 00 01 2C give 300.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t little_endian_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

Result<Picture> decode_picture(std::span<const std::uint8_t> bytes, std::size_t memory_limit, AllocationMeter* meter,
                               const StopCheck& stop) {
  const PictureFormat format = sniff_picture_format(bytes);
  switch (format) {
    case PictureFormat::Png:
      return decode_png(bytes, memory_limit, meter, stop);
    case PictureFormat::Bmp:
      return decode_bmp(bytes, memory_limit, meter, stop);
    default:
      return unsupported(format);
  }
}

Result<PictureSize> read_picture_size(std::span<const std::uint8_t> bytes) {
  const PictureFormat format = sniff_picture_format(bytes);
  if (format == PictureFormat::Png) {
    // The signature, then IHDR first: its length (13), its name, width and height.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
      return Failure{"Format error decoding Png: missing or invalid IHDR"};
    return PictureSize{big_endian_u32(bytes.data() + 16), big_endian_u32(bytes.data() + 20)};
  }
  if (format == PictureFormat::Bmp) {
    // The info header starts at byte 14. The size fields end at byte 21 in its 12-byte form and at
    // byte 25 in the others, so 26 bytes cover both.
    if (bytes.size() < 26) return Failure{"Format error decoding Bmp: bitmap header is truncated"};
    const std::uint32_t info_size = little_endian_u32(bytes.data() + 14);
    if (info_size == 12)
      return PictureSize{std::uint32_t{bytes[18]} | (std::uint32_t{bytes[19]} << 8),
                         std::uint32_t{bytes[20]} | (std::uint32_t{bytes[21]} << 8)};
    const auto width = static_cast<std::int32_t>(little_endian_u32(bytes.data() + 18));
    const auto height = static_cast<std::int32_t>(little_endian_u32(bytes.data() + 22));
    // A negative height marks rows stored top to bottom, so -100 is reported as 100. INT32_MIN is
    // refused because its negation does not fit in 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN)
      return Failure{"Format error decoding Bmp: image dimensions are invalid"};
    return PictureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
  }
  return unsupported(format);
}

}  // namespace tesvo::imaging
