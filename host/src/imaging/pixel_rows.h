// Row kernels: 4-byte pixels turned into RGBA (channel swap, alpha rule) and the PNG "Up" filter,
// fused so each pixel is read once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesvo::imaging {

enum class PixelOrder { Rgba, Bgra };

enum class AlphaRule {
  Keep,               // alpha bytes stay as delivered
  Opaque,             // every alpha byte becomes 255 (the screen has no alpha; the fourth byte is padding)
  ZeroBecomesOpaque,  // alpha 0 becomes 255, any other value is kept
};

// One row of `width` pixels. `src` is converted to RGBA; the result is written to `converted`
// (which may equal `src`, or be null when the row is already RGBA and must not change) and the
// "Up"-filtered bytes (result minus `prior_rgba`, which is null for the first row) to `filtered`.
void filter_row_up(const std::uint8_t* src, std::uint8_t* converted, const std::uint8_t* prior_rgba,
                   std::uint8_t* filtered, std::size_t width, PixelOrder order, AlphaRule rule);

// The conversion alone, in place, for rows of `width` pixels `stride` bytes apart.
void convert_to_rgba_in_place(std::uint8_t* pixels, std::size_t width, std::size_t height, std::size_t stride,
                              PixelOrder order, AlphaRule rule);

}  // namespace tesvo::imaging
