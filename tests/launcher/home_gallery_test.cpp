// The launcher's picture gallery: every home picture drawn through the screenshot mode in both designs, written
// to the build's gallery folder as PPM (and PNG where netpbm's pnmtopng is installed) for people to look at, and
// probed at places the home's numbers give.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/home_screenshot.h"
#include "platform/sdl_test_kit.h"
#include "support/fake_games_host.h"

namespace home_gallery_test {

using kestrin::test::games_case;

struct picture {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  // 0xRRGGBB at a pixel.
  uint32_t at(int x, int y) const {
    const size_t header = bytes.size() - static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    const uint8_t *p = bytes.data() + header + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
};

struct gallery_case {
  const char *name;
  games_case files;
  const char *inputs;
};

const gallery_case kCases[] = {
    {"ages", games_case::ready, nullptr},
    {"seasons", games_case::ready, "right"},
    {"fan-games", games_case::fan_games, "right,right"},
    {"moonrise", games_case::fan_games, "right,right,down,ok"},
    {"moonrise-refused", games_case::fan_refused, "right,right,down,ok"},
    {"no-rom", games_case::none, nullptr},
    {"key", games_case::ready, "key"},
    {"pad", games_case::ready, "pad"},
    {"slow", games_case::ready, "slow"},
    {"android", games_case::ready, "android"},
    {"cartridge", games_case::ready, "down,ok"},
    {"controls", games_case::ready, "down,down,ok"},
};

picture draw(const gallery_case &c, int width, int height, const std::string &path) {
  sdl_test::headless_drivers();
  games_case files = c.files;
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  char message[256];
  picture out;
  if (kestrin_home_screenshot(&host, path.c_str(), width, height, c.inputs, nullptr, message, sizeof message) != 0) {
    ADD_FAILURE() << message;
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  out.width = width;
  out.height = height;
  return out;
}

int red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
int blue(uint32_t c) { return static_cast<int>(c & 0xFF); }

TEST(HomeGalleryTest, EveryPictureInBothDesigns) {
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  const bool png = std::system("command -v pnmtopng >/dev/null 2>&1") == 0;
  for (const gallery_case &c : kCases) {
    for (const int design : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (design ? "-4x3" : "-16x9"));
      const int width = design ? 1440 : 1920;
      const std::string base = (folder / (std::string(c.name) + (design ? "-4x3" : "-16x9"))).string();
      const picture p = draw(c, width, 1080, base + ".ppm");
      ASSERT_EQ(p.bytes.size(), 17u + static_cast<size_t>(width) * 1080u * 3u);
      if (png) {
        EXPECT_EQ(std::system(("pnmtopng '" + base + ".ppm' > '" + base + ".png' 2>/dev/null").c_str()), 0);
      }
      // The motif under the scene: Ages' hue is blue, Seasons' warm (a corner no text reaches).
      const uint32_t corner = p.at(width - 20, 20);
      if (std::string(c.name) == "ages") {
        EXPECT_GT(blue(corner), red(corner));
      }
      if (std::string(c.name) == "seasons") {
        EXPECT_GT(red(corner), blue(corner));
      }
      // The 16:9 home's diagonal panel, 0x08080A at 0.94, over the motif at the lower left.
      if (design == 0 && c.inputs == nullptr) {
        const uint32_t panel = p.at(60, 760);
        EXPECT_LE(red(panel), 10);
        EXPECT_GE(blue(panel), red(panel));
      }
    }
  }
}

TEST(HomeGalleryTest, TheFourThreeDesignOnAWideOutputIsClearedBesideTheScene) {
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  const gallery_case c{"ages-4x3-design-on-wide", games_case::ready, nullptr};
  // 1600 x 1080 is narrower than the designs' mean aspect: the 4:3 design, centred.
  const picture p = draw(c, 1600, 1080, (folder / "ages-4x3-on-1600x1080.ppm").string());
  ASSERT_FALSE(p.bytes.empty());
  EXPECT_EQ(p.at(20, 540), 0x050507u);
  EXPECT_EQ(p.at(1580, 540), 0x050507u);
  EXPECT_NE(p.at(800, 20), 0x050507u);
}

}  // namespace home_gallery_test
