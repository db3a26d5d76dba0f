// Fuzz target: the tile animation (reader, stepper, image listing, matching and following, periods and gaps,
// scroll plans) and the object poses and animations, over arbitrary ROM images, records and game memory.
//
// Input: a header of table locations and records (a byte past the input's end reads 0), then the ROM image
// (whatever is left, at most 64 KiB), copied into a buffer exactly as large, so that a read past it is
// reported. Game memory for the reader and the drawing pass is a fake core's, written from the input.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/input_reader.h"
#include "support/fake_guest.h"
#include "world/animation.h"
#include "world/object_animation.h"
#include "world/object_sprites.h"

namespace {

// A ROM location: mostly inside a 64 KiB image, sometimes absent.
uint32_t location(kestrin::fuzz::input_reader &in) {
  const uint8_t bank = in.byte();
  const uint16_t address = in.word();
  return kestrin_guest_address(address, bank == 0xFF ? 0xFF : bank % 5);
}

kestrin_animation record(kestrin::fuzz::input_reader &in) {
  kestrin_animation r{};
  r.index = in.byte();
  r.flags = in.byte();
  for (auto &s : r.streams) {
    s.counter = in.byte();
    s.pointer = in.word();
  }
  in.fill(r.queue, sizeof r.queue);
  r.head = in.byte();  // unmasked, as a ghost result or a neighbour entry could hold it
  r.tail = in.byte();
  return r;
}

kestrin::test::FakeGuest &fake_guest() {
  static kestrin::test::FakeGuest g;
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin::fuzz::input_reader in{data, size};
  kestrin::test::FakeGuest &g = fake_guest();
  kestrin_guest_table_set &t = g.game.tables;
  t = kestrin_guest_table_set{};
  t.animation_scripts = location(in);
  t.animation_images = location(in);
  t.effect_sprites = location(in);
  t.grass_sprites = location(in);
  for (auto &a : t.object_animations) a = location(in);
  t.pose_bank_base = in.byte();
  in.fill(t.grass_tiles, sizeof t.grass_tiles);
  in.fill(t.water_tiles, sizeof t.water_tiles);
  // Game memory: the animation record's variables, the camera, the layout and the objects.
  t.animation_index = kestrin_guest_address(0xC0E0, 0);
  t.animation_flags = kestrin_guest_address(0xC0E1, 0);
  t.animation_streams = kestrin_guest_address(0xC0E2, 0);
  t.animation_head = kestrin_guest_address(0xC0EE, 0);
  t.animation_tail = kestrin_guest_address(0xC0EF, 0);
  t.animation_queue = kestrin_guest_address(0xD100, 2);
  t.view_y = kestrin_guest_address(0xFFC0, 0);
  t.view_x = kestrin_guest_address(0xFFC2, 0);
  t.policy_input_35 = kestrin_guest_address(0xC0F0, 0);
  t.link_flags = kestrin_guest_address(0xC0F1, 0);
  t.scroll_mode = kestrin_guest_address(0xC0F2, 0);
  t.grass_frame = kestrin_guest_address(0xC0F3, 0);
  t.water_effect = kestrin_guest_address(0xC0F4, 0);
  t.draw_flags = kestrin_guest_address(0xC0F6, 0);
  t.player_y_offset = kestrin_guest_address(0xC0F7, 0);
  t.room_tiles = kestrin_guest_address(0xCA00, 0);
  in.fill(g.at(0xC0E0), 16);
  in.fill(g.at(0xC0F0), 8);
  in.fill(g.at(0xFFC0), 4);
  in.fill(g.at(0xD100, 2), 32);
  in.fill(g.at(0xCA00), 256);
  const uint8_t objects = in.byte();
  for (uint32_t i = 0; i < 64; ++i) {
    uint8_t *o = g.object(i & 3, i >> 2);
    std::memset(o, 0, 64);
    if ((objects >> (i & 7) & 1) != 0) {
      o[0] = 1;
      in.fill(o + 0x0B, 1);
      in.fill(o + 0x0D, 1);
      in.fill(o + 0x0F, 1);
      in.fill(o + 0x1A, 6);
    }
  }
  kestrin_animation live = record(in), neighbour = record(in);
  const uint32_t frames = in.byte();
  const uint8_t placement[7] = {in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), in.byte()};
  kestrin_object_animation object{};
  in.fill(&object, sizeof object);
  const uint32_t first_index = in.byte();
  // The rest is the ROM image.
  const size_t length = std::min<size_t>(in.size - std::min(in.at, in.size), 0x10000);
  std::vector<uint8_t> rom(data + std::min(in.at, in.size), data + std::min(in.at, in.size) + length);
  const uint8_t *r = rom.empty() ? nullptr : rom.data();

  std::vector<uint8_t> tiles(kestrin_animation_tile_buffer_size), bitmap(kestrin_animation_bitmap_size);
  std::vector<uint8_t> shown(2 * 6144);
  const uint8_t *screens[2] = {shown.data(), shown.data() + 6144};
  kestrin_animation read{};
  kestrin_animation_read(g.guest, &read);
  for (int i = 0; i < 4; ++i) {
    kestrin_animation_step(&read, &t, r, length, tiles.data(), bitmap.data());
    kestrin_animation_step_except(&live, static_cast<uint32_t>(i), &t, r, length, tiles.data(), bitmap.data());
  }
  std::array<int16_t, 300> listed{};
  std::array<int32_t, 300> positions{};
  kestrin_animation_images(&live, &t, r, length, listed.data(), positions.data(), 300);
  kestrin_animation_queued_tiles(&neighbour, &t, r, length, bitmap.data());
  kestrin_animation_follow_list list{};
  kestrin_animation_match(&neighbour, &live, &t, r, length, &list);
  kestrin_animation_follow(&neighbour, &live, &list, &t, r, length, tiles.data(), bitmap.data(), screens);
  kestrin_animation_followed_streams(&list);
  for (uint32_t s = 0; s < 5; ++s) kestrin_animation_stream_period(&live, s, &t, r, length);
  kestrin_animation_gap(&live, &neighbour, &t, r, length);
  kestrin_scroll_animation scroll{};
  kestrin_scroll_animation_begin(&scroll, &live, frames, &t, r, length);
  for (uint32_t left = 3; left-- > 0;)
    kestrin_scroll_animation_step(&scroll, left, &t, r, length, tiles.data(), bitmap.data());
  kestrin_scroll_animation_plan(&scroll, frames * 3);
  kestrin_scroll_animation_step(&scroll, 0, &t, r, length, nullptr, nullptr);

  std::array<kestrin_object_sprite_pose, 80> sprites{};
  kestrin_object_sprites_pose(&t, r, length, placement, object.pose_pointer, sprites.data(), 80);
  kestrin_object_sprites_build(g.guest, static_cast<uint16_t>(0xD000 + (first_index << 6)), r, length, sprites.data(),
                               80);
  std::array<kestrin_object_pose_span, 70> spans{};
  std::vector<kestrin_object_sprite_pose> poses(300);
  uint32_t count = 0;
  kestrin_object_sprites_all(g.guest, r, length, first_index, spans.data(), 70, poses.data(), 300, &count);

  kestrin_object_animation after = object;
  for (int i = 0; i < 3; ++i) kestrin_object_animation_step(&after, &t, r, length);
  kestrin_object_animation_one_step(&object, &after, &t, r, length);
  std::array<uint16_t, 40> shown_poses{};
  uint32_t period = 0, changes = 0;
  kestrin_object_animation_poses(&object, &t, r, length, shown_poses.data(), 40, &period, &changes);
  kestrin_object_animation_is_set(&object, after.animation_pointer, &t, r, length);
  return 0;
}
