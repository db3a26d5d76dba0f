// Object poses and object animation: objects written into the fake core's memory, pose, effect and animation
// lists in a synthetic ROM.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guest/guest.h"
#include "support/fake_core.h"
#include "support/fake_guest.h"
#include "support/synthetic_profile.h"
#include "world/object_animation.h"
#include "world/object_sprites.h"
#include "world/objects.h"

namespace object_sprites_test {
namespace {

// Tests how objects in game memory become sprites and how their animation scripts advance. The
// fixture points the game tables at fixed RAM addresses and at sprite lists in a synthetic ROM.
// Tests then write objects and state bytes and read back one object's sprites through build() or a
// whole drawing pass through all(). The animation test lays out its own scripts and pose lists in
// the ROM and steps a state through them. Memory persists within a test, so the order of writes
// matters.
constexpr uint16_t frame_at = 0xC0E0, area_at = 0xC0E1, scroll_at = 0xC0E2, group_at = 0xC0E3, grass_frame_at = 0xC0E4,
                   water_at = 0xC0E6, draw_flags_at = 0xC0E8, layout_at = 0xCA00;
constexpr uint16_t camera_x_at = 0xFFC0, camera_y_at = 0xFFC2;
// ROM addresses in the 0x4000 to 0x7FFF window. The tables give them bank 1, so address and offset
// in the ROM image are the same number.
constexpr uint16_t pose = 0x4100, shadow_list = 0x4800, grass_list = 0x4900;
constexpr uint8_t grass_tile = 0x12;

struct PoseTest : ::testing::Test {
  void SetUp() override {
    auto &t = game.tables;
    t.policy_input_35 = kestrin_guest_address(frame_at, 0);
    t.link_flags = kestrin_guest_address(area_at, 0);
    t.scroll_mode = kestrin_guest_address(scroll_at, 0);
    t.active_group = kestrin_guest_address(group_at, 0);
    t.grass_frame = kestrin_guest_address(grass_frame_at, 0);
    t.water_effect = kestrin_guest_address(water_at, 0);
    t.draw_flags = kestrin_guest_address(draw_flags_at, 0);
    t.room_tiles = kestrin_guest_address(layout_at, 0);
    t.view_x = kestrin_guest_address(camera_x_at, 0);
    t.view_y = kestrin_guest_address(camera_y_at, 0);
    t.effect_sprites = kestrin_guest_address(shadow_list, 1);
    t.grass_sprites = kestrin_guest_address(grass_list, 1);
    t.grass_tiles[0] = 0x10;
    t.grass_tiles[1] = 0x1F;
    t.grass_tiles[2] = 0x1F;
    // An entry is y offset, x offset, tile and attributes. The x offset already contains the
    // hardware's 8, while 16 is added to y when the sprite is placed.
    list(pose, {{0, 0, 0x10, 0x00}, {0, 8, 0x12, 0x00}});
    list(shadow_list, {{6, 0, 0x70, 0x01}});
    list(grass_list, {{4, 0, 0x60, 0x02}, {4, 8, 0x61, 0x02}});
    ASSERT_NE(guest, nullptr);
  }

  void list(uint16_t address, std::vector<std::array<uint8_t, 4>> entries) {
    // Writes a count byte followed by four bytes per entry. Nothing checks the size, so lists must
    // not run into each other or past the ROM.
    uint8_t *at = &rom[0x4000 + address - 0x4000];
    at[0] = static_cast<uint8_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(at + 1 + 4 * i, entries[i].data(), 4);
  }
  // A visible object taking terrain effects, at priority p, with the two-sprite pose.
  uint8_t *object(uint32_t object_class, uint32_t slot, uint8_t y, uint8_t x, uint8_t p = 0, int8_t z = 0) {
    // Bytes not written here keep their old values when a slot is reused. In 0x1A, bit 7 makes the
    // object visible, bit 6 lets it take terrain effects, and the low bits hold the priority.
    uint8_t *o = g.object(object_class, slot);
    o[0] = 1;
    o[0x0B] = y;
    o[0x0D] = x;
    o[0x0F] = static_cast<uint8_t>(z);
    o[0x1A] = static_cast<uint8_t>(0xC0 | p);
    o[0x1E] = pose & 0xFF;
    o[0x1F] = pose >> 8;
    return o;
  }
  // Takes work RAM addresses from 0xC000 up; the camera bytes lie in high RAM and are written
  // through hram instead.
  void poke(uint16_t address, uint8_t value) { fake->wram[address - 0xC000] = value; }
  std::vector<kestrin_object_sprite_pose> build(uint32_t object_class, uint32_t slot) {
    std::vector<kestrin_object_sprite_pose> out(16);
    // An object's address is built from its slot's page and its class's 64-byte part: class 2 in
    // slot 3 is 0xD000 + 0x300 + 0x80 = 0xD380.
    const int n = kestrin_object_sprites_build(guest, static_cast<uint16_t>(0xD000 + slot * 256 + object_class * 64),
                                               rom.data(), rom.size(), out.data(), 16);
    // A failure (-1) becomes an empty list, so build() cannot tell it from an object without
    // sprites.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }
  struct pass {
    std::vector<kestrin_object_pose_span> spans;
    std::vector<kestrin_object_sprite_pose> poses;
  };
  pass all(uint32_t first_index) {
    pass p;
    p.spans.resize(64);
    p.poses.resize(256);
    uint32_t count = 0;
    const int n = kestrin_object_sprites_all(guest, rom.data(), rom.size(), first_index, p.spans.data(), 64,
                                             p.poses.data(), 256, &count);
    p.spans.resize(n < 0 ? 0 : static_cast<size_t>(n));
    p.poses.resize(count);
    return p;
  }

  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
  // Must stay declared before the three members below, which are initialised from it in
  // declaration order.
  kestrin::test::FakeGuest g;
  kestrin::test::SyntheticGame &game = g.game;
  kestrin_fake_core *fake = g.fake;
  kestrin_guest *guest = g.guest;
};

TEST_F(PoseTest, PlacingAPose) {
  // Y 212 plus 16 gives OAM y 228, which is screen y 212, read as -44 and out of sight. The last
  // two bytes are added in: attributes 0x20, and 3 on top of tile 0x12 makes 0x15.
  const uint8_t low[7] = {212, 50, 0, 0, 0, 0x20, 3};
  std::array<kestrin_object_sprite_pose, 4> out{};
  ASSERT_EQ(kestrin_object_sprites_pose(&game.tables, rom.data(), rom.size(), low, pose, out.data(), 4), 2);
  EXPECT_EQ(out[0].screen_y, -44);
  EXPECT_EQ(out[0].oam_y, 228);
  EXPECT_EQ(out[0].visible, 0);
  EXPECT_EQ(out[1].oam_x, 58);
  EXPECT_EQ(out[1].screen_x, 50);
  EXPECT_EQ(out[1].tile, 0x15);
  EXPECT_EQ(out[1].attributes, 0x20);
  const uint8_t right[7] = {40, 160, 0, 0, 0, 0, 0};
  // A buffer of one entry cuts the list short and still succeeds.
  ASSERT_EQ(kestrin_object_sprites_pose(&game.tables, rom.data(), rom.size(), right, pose, out.data(), 1), 1);
  EXPECT_EQ(out[0].visible, 1);
  ASSERT_EQ(kestrin_object_sprites_pose(&game.tables, rom.data(), rom.size(), right, pose, out.data(), 4), 2);
  // X 160 plus the entry's 8 is OAM x 168, screen x 160, the first column past the right edge.
  EXPECT_EQ(out[1].oam_x, 168);
  EXPECT_EQ(out[1].visible, 0);
  // A list that leaves the ROM.
  EXPECT_EQ(kestrin_object_sprites_pose(&game.tables, rom.data(), 0x4101, right, pose, out.data(), 4), -1);
  // Plants a count of 1 in the last ROM byte, which leaves no room for the entry it announces.
  rom[0xFFFF] = 1;
  EXPECT_EQ(kestrin_object_sprites_pose(&game.tables, rom.data(), rom.size(), right, 0xFFFF, out.data(), 4), -1);
}

TEST_F(PoseTest, ShadowsTakeTurnsByFrameAndComeBeforeGrass) {
  object(2, 3, 60, 60, 0, -8);
  // The tile is looked up 5 pixels below the object's y: 65 is in row 4 although 60 is in row 3,
  // so the layout index is 0x43.
  fake->wram[layout_at - 0xC000 + ((65 & 0xF0) | (60 >> 4))] = grass_tile;  // grass under it
  poke(frame_at, 2);
  auto sprites = build(2, 3);
  ASSERT_EQ(sprites.size(), 3u);
  // Kind 0 is the object's own pose, 1 is grass and 2 is a shadow. The pose is raised by z, but
  // the shadow keeps to the ground y.
  EXPECT_EQ(sprites[0].kind, 0);
  EXPECT_EQ(sprites[0].oam_y, 60 - 8 + 16);
  EXPECT_EQ(sprites[2].kind, 2);
  EXPECT_EQ(sprites[2].oam_y, 60 + 16 + 6);  // on the ground
  EXPECT_EQ(sprites[2].visible, 1);
  poke(frame_at, 3);
  EXPECT_EQ(build(2, 3).size(), 2u);  // odd frame: no shadow, and never grass while in the air
  // On the ground the grass is drawn over it.
  object(2, 3, 60, 60, 0, 0);
  sprites = build(2, 3);
  ASSERT_EQ(sprites.size(), 4u);
  EXPECT_EQ(sprites[0].kind, 1);
  EXPECT_EQ(sprites[0].tile, 0x60);
  EXPECT_EQ(sprites[2].kind, 0);
  // No effects with the camera below 150, while effects are suppressed, or during a screen scroll.
  fake->hram[camera_y_at - 0xFF80] = 151;
  EXPECT_EQ(build(2, 3).size(), 2u);
  // Each condition is undone before the next is set, so a count of 2 has a single cause.
  fake->hram[camera_y_at - 0xFF80] = 0;
  poke(area_at, 0x20);
  EXPECT_EQ(build(2, 3).size(), 2u);
  poke(area_at, 0);
  poke(scroll_at, 8);
  EXPECT_EQ(build(2, 3).size(), 2u);
  // Invisible or absent objects have no sprites.
  poke(scroll_at, 0);
  // Overwrites the byte object() has just set: the effects bit stays, but without bit 7 not even
  // the pose is returned.
  object(2, 3, 60, 60)[0x1A] = 0x40;
  EXPECT_TRUE(build(2, 3).empty());
}

TEST_F(PoseTest, TheDrawingPassGivesOutOamIndices) {
  object(2, 0, 60, 60);
  fake->wram[layout_at - 0xC000 + ((65 & 0xF0) | (60 >> 4))] = grass_tile;
  pass p = all(38);  // grass takes 38 and 39, the pose no index
  ASSERT_EQ(p.spans.size(), 1u);
  ASSERT_EQ(p.poses.size(), 4u);
  EXPECT_EQ(p.poses[0].index, 38);
  EXPECT_EQ(p.poses[1].index, 39);
  EXPECT_EQ(p.poses[2].has_index, 0);
  EXPECT_EQ(p.poses[3].has_index, 0);
  // Grass is all or nothing, because its two sprites need two of the 40 OAM places and one is
  // left. Pose sprites are taken one by one.
  p = all(39);  // the grass does not fit: none of it has an index, the first pose sprite takes 39
  EXPECT_EQ(p.poses[0].has_index, 0);
  EXPECT_EQ(p.poses[1].has_index, 0);
  EXPECT_EQ(p.poses[2].index, 39);
  EXPECT_EQ(p.poses[3].has_index, 0);
  // A sprite off the hardware's area takes no index; the next one does.
  object(2, 0, 40, 160)[0x1A] = 0x80;
  p = all(0);
  EXPECT_EQ(p.poses[0].index, 0);
  EXPECT_EQ(p.poses[1].visible, 0);
  EXPECT_EQ(p.poses[1].has_index, 0);
}

TEST_F(PoseTest, SeventeenObjectsOfOnePriority) {
  // Fills the sixteen places of priority 1 with class 2, so the class 3 object of the same
  // priority is left out of the pass.
  for (uint32_t s = 0; s < 16; ++s) object(2, s, 40, static_cast<uint8_t>(8 * s))[0x1A] = 0x81;
  object(3, 0, 40, 40)[0x1A] = 0x81;
  object(1, 0, 40, 40)[0x1A] = 0x80;  // priority 0 comes first
  const pass p = all(0);
  ASSERT_EQ(p.spans.size(), 17u);
  EXPECT_EQ(p.spans[0].object_class, 1);
  for (const kestrin_object_pose_span &s : p.spans) EXPECT_NE(s.object_class, 3);
  // One object of priority 0 and fifteen of priority 1 come before it, at two sprites each: 16 * 2
  // = 32.
  EXPECT_EQ(p.spans[16].first, 32);
  EXPECT_EQ(p.spans[16].count, 2);
  // Shadows follow all objects, indexed while room remains.
  object(2, 1, 40, 8, 1, -4)[0x1A] = 0xC1;
  poke(frame_at, 0);
  const pass q = all(0);
  EXPECT_EQ(q.poses.back().kind, 2);
  EXPECT_EQ(q.poses.back().index, 34);  // after the 34 object sprites
  EXPECT_EQ(q.poses.size(), 35u);
}

TEST_F(PoseTest, ObjectAnimation) {
  auto &t = game.tables;
  // Class 2 takes its scripts through entry 2 and its poses through entry 3. Setting entry 3
  // therefore does not give class 3 any data, as the end of this test confirms.
  t.object_animations[2] = kestrin_guest_address(0x5000, 1);
  t.object_animations[3] = kestrin_guest_address(0x5100, 1);
  const auto word = [&](uint16_t at, uint16_t value) {
    rom[at] = static_cast<uint8_t>(value & 0xFF);
    rom[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  word(0x5000, 0x5200);  // id 0's animations
  word(0x5200, 0x5300);
  word(0x5202, 0x5310);
  // A frame is a duration, a byte offset into the pose list and a parameter. 0xFF marks a jump,
  // counted from its second byte: 249 is -7, so 0x5307 leads back to 0x5300.
  const uint8_t script[] = {8, 0, 0x11, 8, 2, 0x22, 0xFF, 249};
  std::memcpy(&rom[0x5300], script, sizeof script);
  const uint8_t looped[] = {4, 0, 1, 5, 2, 2, 6, 0, 3, 0xFF, 0xF6};
  std::memcpy(&rom[0x5310], looped, sizeof looped);
  word(0x5100, 0x5400);  // id 0's pose list
  word(0x5400, 0x4A00);
  // The top two bits of a pose word are dropped, so 0xCB00 is reported as 0x0B00 and 0x4A00 as
  // 0x0A00.
  word(0x5402, 0xCB00);
  EXPECT_EQ(kestrin_object_animation_resolved(&t, 2), 1);
  EXPECT_EQ(kestrin_object_animation_resolved(&t, 1), 0);
  EXPECT_EQ(kestrin_object_animation_resolved(&t, 4), 0);

  // The counter starts at 3: two steps merely count down, and the third reaches 0 and loads the
  // frame at 0x5300.
  kestrin_object_animation s{2, 0, 3, 0, 0x5300, 0};
  const uint8_t *r = rom.data();
  const size_t n = rom.size();
  EXPECT_EQ(kestrin_object_animation_step(&s, &t, r, n), 0);
  EXPECT_EQ(kestrin_object_animation_step(&s, &t, r, n), 0);
  // Kept at counter 1, one step before the frame loads, so that one_step can compare the states on
  // both sides of the change.
  const kestrin_object_animation before = s;
  EXPECT_EQ(kestrin_object_animation_step(&s, &t, r, n), 1);
  EXPECT_EQ(s.counter, 8);
  EXPECT_EQ(s.parameter, 0x11);
  EXPECT_EQ(s.animation_pointer, 0x5303);
  EXPECT_EQ(s.pose_pointer, 0x0A00);  // class 2: no 0x4000 added
  EXPECT_EQ(kestrin_object_animation_one_step(&before, &s, &t, r, n), 1);
  EXPECT_EQ(kestrin_object_animation_one_step(&s, &s, &t, r, n), 0);
  EXPECT_EQ(kestrin_object_animation_is_set(&s, 0x5303, &t, r, n), 1);
  EXPECT_EQ(kestrin_object_animation_is_set(&s, 0x5306, &t, r, n), 0);

  std::array<uint16_t, 8> poses{};
  uint32_t period = 0, changes = 0;
  // Follows the script around its loop once: two frames of 8 make a period of 16 with two pose
  // changes.
  EXPECT_EQ(kestrin_object_animation_poses(&s, &t, r, n, poses.data(), 8, &period, &changes), 2u);
  EXPECT_EQ(poses[1], 0x0B00);
  EXPECT_EQ(period, 16u);
  EXPECT_EQ(changes, 2u);

  // The loop frame (0xFF, 0xF6) continues nine bytes before itself.
  kestrin_object_animation l{2, 0, 1, 0, 0x5319, 0};
  EXPECT_EQ(kestrin_object_animation_step(&l, &t, r, n), 1);
  EXPECT_EQ(l.animation_pointer, 0x5313);
  EXPECT_EQ(l.counter, 4);
  // Reads outside the window or the ROM fail and change nothing.
  kestrin_object_animation bad{2, 0, 1, 0, 0x7FFE, 0};
  EXPECT_EQ(kestrin_object_animation_step(&bad, &t, r, n), -1);
  EXPECT_EQ(bad.animation_pointer, 0x7FFE);
  // Class 1 has no animation table here, so even a readable script address fails.
  bad.object_class = 1;
  bad.animation_pointer = 0x5300;
  EXPECT_EQ(kestrin_object_animation_step(&bad, &t, r, n), -1);
  EXPECT_EQ(kestrin_object_animation_poses(&bad, &t, r, n, poses.data(), 8, &period, &changes), 0u);

  kestrin_object_snapshot snapshot{};
  snapshot.object_class = 3;
  snapshot.animation_probed = 1;
  EXPECT_EQ(kestrin_object_animation_animated(&t, &snapshot), 0);  // class 3's data are absent
  // Whether a class is probed depends on the class alone and needs no tables, unlike the question
  // above.
  EXPECT_EQ(kestrin_object_animation_probed(3), 1);
  EXPECT_EQ(kestrin_object_animation_probed(2), 0);
}

}  // namespace
}  // namespace object_sprites_test
