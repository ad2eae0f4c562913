// Picture decoding (PNG and BMP, chosen from the first bytes) with the clipboard's re-encodings: whatever
// decodes must come back pixel for pixel from the fresh PNG and from the version-5 bitmap file.
#include <cstdlib>
#include <cstring>

#include "imaging/clipboard_payload.h"
#include "imaging/picture.h"

using namespace tesvo::imaging;

// Small enough for many runs a second; the budget's arithmetic is the same at any size.
constexpr std::size_t kFuzzMemoryLimit = std::size_t{16} << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  AllocationMeter meter;
  auto picture = decode_picture(bytes, kFuzzMemoryLimit, &meter);
  if (meter.current != 0 || meter.peak > kFuzzMemoryLimit + (std::size_t{4} << 20)) std::abort();
  auto header = read_picture_size(bytes);
  if (!picture) return 0;
  const Picture& p = picture.value();
  if (!header || header.value().width != p.width || header.value().height != p.height) std::abort();
  if (p.rgba.size() != std::size_t{p.width} * p.height * 4) std::abort();

  PngWriter writer;
  auto png = clipboard_png(writer, p);
  if (!png) std::abort();
  auto back = decode_picture(png.value(), kFuzzMemoryLimit * 2);
  if (!back || back.value().rgba != p.rgba) std::abort();
  auto bmp = decode_picture(bmp_file_v5(p), kFuzzMemoryLimit * 2);
  if (!bmp || bmp.value().rgba != p.rgba) std::abort();
  return 0;
}
