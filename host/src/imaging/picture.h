// Decoding of the pictures the page sends (PNG and BMP) into straight RGBA, 8 bits per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// What one decode has allocated, now and at most: the decoder's working memory, the rows decoded so
// far and the picture. Memory is counted when it is taken, so a picture's buffer appears only once its
// data has been read.
struct AllocationMeter {
  std::size_t current = 0;
  std::size_t peak = 0;
  void add(std::size_t bytes) {
    current += bytes;
    if (current > peak) peak = current;
  }
  void remove(std::size_t bytes) { current -= bytes; }
};

// Asked between rows from the thread doing the work: true ends a decode or an encode early with
// kStoppedText, so a large picture does not hold up the end of the program.
using StopCheck = std::function<bool()>;
inline constexpr char kStoppedText[] = "Stopped";

Result<Picture> decode_picture(std::span<const std::uint8_t> bytes, std::size_t memory_limit = kDecodeMemoryLimit,
                               AllocationMeter* meter = nullptr, const StopCheck& stop = {});

// The decoders behind it, for callers that know the format already.
Result<Picture> decode_png(std::span<const std::uint8_t> bytes, std::size_t memory_limit = kDecodeMemoryLimit,
                           AllocationMeter* meter = nullptr, const StopCheck& stop = {});
Result<Picture> decode_bmp(std::span<const std::uint8_t> bytes, std::size_t memory_limit = kDecodeMemoryLimit,
                           AllocationMeter* meter = nullptr, const StopCheck& stop = {});

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The size a PNG's or BMP's header states, read without decoding or allocating anything; a failure
// carries the text the decoder would give.
Result<PictureSize> read_picture_size(std::span<const std::uint8_t> bytes);

inline constexpr char kMemoryLimitText[] = "Memory limit exceeded";

}  // namespace tesvo::imaging
