// libmgba on its own, as a plain front end drives it: the yardstick the benchmarks measure the program's
// frame loops against. A Game Boy Color core on the image with the program's boot ROM, reset and ready to run.
#pragma once

#include <cstdint>
#include <vector>

struct mCore;

class BareMgba {
 public:
  // With audio, each frame's samples are read from libmgba's buffers at the rate (Hz); 0 reads none.
  BareMgba(const std::vector<uint8_t> &rom, uint32_t audio_rate);
  ~BareMgba();
  BareMgba(const BareMgba &) = delete;
  BareMgba &operator=(const BareMgba &) = delete;
  void frames(int count);

 private:
  mCore *core_ = nullptr;
  uint32_t audio_rate_ = 0;
  std::vector<uint32_t> video_ = std::vector<uint32_t>(160 * 144);
  std::vector<int16_t> audio_ = std::vector<int16_t>(4096);
};
