#include "app/export_commands.h"

#include "imaging/base64.h"
#include "imaging/clipboard_payload.h"
#include "imaging/export_file.h"
#include "imaging/file_system.h"
#include "imaging/picture.h"

namespace tesvo {

namespace {

PathOrError write_into(const std::string& folder, std::string_view data, std::string_view ext,
                       imaging::FileAccess access = imaging::FileAccess::Shared) {
  auto written = imaging::write_export_file(folder, data, ext, access);
  if (!written) return PathOrError(std::in_place_index<1>, written.error());
  return PathOrError(std::in_place_index<0>, std::move(written).value());
}

Shell::ClipboardItem item(const char* mime, std::vector<std::uint8_t> bytes) {
  return {mime, std::vector<unsigned char>(bytes.begin(), bytes.end())};
}

}  // namespace

PathOrError save_image(Shell& shell, std::string_view data, std::string_view ext) {
  auto pictures = shell.pictures_folder();
  if (!pictures) return PathOrError(std::in_place_index<1>, "unknown path");
  return write_into(imaging::join_path(*pictures, "Tesvo"), data, ext);
}

PathOrError temp_image(Shell& shell, std::string_view data, std::string_view ext) {
  auto folder = shell.drag_out_folder();
  if (folder.index() == 1) return PathOrError(std::in_place_index<1>, std::get<1>(folder));
  // Another user must not read the picture nor replace the file before the drop target reads it.
  return write_into(std::get<0>(folder), data, ext, imaging::FileAccess::Owner);
}

WindowResult copy_png(Shell& shell, std::string_view data) {
  auto bytes = imaging::decode_base64_payload(data);
  if (!bytes) return bytes.error();
  auto picture = imaging::decode_picture(bytes.value());
  if (!picture) return picture.error();
  if (shell.ending()) return std::string(kEndingText);
  auto png = imaging::clipboard_png(picture.value());
  if (!png) return png.error();
  if (shell.ending()) return std::string(kEndingText);
  // On X11 the version-5 bitmap travels as a .bmp file, the form programs ask for under image/bmp.
  return shell.set_clipboard({item("image/png", std::move(png).value()), item("image/bmp", imaging::bmp_file_v5(picture.value()))});
}

}  // namespace tesvo
