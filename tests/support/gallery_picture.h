// A binary PPM the launcher's screenshot mode wrote, read back for the galleries' probes at boxes of the pages'
// layouts (the pictures are drawn one pixel a layout unit), and the Cartridge page's layout of a model.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pages/home.h"
#include "pages/page_kit.h"
#include "pages/cartridge_layout.h"
#include "support/temp_dir.h"

namespace kestrin::test {

struct gallery_picture {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;

  // Reads the file; false unless it holds exactly a header and width x height pixels.
  bool read(const std::string &path, int picture_width, int picture_height) {
    bytes = read_bytes(path);
    width = picture_width;
    height = picture_height;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    return bytes.size() > pixels && bytes[0] == 'P' && bytes[1] == '6';
  }
  // 0xRRGGBB at a scene point.
  uint32_t at(float x, float y) const {
    const size_t header = bytes.size() - static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    const size_t offset = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    const uint8_t *p = bytes.data() + header + offset;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  // The brightest red byte in a box.
  int brightest(const kestrin_ui_box &box) const {
    int most = 0;
    for (float y = box.y; y < box.y + box.height; y += 1.0f)
      for (float x = box.x; x < box.x + box.width; x += 1.0f) most = std::max(most, static_cast<int>(at(x, y) >> 16));
    return most;
  }
  uint32_t centre(const kestrin_ui_box &box) const { return at(box.x + box.width / 2, box.y + box.height / 2); }
};

// A gallery's folder, made when missing, where each picture gets a PNG beside it when netpbm's pnmtopng is
// installed.
struct gallery_folder {
  std::filesystem::path path;
  bool png;

  explicit gallery_folder(const char *folder)
      : path(folder), png(std::system("command -v pnmtopng >/dev/null 2>&1") == 0) {
    std::filesystem::create_directories(path);
  }
  // The picture's path less ".ppm".
  std::string base(const std::string &name) const { return (path / name).string(); }
  // 0 when the PNG was written (or there is no pnmtopng).
  int png_of(const std::string &base_path) const {
    return png ? std::system(("pnmtopng '" + base_path + ".ppm' > '" + base_path + ".png' 2>/dev/null").c_str()) : 0;
  }
};

// The Cartridge page's texts and layout for the model.
struct cartridge_view {
  kestrin_ui_game_texts texts;
  kestrin_ui_game_layout layout;
};

inline std::unique_ptr<cartridge_view> cartridge_of(const kestrin_home &home) {
  auto out = std::make_unique<cartridge_view>();
  kestrin_ui_game_texts_of(&home, &out->texts);
  kestrin_ui_layout_game(home.design, &out->texts, &out->layout);
  return out;
}

}  // namespace kestrin::test
