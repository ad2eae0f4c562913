// Decoding of the pictures the page sends (PNG and BMP) into straight RGBA, 8 bits per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/result.h"

namespace tesvo::imaging {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, no padding
};

// What one decode may allocate in all: a picture of 8192 x 8192 takes half of it as RGBA.
inline constexpr std::size_t kDecodeMemoryLimit = std::size_t{512} << 20;

enum class PictureFormat { Unknown, Png, Bmp, Jpeg, Gif, WebP, Tiff, Ico, Dds, Hdr, Avif, OpenExr, Qoi, Pnm, Farbfeld };

// Chosen from the first bytes alone.
PictureFormat sniff_picture_format(std::span<const std::uint8_t> bytes);
// The name used in error texts ("Jpeg", "OpenExr", ...).
const char* picture_format_name(PictureFormat format);

Result<Picture> decode_picture(std::span<const std::uint8_t> bytes, std::size_t memory_limit = kDecodeMemoryLimit);

// The decoders behind it, for callers that know the format already.
Result<Picture> decode_png(std::span<const std::uint8_t> bytes, std::size_t memory_limit = kDecodeMemoryLimit);
Result<Picture> decode_bmp(std::span<const std::uint8_t> bytes, std::size_t memory_limit = kDecodeMemoryLimit);

inline constexpr char kMemoryLimitText[] = "Memory limit exceeded";

}  // namespace tesvo::imaging
