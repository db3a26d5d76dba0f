// The object tracker and the sprite tagger on the fake core: events fed as plain records, objects and the
// shadow OAM written straight into memory and read through a passive guest.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guest/guest.h"
#include "support/fake_core.h"
#include "support/fake_guest.h"
#include "support/synthetic_profile.h"
#include "world/objects.h"
#include "world/sprites.h"

namespace objects_test {
namespace {

using kestrin::test::SyntheticGame;

constexpr uint16_t fill_at = 0xC0E0, queue_at = 0xC0E1, killed_at = 0xC0C0, pointer_at = 0xC0D0;
constexpr uint16_t shadow_oam_at = 0xCC00;

using kestrin::test::hook_event;

struct TrackerTest : ::testing::Test {
  void SetUp() override {
    auto &t = game.tables;
    t.oam_fill = kestrin_guest_address(fill_at, 0);
    t.shadow_queue = kestrin_guest_address(queue_at, 0);
    t.killed_enemies = kestrin_guest_address(killed_at, 0);
    t.sprite_buffer = kestrin_guest_address(shadow_oam_at, 0);
    ASSERT_NE(guest, nullptr);
    objects = kestrin_objects_create(guest);
    sprites = kestrin_sprites_create(guest);
    ASSERT_NE(objects, nullptr);
    ASSERT_NE(sprites, nullptr);
  }
  void TearDown() override {
    kestrin_objects_destroy(objects);
    kestrin_sprites_destroy(sprites);
  }

  uint8_t *object(uint32_t object_class, uint32_t slot) { return g.object(object_class, slot); }
  void feed(const kestrin_guest_event &e) { kestrin_objects_event(objects, &e); }
  // The game's slot routine of the class returned with the object at page 0xD0 + slot.
  void create(uint32_t object_class, uint32_t slot, uint16_t creator = 0x4321) {
    uint8_t *o = object(object_class, slot);
    o[0] = 1;
    o[1] = static_cast<uint8_t>(0x10 + slot);
    feed(hook_event(kestrin_guest_event_interaction_slot + object_class - 1, static_cast<uint8_t>(0xD0 + slot), 0,
                    creator));
  }
  std::vector<kestrin_object_snapshot> latched() {
    std::vector<kestrin_object_snapshot> out(kestrin_objects_records);
    out.resize(kestrin_objects_latched(objects, out.data(), kestrin_objects_records));
    return out;
  }
  uint32_t numbered(uint32_t object_class, uint32_t slot) {
    kestrin_object_snapshot records[kestrin_objects_records];
    const uint32_t n = kestrin_objects_snapshot(objects, records, kestrin_objects_records);
    for (uint32_t i = 0; i < n; ++i)
      if (records[i].object_class == object_class && records[i].slot == slot) return records[i].creation;
    return 0;
  }

  void sprite(uint32_t type) {
    const kestrin_guest_event e = hook_event(type);
    kestrin_sprites_event(sprites, &e);
  }
  // An object's drawing: HL points at pointer_at, which holds the object's address; it writes `entries`.
  void draw(uint8_t low, uint8_t high, uint8_t entries, uint8_t shadows = 0) {
    fake->wram[pointer_at - 0xC000] = low;
    fake->wram[pointer_at - 0xC000 + 1] = high;
    const kestrin_guest_event e = hook_event(kestrin_sprites_event_draw, pointer_at >> 8, pointer_at & 0xFF);
    kestrin_sprites_event(sprites, &e);
    fake->wram[fill_at - 0xC000] = static_cast<uint8_t>(fake->wram[fill_at - 0xC000] + 4 * entries);
    fake->wram[queue_at - 0xC000] = static_cast<uint8_t>(fake->wram[queue_at - 0xC000] + 4 * shadows);
    sprite(kestrin_sprites_event_drawn);
  }
  void set_fill(uint8_t entries) { fake->wram[fill_at - 0xC000] = static_cast<uint8_t>(entries * 4); }
  uint8_t *shadow_oam() { return &fake->wram[shadow_oam_at - 0xC000]; }

  kestrin::test::FakeGuest g;
  SyntheticGame &game = g.game;
  kestrin_fake_core *fake = g.fake;
  kestrin_guest *guest = g.guest;
  kestrin_objects *objects = nullptr;
  kestrin_sprites *sprites = nullptr;
};

TEST_F(TrackerTest, ObjectsAreNumberedWhileTheRoomLoadsAndUntilTheLateCapture) {
  feed(hook_event(kestrin_guest_event_room_load));
  create(2, 3, 0x5000);
  create(1, 0);
  EXPECT_EQ(numbered(2, 3), 1u);
  EXPECT_EQ(numbered(1, 0), 2u);
  feed(hook_event(kestrin_guest_event_room_loaded));
  create(3, 5);  // after the load, before the late capture: still numbered
  EXPECT_EQ(numbered(3, 5), 3u);
  object(2, 3)[1] = 0x77;
  feed(hook_event(kestrin_objects_event_late_done));
  create(2, 7);  // after the late event: not numbered
  EXPECT_EQ(numbered(2, 7), 0u);
  create(2, 3);  // a numbered slot reused in normal play loses its number
  EXPECT_EQ(numbered(2, 3), 0u);
  EXPECT_EQ(numbered(1, 0), 2u);
  // Slot pages outside the 16 slots are ignored, in a load and after it.
  feed(hook_event(kestrin_guest_event_room_load));
  feed(hook_event(kestrin_guest_event_enemy_slot, 0xE5));
  feed(hook_event(kestrin_guest_event_enemy_slot, 0x20));
  create(2, 1);
  EXPECT_EQ(numbered(2, 1), 1u);
}

TEST_F(TrackerTest, IdentityAtLoadAndTheLateCaptureOfObjectsStillWithoutIt) {
  feed(hook_event(kestrin_guest_event_room_load));
  create(2, 0);
  object(2, 0)[1] = 0;  // its identity is written later
  create(2, 1);
  feed(hook_event(kestrin_guest_event_room_loaded));
  object(2, 0)[1] = 0x42;
  object(2, 1)[1] = 0x99;
  feed(hook_event(kestrin_objects_event_late_done));
  object(2, 0)[4] = 1;
  object(2, 1)[4] = 1;
  kestrin_objects_latch(objects);
  const auto records = latched();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].identity_at_load[0], 0x42);  // taken late
  EXPECT_EQ(records[1].identity_at_load[0], 0x11);  // kept from the load's end
}

TEST_F(TrackerTest, TheCounterStopsAt255) {
  feed(hook_event(kestrin_guest_event_room_load));
  for (int i = 0; i < 254; ++i) create(1, 2);
  EXPECT_EQ(numbered(1, 2), 254u);
  create(1, 3);
  EXPECT_EQ(numbered(1, 3), 255u);
  create(1, 4);  // the 256th of the load
  EXPECT_EQ(numbered(1, 4), 0u);
}

TEST_F(TrackerTest, StateZeroObjectsAreLatchedOnlyByTheRemainingLatch) {
  feed(hook_event(kestrin_guest_event_room_load));
  create(2, 4, 0x6000);
  create(3, 2);
  feed(hook_event(kestrin_objects_event_placing));
  create(1, 9);
  feed(hook_event(kestrin_objects_event_placed));
  feed(hook_event(kestrin_guest_event_room_loaded));
  object(3, 2)[4] = 2;
  object(1, 9)[4] = 1;
  kestrin_objects_latch(objects);
  auto records = latched();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].object_class, 1);
  EXPECT_EQ(kestrin_objects_randomly_placed(objects, &records[0]), 1);
  EXPECT_EQ(records[1].object_class, 3);
  EXPECT_EQ(kestrin_objects_randomly_placed(objects, &records[1]), 0);
  kestrin_objects_latch_remaining(objects);
  records = latched();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].object_class, 2);
  EXPECT_EQ(records[1].creator, 0x6000);
  EXPECT_EQ(records[1].identity[3], 0);
  // An object no longer in use loses its number at the next latch; its record stays latched.
  object(2, 4)[0] = 0;
  kestrin_objects_latch(objects);
  EXPECT_EQ(numbered(2, 4), 0u);
  EXPECT_EQ(latched().size(), 3u);
}

TEST_F(TrackerTest, AsDrawnKeepsTheLatchedAnimationWordsWhenThePointerIsSet) {
  feed(hook_event(kestrin_guest_event_room_load));
  create(2, 6);
  uint8_t *o = object(2, 6);
  o[4] = 1;
  o[0x0B] = 40;
  o[0x0D] = 50;
  o[0x1E] = 0x34;
  o[0x1F] = 0x12;
  o[0x22] = 0x00;
  o[0x23] = 0x45;
  kestrin_objects_latch(objects);
  auto records = latched();
  ASSERT_EQ(records.size(), 1u);
  o[0x0B] = 44;
  o[0x0D] = 58;
  o[0x1E] = 0x99;
  o[0x22] = 0x03;
  kestrin_objects_note_drawn(objects, records.data(), 1);
  EXPECT_EQ(records[0].drawn_x, 58);
  EXPECT_EQ(records[0].drawn_y >> 8, 44);
  kestrin_object_snapshot shown = kestrin_objects_as_drawn(&records[0]);
  EXPECT_EQ(shown.position[3], 58);
  EXPECT_EQ(shown.position[1], 44);
  EXPECT_EQ(shown.animation, 0x1234);  // latched pointer 0x4500: kept
  EXPECT_EQ(shown.animation_pointer, 0x4500);
  records[0].animation_pointer = 0;
  shown = kestrin_objects_as_drawn(&records[0]);
  EXPECT_EQ(shown.animation, 0x1299);
  EXPECT_EQ(shown.animation_pointer, 0x4503);
  // Another object in the slot: the drawn part comes from the record itself.
  feed(hook_event(kestrin_guest_event_room_load));
  kestrin_objects_note_drawn(objects, records.data(), 1);
  EXPECT_EQ(records[0].drawn_x, 50);
}

TEST_F(TrackerTest, KilledEnemiesLists) {
  const uint8_t list[16] = {5, 0x03, 9, 0x80, 9, 0x01};
  EXPECT_EQ(kestrin_objects_killed_in_list(list, 9), 0x80);
  EXPECT_EQ(kestrin_objects_killed_in_list(list, 7), 0);
  EXPECT_EQ(kestrin_objects_killed_in_list(nullptr, 7), 0);
  std::memcpy(&fake->wram[killed_at - 0xC000], list, 16);
  EXPECT_EQ(kestrin_objects_killed_enemies(guest, 5), 0x03);
  EXPECT_EQ(kestrin_objects_killed_enemies(guest, 6), 0);
  game.tables.killed_enemies = kestrin_guest_absent;
  EXPECT_EQ(kestrin_objects_killed_enemies(guest, 5), 0);
}

// ---- The sprite tagger.

std::vector<kestrin_sprite_tag> frame_tags(kestrin_sprites *s, const uint8_t *oam) {
  std::vector<kestrin_sprite_tag> tags(kestrin_sprites_max_tags);
  tags.resize(kestrin_sprites_tags_for_oam(s, oam, tags.data(), kestrin_sprites_max_tags));
  return tags;
}

TEST_F(TrackerTest, PassesAreValidWhenTheirTagsCoverTheEntriesWritten) {
  shadow_oam()[0] = 1;
  set_fill(0);
  sprite(kestrin_guest_event_transition);
  set_fill(12);  // written by no tagged drawing: still valid without tags
  sprite(kestrin_guest_event_transition_return);
  uint32_t passes = 0, mismatched = 0;
  kestrin_sprites_stats(sprites, &passes, &mismatched, nullptr, nullptr);
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(mismatched, 0u);
  EXPECT_TRUE(frame_tags(sprites, shadow_oam()).empty());

  // The first tag starts at 4 (Link drew before), the enemy in slot 3 and the part in slot 5 follow.
  shadow_oam()[0] = 2;
  sprite(kestrin_guest_event_transition);
  set_fill(4);
  draw(0x80, 0xD3, 3);
  draw(0xC0, 0xD5, 2);
  sprite(kestrin_guest_event_transition_return);
  auto tags = frame_tags(sprites, shadow_oam());
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].first, 4);
  EXPECT_EQ(tags[0].count, 3);
  EXPECT_EQ(tags[0].object_class, 2);
  EXPECT_EQ(tags[0].slot, 3);
  EXPECT_EQ(tags[1].object_class, 3);
  EXPECT_EQ(tags[1].slot, 5);

  // A gap between tags: mismatched, and the frame is not used.
  shadow_oam()[0] = 3;
  sprite(kestrin_guest_event_transition);
  set_fill(0);
  draw(0x40, 0xD1, 2);
  set_fill(5);
  draw(0x40, 0xD2, 1);
  sprite(kestrin_guest_event_transition_return);
  uint32_t largest = 0;
  kestrin_sprites_stats(sprites, &passes, &mismatched, &largest, nullptr);
  EXPECT_EQ(mismatched, 1u);
  EXPECT_EQ(largest, 3u);
  EXPECT_TRUE(frame_tags(sprites, shadow_oam()).empty());
  // The older valid frame is still found.
  shadow_oam()[0] = 2;
  EXPECT_EQ(frame_tags(sprites, shadow_oam()).size(), 2u);
}

TEST_F(TrackerTest, The49thTagIsDroppedAndCounted) {
  sprite(kestrin_guest_event_transition);
  set_fill(0);
  for (int i = 0; i < 49; ++i) {
    const kestrin_guest_event e = hook_event(kestrin_sprites_event_shadow);
    kestrin_sprites_event(sprites, &e);
    set_fill(static_cast<uint8_t>(i % 40 + 1));
    sprite(kestrin_sprites_event_shadowed);
    if (i % 40 == 39) set_fill(0);
  }
  kestrin_sprite_tag tags[kestrin_sprites_max_tags + 4];
  EXPECT_EQ(kestrin_sprites_tags(sprites, tags, kestrin_sprites_max_tags + 4), 48u);
  uint32_t overflow = 0, outside = 0, empty = 0;
  kestrin_sprites_stats(sprites, nullptr, nullptr, nullptr, &overflow);
  EXPECT_EQ(overflow, 1u);
  kestrin_sprites_shadow_stats(sprites, &outside, &empty, nullptr, nullptr);
  EXPECT_EQ(outside, 49u);
  EXPECT_EQ(empty, 49u);
}

TEST_F(TrackerTest, ShadowsInsideAndOutsideAnObjectsDrawing) {
  sprite(kestrin_guest_event_transition);
  set_fill(0);
  // Inside: the enemy in slot 2 draws 2 sprites, its shadow 1, then 1 more of its own.
  fake->wram[pointer_at - 0xC000] = 0x80;
  fake->wram[pointer_at - 0xC000 + 1] = 0xD2;
  const kestrin_guest_event e = hook_event(kestrin_sprites_event_draw, pointer_at >> 8, pointer_at & 0xFF);
  kestrin_sprites_event(sprites, &e);
  set_fill(2);
  sprite(kestrin_sprites_event_shadow);
  set_fill(3);
  sprite(kestrin_sprites_event_shadowed);
  set_fill(4);
  fake->wram[queue_at - 0xC000] = 8;  // it queued two shadows
  sprite(kestrin_sprites_event_drawn);
  // Outside: the queued shadows are drawn for it; the enemy stands in the air, then the queue is empty.
  object(2, 2)[0x0F] = 0xF8;
  for (int i = 0; i < 3; ++i) {
    sprite(kestrin_sprites_event_shadow);
    set_fill(static_cast<uint8_t>(5 + i));
    sprite(kestrin_sprites_event_shadowed);
  }
  sprite(kestrin_guest_event_transition_return);
  kestrin_sprite_tag tags[8];
  const uint32_t n = kestrin_sprites_tags(sprites, tags, 8);
  ASSERT_EQ(n, 6u);
  EXPECT_EQ(tags[0].count, 2);
  EXPECT_EQ(tags[1].shadow, 1);
  EXPECT_EQ(tags[1].first, 2);
  EXPECT_EQ(tags[2].first, 3);  // the drawing goes on after its shadow
  EXPECT_EQ(tags[3].slot, 2);
  EXPECT_EQ(tags[3].shadow, 1);
  EXPECT_EQ(tags[5].object_class, 0);  // the queue ran out
  uint32_t outside = 0, empty = 0, left = 0, grounded = 0;
  kestrin_sprites_shadow_stats(sprites, &outside, &empty, &left, &grounded);
  EXPECT_EQ(outside, 3u);
  EXPECT_EQ(empty, 1u);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(grounded, 0u);
  EXPECT_EQ(frame_tags(sprites, shadow_oam()).size(), 6u);
}

TEST_F(TrackerTest, MovedOamIsAcceptedForOneSharedDifference) {
  sprite(kestrin_guest_event_transition);
  set_fill(0);
  for (int e = 0; e < 4; ++e) {
    shadow_oam()[4 * e] = static_cast<uint8_t>(40 + e);
    shadow_oam()[4 * e + 1] = static_cast<uint8_t>(60 + 8 * e);
    shadow_oam()[4 * e + 2] = static_cast<uint8_t>(e);
  }
  draw(0x00, 0xD0, 2);  // Link's sprites: class 0
  draw(0x80, 0xD1, 2);  // an enemy's
  sprite(kestrin_guest_event_transition_return);
  std::array<uint8_t, 160> oam{};
  std::memcpy(oam.data(), shadow_oam(), 160);
  kestrin_sprite_tag tags[8];
  EXPECT_EQ(kestrin_sprites_tags_for_moved_oam(sprites, oam.data(), tags, 8), 0u);  // identical
  oam[0] += 1;
  oam[1] += 2;
  oam[4] += 1;
  oam[5] += 2;
  EXPECT_EQ(kestrin_sprites_tags_for_moved_oam(sprites, oam.data(), tags, 8), 2u);
  oam[5] += 1;  // two differences
  EXPECT_EQ(kestrin_sprites_tags_for_moved_oam(sprites, oam.data(), tags, 8), 0u);
  oam[5] -= 1;
  oam[8] += 1;  // an enemy's sprite moved
  EXPECT_EQ(kestrin_sprites_tags_for_moved_oam(sprites, oam.data(), tags, 8), 0u);
  oam[8] -= 1;
  oam[2] += 1;  // another tile
  EXPECT_EQ(kestrin_sprites_tags_for_moved_oam(sprites, oam.data(), tags, 8), 0u);
}

TEST_F(TrackerTest, FrameBeforeGivesTheOlderFrame) {
  for (uint8_t pass = 1; pass <= 3; ++pass) {
    shadow_oam()[0] = pass;
    sprite(kestrin_guest_event_transition);
    set_fill(0);
    draw(0x40, 0xD0, pass);
    sprite(kestrin_guest_event_transition_return);
  }
  uint8_t oam[160] = {3}, before[160] = {};
  kestrin_sprite_tag tags[4];
  ASSERT_EQ(kestrin_sprites_frame_before(sprites, oam, before, tags, 4), 1u);
  EXPECT_EQ(before[0], 2);
  EXPECT_EQ(tags[0].count, 2);
  oam[0] = 2;
  ASSERT_EQ(kestrin_sprites_frame_before(sprites, oam, before, tags, 4), 1u);
  EXPECT_EQ(before[0], 1);
  oam[0] = 1;  // the oldest has none before it
  EXPECT_EQ(kestrin_sprites_frame_before(sprites, oam, before, tags, 4), 0u);
  kestrin_sprites_forget(sprites);
  oam[0] = 3;
  EXPECT_EQ(kestrin_sprites_frame_before(sprites, oam, before, tags, 4), 0u);
  EXPECT_TRUE(frame_tags(sprites, oam).empty());
}

TEST_F(TrackerTest, HostileAddressesAndFillBytesStayInRange) {
  sprite(kestrin_guest_event_transition);
  set_fill(0);
  draw(0xC0, 0xE5, 2);                  // above the object pages: class and slot 0
  fake->wram[fill_at - 0xC000] = 0xFC;  // fill 63: tags end at 40
  const kestrin_guest_event e = hook_event(kestrin_sprites_event_draw, pointer_at >> 8, pointer_at & 0xFF);
  kestrin_sprites_event(sprites, &e);
  sprite(kestrin_sprites_event_shadow);
  sprite(kestrin_sprites_event_shadowed);
  sprite(kestrin_sprites_event_drawn);
  sprite(kestrin_guest_event_transition_return);
  kestrin_sprite_tag tags[4];
  ASSERT_EQ(kestrin_sprites_tags(sprites, tags, 4), 1u);
  EXPECT_EQ(tags[0].object_class, 0);
  EXPECT_EQ(tags[0].slot, 0);
  EXPECT_EQ(kestrin_sprites_frames_oam_full(sprites), 1u);
  // Draws from the fill position 40 on add no tag; the queue holds 16 at most.
  sprite(kestrin_guest_event_transition);
  fake->wram[queue_at - 0xC000] = 0;
  draw(0x80, 0xD1, 0, 60);
  sprite(kestrin_guest_event_transition_return);
  uint32_t left = 0;
  kestrin_sprites_shadow_stats(sprites, nullptr, nullptr, &left, nullptr);
  EXPECT_EQ(left, 16u);
  EXPECT_EQ(kestrin_sprites_tags(sprites, tags, 4), 0u);
  // Null trackers and records do nothing.
  kestrin_sprites_event(nullptr, &e);
  kestrin_objects_event(nullptr, &e);
  EXPECT_EQ(kestrin_sprites_tags_for_oam(nullptr, shadow_oam(), tags, 4), 0u);
  uint32_t outside = 7;
  kestrin_sprites_shadow_stats(nullptr, &outside, nullptr, nullptr, nullptr);
  EXPECT_EQ(outside, 0u);
}

}  // namespace
}  // namespace objects_test
