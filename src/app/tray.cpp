#include "app/tray.hpp"

#include <png.h>

#include <cstring>

namespace qv::app {

std::vector<platform::TrayItem> tray_menu() {
  // Twelve U+2500 box-drawing characters: the menu's separator row.
  std::string dashes;
  for (int i = 0; i < 12; ++i) dashes += "\u2500";
  return {
      {"show", "Show Window", true},
      {"settings", "Settings", true},
      {"sep", dashes, false},
      {"quit", "Quit Quillvox", true},
  };
}

std::expected<platform::Image, std::string> decode_tray_icon(std::span<const std::uint8_t> png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0 ||
      !png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    png_image_free(&image);
    return std::unexpected("Failed to read tray icon PNG header");
  }
  image.format = PNG_FORMAT_RGBA;
  platform::Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::unexpected("Failed to decode tray icon PNG");
  }
  out.png.assign(png.begin(), png.end());
  return out;
}

}  // namespace qv::app
