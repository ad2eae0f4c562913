// A PNG writer tuned for screen pictures: RGBA 8-bit, every row "Up"-filtered, one IDAT chunk,
// deflate at its fastest level. No colour profile, no metadata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/picture.h"
#include "imaging/pixel_rows.h"
#include "imaging/result.h"

namespace tesvo::imaging {

enum class DeflateEngine { Isal, Libdeflate };

bool deflate_engine_available(DeflateEngine engine);
// ISA-L where it was built in (about three times faster than libdeflate on screen content).
DeflateEngine fastest_deflate_engine();

// Keeps the compressor state and the output buffer between pictures, so repeated captures of one
// monitor allocate nothing new. Not thread-safe: one writer per thread.
class PngWriter {
 public:
  explicit PngWriter(DeflateEngine engine = fastest_deflate_engine());
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Asked between blocks of rows by every later encode; true ends it with kStoppedText.
  void stop_when(StopCheck stop);

  // Encodes RGBA rows `stride` bytes apart (0: tightly packed). The bytes stay valid until the next call.
  Result<std::span<const std::uint8_t>> encode_rgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                                    std::size_t stride = 0);

  // Turns `pixels` into RGBA in place (channel order and alpha rule) while encoding them.
  Result<std::span<const std::uint8_t>> encode_converting(std::uint8_t* pixels, std::uint32_t width,
                                                          std::uint32_t height, std::size_t stride, PixelOrder order,
                                                          AlphaRule rule);

 private:
  Result<std::span<const std::uint8_t>> encode(const std::uint8_t* src, std::uint8_t* converted, std::uint32_t width,
                                               std::uint32_t height, std::size_t stride, PixelOrder order,
                                               AlphaRule rule);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tesvo::imaging
