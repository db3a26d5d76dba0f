// Tile animation on a synthetic ROM: stream scripts in bank 1, an image table whose image i is one tile in bank
// 2 written to tile i of VRAM bank 0, records built by hand (and once read from the fake core's memory).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "guest/guest.h"
#include "support/animation_rom.h"
#include "support/fake_guest.h"
#include "support/synthetic_profile.h"
#include "world/animation.h"

namespace animation_test {
namespace {

using kestrin::test::AnimationRom;
using kestrin::test::flowers;
using kestrin::test::lava;
using kestrin::test::water;

constexpr auto &record = kestrin::test::animation_record;
constexpr uint16_t scripts_at = kestrin::test::animation_scripts_at, images_at = kestrin::test::animation_images_at;

struct AnimationTest : ::testing::Test {
  AnimationRom a;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kestrin_animation_tile_buffer_size);
  void SetUp() override {
    a.cycle(water, {{1, 8}, {2, 8}, {3, 8}});
    a.cycle(lava, {{4, 5}, {5, 0}});
    a.cycle(flowers, {{6, 10}, {7, 10}, {8, 10}});
  }
};

TEST_F(AnimationTest, ARecordWithoutAnimationIsEmpty) {
  kestrin_animation r = record(1, {{1, water}});
  r.index = 0xFF;
  const kestrin_animation before = r;
  EXPECT_EQ(a.step(r, buffer.data()), 0);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  kestrin_animation_follow_list list{};
  const kestrin_animation live = record(1, {{1, water}});
  EXPECT_EQ(kestrin_animation_match(&r, &live, &a.tables, a.rom.data(), a.rom.size(), &list), 0u);
  int16_t tiles[8];
  int32_t positions[8];
  EXPECT_EQ(kestrin_animation_images(&r, &a.tables, a.rom.data(), a.rom.size(), tiles, positions, 8), 0u);
}

TEST_F(AnimationTest, StepsCountDownPushAndCopyOneQueuedImageAFrame) {
  kestrin_animation r = record(1 | 2, {{2, water}, {1, flowers}});
  std::array<uint8_t, kestrin_animation_bitmap_size> bitmap{};
  EXPECT_EQ(a.step(r, buffer.data(), bitmap.data()), 0);  // flowers advanced: image 6 queued
  EXPECT_EQ(r.streams[0].counter, 1);
  EXPECT_EQ(r.streams[1].counter, 10);
  EXPECT_EQ(r.streams[1].pointer, flowers + 2);
  EXPECT_EQ(r.tail, 1);
  EXPECT_EQ(r.queue[1], 6);
  EXPECT_EQ(a.step(r, buffer.data(), bitmap.data()), 1);  // image 6 copied; water pushes image 1
  EXPECT_EQ(r.flags & 0x40, 0x40);
  EXPECT_EQ(buffer[16 * 6], 7);
  EXPECT_EQ(bitmap[0], 1 << 6);
  EXPECT_EQ(r.queue[2], 1);
  // Flag bit 7 advances every enabled stream whatever its counter, and is cleared.
  r.flags |= 0x80;
  a.step(r, buffer.data());
  EXPECT_EQ(r.flags & 0x80, 0);
  EXPECT_EQ(r.streams[0].pointer, water + 4);
  EXPECT_EQ(r.streams[1].pointer, flowers + 4);
  // An excepted stream is neither counted down nor advanced.
  const kestrin_animation_stream kept = r.streams[1];
  kestrin_animation_step_except(&r, 2, &a.tables, a.rom.data(), a.rom.size(), buffer.data(), nullptr);
  EXPECT_EQ(r.streams[1].counter, kept.counter);
}

TEST_F(AnimationTest, AFullQueueDropsTheNextPush) {
  kestrin_animation r = record(0x80 | 1 | 2, {{9, water}, {9, flowers}});
  std::memset(r.queue, 200, sizeof r.queue);
  r.head = 5;
  r.tail = 4;                              // 31 images wait
  EXPECT_EQ(a.step(r, buffer.data()), 1);  // one is copied, water's push fills the ring again
  EXPECT_EQ(r.head, 6);
  EXPECT_EQ(r.tail, 5);
  EXPECT_EQ(r.queue[5], 1);
  EXPECT_EQ(r.queue[6], 200);  // the flowers' push was dropped
  EXPECT_EQ(r.streams[1].pointer, flowers + 2);
  // A queued image whose entry cannot be used fails the frame and leaves the record as it was.
  a.at(1, images_at + 6 * 200)[3] = 0x70;  // destination below VRAM
  const kestrin_animation failing = r;
  EXPECT_EQ(a.step(r, buffer.data()), -1);
  EXPECT_EQ(std::memcmp(&r, &failing, sizeof r), 0);
  EXPECT_EQ(kestrin_animation_step(&r, &a.tables, a.rom.data(), a.rom.size(), nullptr, nullptr), -1);
}

TEST_F(AnimationTest, AJumpWithFCGoesTwoBytesBackAndStillPushesItsImage) {
  const uint16_t p = 0x4500;
  *a.at(1, p - 2) = 0x21;  // the delay
  *a.at(1, p - 1) = 9;     // the next step's image
  *a.at(1, p) = 12;
  *a.at(1, p + 1) = 0xFF;
  *a.at(1, p + 2) = 0xFC;
  kestrin_animation r = record(1, {{1, p}});
  a.step(r, buffer.data());
  EXPECT_EQ(r.streams[0].counter, 0x21);
  EXPECT_EQ(r.streams[0].pointer, p - 1);
  EXPECT_EQ(r.queue[r.tail], 12);
  // Scripts outside the ROM fail the step.
  kestrin_guest_table_set outside = a.tables;
  outside.animation_scripts = kestrin_guest_address(scripts_at, 4);
  kestrin_animation out = record(1, {{1, water}});
  EXPECT_EQ(kestrin_animation_step(&out, &outside, a.rom.data(), a.rom.size(), buffer.data(), nullptr), -1);
  EXPECT_EQ(out.streams[0].counter, 1);
}

TEST_F(AnimationTest, PeriodsAndGaps) {
  const kestrin_animation r = record(1 | 2, {{3, water}, {1, lava}});
  EXPECT_EQ(a.period(r, 0), 24u);
  EXPECT_EQ(a.period(r, 1), 5u + 256u);
  EXPECT_EQ(a.period(r, 2), 0u);  // off
  EXPECT_EQ(a.period(r, 7), 0u);
  // A script that never comes back within 32 steps has no cycle.
  for (uint16_t k = 0; k < 40; ++k) {
    *a.at(1, static_cast<uint16_t>(0x6000 + 2 * k)) = 1;
    *a.at(1, static_cast<uint16_t>(0x6001 + 2 * k)) = 4;
  }
  const kestrin_animation endless = record(1, {{1, 0x6000}});
  EXPECT_EQ(a.period(endless, 0), 0u);
  EXPECT_EQ(a.gap(endless, endless), 0u);
  kestrin_animation moved = endless;
  moved.streams[0].pointer = 0x6002;
  moved.streams[0].counter = 4;
  EXPECT_EQ(a.gap(endless, moved), 1u);  // limit 8192 without a cycle
  kestrin_animation_follow_list list{};
  EXPECT_EQ(kestrin_animation_match(&endless, &endless, &a.tables, a.rom.data(), a.rom.size(), &list), 0u);
  // In step, one frame apart, other masks.
  kestrin_animation b = r;
  EXPECT_EQ(a.gap(r, b), 0u);
  a.step(b, buffer.data());
  EXPECT_EQ(a.gap(r, b), 1u);
  EXPECT_EQ(a.gap(b, r), 1u);
  b.flags = 1;
  EXPECT_EQ(a.gap(r, b), 0xFFFFu);
  b = r;
  b.index = 4;
  EXPECT_EQ(a.gap(r, b), 0xFFFFu);
  // Streams on different pointers of no shared cycle cannot meet.
  b = r;
  b.streams[0].pointer = flowers;
  EXPECT_EQ(a.gap(r, b), 0xFFFFu);
}

TEST_F(AnimationTest, ImagesListQueuedImagesThenEachStreamsScript) {
  kestrin_animation r = record(1, {{3, water}});
  r.head = 40;  // from game memory: masked to 8
  r.tail = 42;  // 10
  r.queue[9] = 7;
  r.queue[10] = 1;
  std::array<int16_t, 16> tiles{};
  std::array<int32_t, 16> positions{};
  const uint32_t n =
      kestrin_animation_images(&r, &a.tables, a.rom.data(), a.rom.size(), tiles.data(), positions.data(), 16);
  ASSERT_EQ(n, 4u);  // 7, 1, then water's 1 (listed already), 2, 3
  EXPECT_EQ(tiles[0], 7);
  EXPECT_EQ(positions[0], 2 * 0x4000 + 16 * 7);
  EXPECT_EQ(tiles[1], 1);
  EXPECT_EQ(tiles[2], 2);
  EXPECT_EQ(tiles[3], 3);
  EXPECT_EQ(kestrin_animation_images(&r, &a.tables, a.rom.data(), a.rom.size(), tiles.data(), positions.data(), 2), 2u);
  std::array<uint8_t, kestrin_animation_bitmap_size> bitmap{};
  EXPECT_EQ(kestrin_animation_queued_tiles(&r, &a.tables, a.rom.data(), a.rom.size(), bitmap.data()), 2u);
  EXPECT_EQ(bitmap[0], (1 << 7) | (1 << 1));
}

TEST_F(AnimationTest, MatchingGivesAContestedLiveStreamToTheLowerNeighbourStream) {
  // Neighbour images 129..131 show the same tiles as live images 1..3, one step later in their script.
  a.cycle(0x4401, {{130, 8}, {131, 8}, {129, 8}});
  a.cycle(0x4481, {{130, 8}, {131, 8}, {129, 8}});
  const kestrin_animation live = record(1, {{3, water}});
  const kestrin_animation neighbour = record(1 | 2, {{3, 0x4401}, {3, 0x4481}});
  kestrin_animation_follow_list list{};
  ASSERT_EQ(kestrin_animation_match(&neighbour, &live, &a.tables, a.rom.data(), a.rom.size(), &list), 1u);
  EXPECT_EQ(list.entries[0].neighbour_stream, 0);
  EXPECT_EQ(list.entries[0].live_stream, 0);
  EXPECT_EQ(list.entries[0].phase, 1);
  EXPECT_EQ(list.entries[0].length, 3);
  EXPECT_EQ(kestrin_animation_followed_streams(&list), 1u);
  // Other delays do not fit.
  a.cycle(0x4401, {{130, 8}, {131, 9}, {129, 7}});
  EXPECT_EQ(kestrin_animation_match(&neighbour, &live, &a.tables, a.rom.data(), a.rom.size(), &list), 1u);
  EXPECT_EQ(list.entries[0].neighbour_stream, 1);
}

TEST_F(AnimationTest, AFollowWaitsUntilTheLiveScreenShowsTheImage) {
  a.cycle(0x4401, {{130, 8}, {131, 8}, {129, 8}});
  kestrin_animation live = record(1, {{5, water + 2}});  // live step 1 next: it shows image 1
  kestrin_animation neighbour = record(1, {{3, 0x4401}});
  kestrin_animation_follow_list list{};
  ASSERT_EQ(kestrin_animation_match(&neighbour, &live, &a.tables, a.rom.data(), a.rom.size(), &list), 1u);
  std::vector<uint8_t> shown(6144);
  const uint8_t *screens[2] = {shown.data(), nullptr};
  EXPECT_EQ(kestrin_animation_follow(&neighbour, &live, &list, &a.tables, a.rom.data(), a.rom.size(), buffer.data(),
                                     nullptr, screens),
            0u);
  EXPECT_EQ(neighbour.streams[0].counter, 5);
  EXPECT_EQ(neighbour.streams[0].pointer, 0x4401);  // neighbour step 0 goes with live step 1
  EXPECT_EQ(list.entries[0].pending, 1);
  std::memset(&shown[16 * 1], 2, 16);  // the live screen now shows image 1
  EXPECT_EQ(kestrin_animation_follow(&neighbour, &live, &list, &a.tables, a.rom.data(), a.rom.size(), buffer.data(),
                                     nullptr, screens),
            1u);
  EXPECT_EQ(list.entries[0].pending, 0);
  EXPECT_EQ(buffer[16 * 129], 2);  // the neighbour's image of that step
  EXPECT_EQ(kestrin_animation_follow(&neighbour, &live, &list, &a.tables, a.rom.data(), a.rom.size(), buffer.data(),
                                     nullptr, screens),
            0u);
  // Without shown tile data the copy is made at once.
  live.streams[0].pointer = water + 4;
  EXPECT_EQ(kestrin_animation_follow(&neighbour, &live, &list, &a.tables, a.rom.data(), a.rom.size(), buffer.data(),
                                     nullptr, nullptr),
            1u);
}

TEST_F(AnimationTest, ScrollPlansAreWholeCycles) {
  const kestrin_animation live = record(1, {{1, water}});
  kestrin_scroll_animation scroll{};
  EXPECT_EQ(kestrin_scroll_animation_begin(&scroll, &live, 40, &a.tables, a.rom.data(), a.rom.size()), 1u);
  EXPECT_EQ(scroll.planned[0], 48u);
  EXPECT_EQ(kestrin_scroll_animation_plan(&scroll, 30), 1u);
  EXPECT_EQ(scroll.planned[0], 24u);
  EXPECT_EQ(kestrin_scroll_animation_plan(&scroll, 5), 1u);
  EXPECT_EQ(scroll.planned[0], 24u);
  EXPECT_EQ(kestrin_scroll_animation_plan(&scroll, 0), 0u);
  EXPECT_EQ(kestrin_scroll_animation_begin(&scroll, &live, 0, &a.tables, a.rom.data(), a.rom.size()), 0u);
  EXPECT_EQ(kestrin_scroll_animation_step(&scroll, 0, &a.tables, a.rom.data(), a.rom.size(), buffer.data(), nullptr),
            0);
  EXPECT_EQ(scroll.running.streams[0].pointer, water);
}

TEST_F(AnimationTest, AScrollCopiesOnlyWhatTheGamesQueueWillNotShow) {
  kestrin_animation live = record(1, {{1, water}});
  kestrin_scroll_animation scroll{};
  kestrin_scroll_animation_begin(&scroll, &live, 24, &a.tables, a.rom.data(), a.rom.size());
  // Spread over 4 frames: the first runs frames 1..6 (water's first step), ...
  EXPECT_EQ(kestrin_scroll_animation_step(&scroll, 3, &a.tables, a.rom.data(), a.rom.size(), buffer.data(), nullptr),
            1);
  EXPECT_EQ(scroll.progress[0], 6u << 16);
  EXPECT_EQ(kestrin_scroll_animation_step(&scroll, 0, &a.tables, a.rom.data(), a.rom.size(), buffer.data(), nullptr),
            2);
  EXPECT_EQ(scroll.progress[0], 24u << 16);
  EXPECT_EQ(scroll.short_frames[0], 2u);
  // The game's queue holds 1, 2, 3 (in that order, looking back from the tail): nothing is copied.
  live.head = 0;
  live.tail = 4;
  live.queue[1] = 1;
  live.queue[2] = 9;
  live.queue[3] = 2;
  live.queue[4] = 3;
  kestrin_scroll_animation_begin(&scroll, &live, 24, &a.tables, a.rom.data(), a.rom.size());
  EXPECT_EQ(kestrin_scroll_animation_step(&scroll, 0, &a.tables, a.rom.data(), a.rom.size(), buffer.data(), nullptr),
            0);
  // Out of order they do not count: 3 before 2.
  live.queue[3] = 3;
  live.queue[4] = 2;
  kestrin_scroll_animation_begin(&scroll, &live, 24, &a.tables, a.rom.data(), a.rom.size());
  EXPECT_GT(kestrin_scroll_animation_step(&scroll, 0, &a.tables, a.rom.data(), a.rom.size(), buffer.data(), nullptr),
            0);
}

TEST(AnimationReadTest, HeadAndTailFromMemoryStayInsideTheRing) {
  kestrin::test::FakeGuest g;
  ASSERT_NE(g.guest, nullptr);
  auto &t = g.game.tables;
  t.animation_index = kestrin_guest_address(0xC0E0, 0);
  t.animation_flags = kestrin_guest_address(0xC0E1, 0);
  t.animation_streams = kestrin_guest_address(0xC0E2, 0);
  t.animation_head = kestrin_guest_address(0xC0EE, 0);
  t.animation_tail = kestrin_guest_address(0xC0EF, 0);
  t.animation_queue = kestrin_guest_address(0xD100, 2);
  const uint8_t bytes[16] = {7, 0x81, 3, 0x01, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 45};
  std::memcpy(g.at(0xC0E0), bytes, 16);
  *g.at(0xD10C, 2) = 5;
  kestrin_animation r{};
  kestrin_animation_read(g.guest, &r);
  EXPECT_EQ(r.index, 7);
  EXPECT_EQ(r.flags, 0x81);
  EXPECT_EQ(r.streams[0].counter, 3);
  EXPECT_EQ(r.streams[0].pointer, 0x4101);
  EXPECT_EQ(r.head, 8);
  EXPECT_EQ(r.tail, 13);
  EXPECT_EQ(r.queue[12], 5);
  AnimationRom a;
  std::array<int16_t, 64> tiles{};
  std::array<int32_t, 64> positions{};
  r.flags = 0;
  EXPECT_EQ(kestrin_animation_images(&r, &a.tables, a.rom.data(), a.rom.size(), tiles.data(), positions.data(), 64),
            2u);  // images 0 and 5 of the ring positions 9..13
}

}  // namespace
}  // namespace animation_test
