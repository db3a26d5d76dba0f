// The mGBA back end's audio resampler against a plain frame-by-frame walk of the same area resampling.
#include "core/core.h"
#include "core/core_mgba.h"

#include "support/core_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using kestrin::test::CorePtr;

// Every input frame in turn: added whole while it fits in the output frame, else split at the boundary.
struct ReferenceResampler {
  double position = 0;
  double left = 0;
  double right = 0;
  std::vector<int16_t> out;

  static int16_t sample(double value) { return static_cast<int16_t>(std::clamp(std::round(value), -32768.0, 32767.0)); }

  void run(uint32_t rate, const std::vector<int16_t> &input) {
    const double step = 131072.0 / rate;
    const double gain = 0.73 / step;
    for (size_t i = 0; i + 1 < input.size(); i += 2) {
      const double l = input[i];
      const double r = input[i + 1];
      if (position + 1.0 < step) {
        left += l;
        right += r;
        position += 1.0;
        continue;
      }
      double rest = 1.0;
      while (position + rest >= step) {
        const double part = step - position;
        left += l * part;
        right += r * part;
        out.push_back(sample(left * gain));
        out.push_back(sample(right * gain));
        left = 0;
        right = 0;
        position = 0;
        rest -= part;
      }
      left += l * rest;
      right += r * rest;
      position += rest;
    }
  }
};

struct Block {
  uint32_t rate;
  int frames;
  int kind;  // 0 random, 1 loudest positive, 2 loudest negative, 3 alternating extremes
};

std::vector<int16_t> make_input(const Block &block, std::mt19937 &random) {
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<int16_t> input(2 * static_cast<size_t>(block.frames));
  for (size_t i = 0; i < input.size(); ++i) {
    const int extreme = (i / 2) % 2 ? 32767 : -32768;
    const int value = block.kind == 0 ? any(random) : block.kind == 1 ? 32767 : block.kind == 2 ? -32768 : extreme;
    input[i] = static_cast<int16_t>(value);
  }
  return input;
}

// Blocks of a frame's size and odd sizes, at the host's rates and at rates far apart: a change of rate leaves
// the position beyond the new step or the accumulators far beyond the new gain's range (then clamped).
TEST(CoreMgbaResampleTest, MatchesFrameByFrameWalk) {
  const std::vector<uint8_t> rom = kestrin::test::busy_rom();
  const kestrin_core_options options{48000, 0, kestrin_core_kind_mgba, 0};
  CorePtr core(kestrin_core_create(rom.data(), rom.size(), &options));
  ASSERT_TRUE(core);
  const Block blocks[] = {
      {48000, 2194, 0}, {48000, 1, 0},   {48000, 7, 0},    {44100, 2194, 0}, {47950, 4096, 3}, {48013, 300, 0},
      {8000, 2194, 1},  {192000, 50, 0}, {1000, 4096, 2},  {262144, 700, 0}, {131072, 999, 0}, {22050, 2194, 3},
      {400000, 9, 1},   {1000, 2194, 1}, {400000, 300, 0}, {32768, 2194, 0}, {48000, 4096, 0},
  };
  std::mt19937 random(1234);
  ReferenceResampler reference;
  std::vector<int16_t> produced;
  std::vector<int16_t> taken(2 * kestrin_core_ring_frames);
  for (const Block &block : blocks) {
    const std::vector<int16_t> input = make_input(block, random);
    reference.run(block.rate, input);
    kestrin_core_mgba_seam_resample(core.get(), block.rate, input.data(), block.frames);
    const size_t count = kestrin_core_take_audio(core.get(), taken.data(), taken.size());
    produced.insert(produced.end(), taken.begin(), taken.begin() + static_cast<ptrdiff_t>(count));
    ASSERT_EQ(produced.size(), reference.out.size()) << block.rate;
  }
  const auto first_difference = std::mismatch(produced.begin(), produced.end(), reference.out.begin()).first;
  EXPECT_EQ(first_difference - produced.begin(), std::ssize(produced)) << "the first differing sample";
  EXPECT_GT(std::count(produced.begin(), produced.end(), int16_t{32767}), 0);
  EXPECT_GT(std::count(produced.begin(), produced.end(), int16_t{-32768}), 0);
}

// The busy game's audio over 300 frames with the rate nudged as the host loop nudges it, as a digest (FNV-1a 64
// over the samples), recorded from the adapter's audio path (blip_buf's read at 131072 Hz, then the resampler).
// A faster path must give the same samples.
TEST(CoreMgbaResampleTest, FrameAudioKeepsItsRecordedDigest) {
  const std::vector<uint8_t> rom = kestrin::test::busy_rom();
  const kestrin_core_options options{48000, 0, kestrin_core_kind_mgba, 0};
  CorePtr core(kestrin_core_create(rom.data(), rom.size(), &options));
  ASSERT_TRUE(core);
  std::vector<int16_t> taken(2 * kestrin_core_ring_frames);
  uint64_t digest = 0xcbf29ce484222325u;
  size_t samples = 0;
  size_t loud = 0;
  for (uint32_t frame = 0; frame < 300; ++frame) {
    kestrin_core_set_sample_rate(core.get(), 48000 - 960 + (frame * 37) % 1921);
    kestrin_core_run_frame(core.get());
    const size_t count = kestrin_core_take_audio(core.get(), taken.data(), taken.size());
    for (size_t i = 0; i < count; ++i) {
      const auto sample = static_cast<uint16_t>(taken[i]);
      for (uint8_t byte : {static_cast<uint8_t>(sample), static_cast<uint8_t>(sample >> 8)}) {
        digest = (digest ^ byte) * 0x100000001b3u;
      }
      loud += taken[i] > 1000 || taken[i] < -1000;
    }
    samples += count;
  }
  EXPECT_GT(samples, 2u * 790 * 300);
  EXPECT_GT(loud, samples / 4);
  EXPECT_EQ(digest, 11754545018344328637u);
}

}  // namespace
