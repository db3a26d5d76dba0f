// fixture_rom PATH: writes the test kit's fixture world to PATH, a small game to try the program with when no
// ROM of one's own is at hand: rooms on a grid to walk with the arrow keys, their enemies and a status bar. The
// program plays it as a plain game (the Enhanced view needs a profile only the tests give it).
#include <cstdio>
#include <fstream>
#include <vector>

#include "support/fixture_world.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fixture_rom PATH\n");
    return 2;
  }
  kestrin::test::WorldStart start;
  start.status_bar = true;
  start.objects = true;
  start.sprites = true;
  const kestrin::test::FixtureWorld world(start);
  if (!world.ok()) {
    std::fprintf(stderr, "fixture_rom: %s\n", world.error.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  const std::vector<uint8_t> &image = world.rom.image;
  out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!out) {
    std::fprintf(stderr, "fixture_rom: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("fixture_rom: wrote %s (%zu bytes)\n", argv[1], image.size());
  return 0;
}
