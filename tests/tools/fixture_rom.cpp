// fixture_rom [--scroll] PATH: writes a game of the test kit to PATH, to try the program with when no ROM of
// one's own is at hand. By default the fixture world: rooms on a grid to walk with the arrow keys, their enemies
// and a status bar. With --scroll the scrolling game that draws while its CPU sleeps (support/scroll_rom.h), on
// an image as large as the program identifies. The program plays either as a plain game (the Enhanced view needs
// a profile only the tests give it).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture_world.h"
#include "support/scroll_rom.h"

namespace {

// The fixture world's image, or empty with the reason in `error`.
std::vector<uint8_t> world_image(std::string &error) {
  kestrin::test::WorldStart start;
  start.status_bar = true;
  start.objects = true;
  start.sprites = true;
  const kestrin::test::FixtureWorld world(start);
  error = world.error;
  return world.ok() ? world.rom.image : std::vector<uint8_t>{};
}

}  // namespace

int main(int argc, char **argv) {
  const bool scroll = argc == 3 && std::strcmp(argv[1], "--scroll") == 0;
  if (argc != 2 && !scroll) {
    std::fprintf(stderr, "usage: fixture_rom [--scroll] PATH\n");
    return 2;
  }
  const char *path = argv[argc - 1];
  std::string error = "the scrolling game could not be built";
  const std::vector<uint8_t> image =
      scroll ? kestrin::test::scroll_rom(kestrin::test::rom_size_default) : world_image(error);
  if (image.empty()) {
    std::fprintf(stderr, "fixture_rom: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!out) {
    std::fprintf(stderr, "fixture_rom: cannot write %s\n", path);
    return 1;
  }
  std::printf("fixture_rom: wrote %s (%zu bytes)\n", path, image.size());
  return 0;
}
