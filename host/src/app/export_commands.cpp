#include "app/export_commands.h"

#include "imaging/base64.h"
#include "imaging/clipboard_payload.h"
#include "app/export_file.h"
#include "imaging/picture.h"

#include <cstring>
#include <memory>

namespace tesvo {

namespace {

// A picture's rows of filtered bytes, as the PNG encoder compresses them.
std::size_t filtered_bytes(std::uint32_t width, std::uint32_t height) { return (std::size_t{width} * 4 + 1) * height; }

}  // namespace

Result<std::string> save_image(Shell& shell, std::string_view data, std::string_view ext) {
  auto pictures = shell.pictures_folder();
  if (!pictures) return Failure{"unknown path"};
  return write_export_file(platform::join_path(*pictures, "Tesvo"), data, ext);
}

Result<std::string> temp_image(Shell& shell, std::string_view data, std::string_view ext) {
  auto folder = shell.drag_out_folder();
  if (!folder) return folder;
  const std::uint64_t ticket = shell.drag_out_begin();
  auto write_folder = shell.drag_out_write_folder();
  if (!write_folder) return write_folder;
  // Another user must not read the picture nor replace the file before the drop target reads it.
  auto written = write_export_file(write_folder.value(), data, ext, platform::FileAccess::Owner);
  if (!written) return written;
  const std::string& path = written.value();
  const std::string name = path.substr(path.find_last_of("/\\") + 1);
  shell.drag_out_written(name, ticket);
  return platform::join_path(folder.value(), name);
}

imaging::MemoryBudget& export_memory_budget() {
  // Never destroyed: clipboard content and late workers may give memory back while the process ends.
  static auto* budget = new imaging::MemoryBudget(kExportMemoryBudget);
  return *budget;
}

std::size_t copy_memory_need(std::size_t payload_bytes, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = std::size_t{width} * height * 4;
  // The decoder's blocks of rows and working rows; the encoder's chunk of filtered rows and its state.
  const std::size_t working = (std::size_t{8} << 20) + std::size_t{width} * 4 * 16;
  // A PNG that does not compress is as large as its filtered rows; libdeflate also keeps all of them.
  std::size_t png = filtered_bytes(width, height) + 4096;
  if (imaging::fastest_deflate_engine() == imaging::DeflateEngine::Libdeflate) png += filtered_bytes(width, height);
  const std::size_t bitmap = imaging::kBitmapFileHeaderSize + imaging::kBitmapV5HeaderSize + pixels;
  return payload_bytes + pixels + working + png + bitmap;
}

Result<Done> copy_png(Shell& shell, std::string_view data, imaging::MemoryBudget& budget) {
  auto bytes = imaging::decode_base64_payload(data);
  if (!bytes) return Failure{bytes.error()};
  auto size = imaging::read_picture_size(bytes.value());
  if (!size) return Failure{size.error()};
  const auto [width, height] = size.value();
  if (std::uint64_t{width} * height * 4 > imaging::kDecodeMemoryLimit) return Failure{imaging::kMemoryLimitText};
  auto lease = budget.acquire(copy_memory_need(bytes.value().size(), width, height));
  if (!lease) return Failure{lease.error()};

  // A picture of many megapixels takes seconds on a busy machine: an end of the program stops it between rows.
  const imaging::StopCheck stop = [&shell] { return shell.ending(); };
  auto picture = imaging::decode_picture(bytes.value(), imaging::kDecodeMemoryLimit, nullptr, stop);
  if (shell.ending()) return Failure{std::string(kEndingText)};
  if (!picture) return Failure{picture.error()};
  std::vector<std::uint8_t>().swap(bytes.value());
  imaging::PngWriter writer;
  writer.stop_when(stop);
  auto png = imaging::clipboard_png(writer, picture.value());
  if (shell.ending()) return Failure{std::string(kEndingText)};
  if (!png) return Failure{png.error()};
  const std::span<const std::uint8_t> png_bytes = png.value();
  const imaging::Picture& pixels = picture.value();
  const std::size_t bitmap_bytes = imaging::bmp_file_v5_size(pixels);
  // What the clipboard keeps from now on; the rest of the lease ends with this call.
  auto kept = std::make_shared<imaging::Lease>(lease.value().split_lasting(png_bytes.size() + bitmap_bytes));
  // On X11 the version-5 bitmap travels as a .bmp file, the form programs ask for under image/bmp.
  return shell.set_clipboard(
      {{"image/png", png_bytes.size(),
        [png_bytes](unsigned char* out) { std::memcpy(out, png_bytes.data(), png_bytes.size()); }},
       {"image/bmp", bitmap_bytes, [&pixels](unsigned char* out) { imaging::write_bmp_file_v5(pixels, out); }}},
      std::move(kept));
}

}  // namespace tesvo
