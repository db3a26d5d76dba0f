// The trackers, poses and tile animation on mGBA with the fixture world's enemy and animated tiles: 300 frames
// through room changes, the live trackers fed through a guest listener.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "support/fixture_world.h"
#include "world/animation.h"
#include "world/object_sprites.h"
#include "world/objects.h"
#include "world/sprites.h"

namespace objects_run_test {
namespace {

using kestrin::test::FixtureWorld;
using kestrin::test::WorldRun;

struct Trackers {
  kestrin_objects *objects;
  kestrin_sprites *sprites;
};

void feed(void *user, const kestrin_guest_event *event) {
  auto *t = static_cast<Trackers *>(user);
  kestrin_objects_event(t->objects, event);
  kestrin_sprites_event(t->sprites, event);
}

// The record's fields, printed: records compare field by field (the streams have padding).
std::string describe(const kestrin_animation &r) {
  std::ostringstream out;
  out << "index " << int{r.index} << " flags " << int{r.flags};
  for (const kestrin_animation_stream &st : r.streams) out << " (" << int{st.counter} << ", " << st.pointer << ")";
  out << " head " << int{r.head} << " tail " << int{r.tail} << " queue";
  for (uint8_t q : r.queue) out << " " << int{q};
  return out.str();
}

struct ObjectsRunTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << world.error;
    ASSERT_TRUE(run.ok());
    trackers = {kestrin_objects_create(run.guest), kestrin_sprites_create(run.guest)};
    ASSERT_NE(trackers.objects, nullptr);
    ASSERT_NE(trackers.sprites, nullptr);
    ASSERT_EQ(kestrin_objects_add_hooks(run.guest), 0);
    ASSERT_EQ(kestrin_sprites_add_hooks(run.guest), 0);
    ASSERT_EQ(kestrin_guest_add_event_listener(run.guest, feed, &trackers), 0);
  }
  void TearDown() override {
    kestrin_guest_remove_event_listener(run.guest, feed, &trackers);
    kestrin_objects_destroy(trackers.objects);
    kestrin_sprites_destroy(trackers.sprites);
  }

  std::array<uint8_t, 160> shadow_oam() {
    std::array<uint8_t, 160> oam{};
    for (uint16_t i = 0; i < 160; ++i)
      oam[i] = run.byte(static_cast<uint16_t>(kestrin::test::synthetic_sprite_buffer + i));
    return oam;
  }

  FixtureWorld world{{.room = kestrin::test::world_room(1, 1), .x = 0x80, .y = 0x38, .objects = true}};
  WorldRun run{world};
  Trackers trackers{};
};

TEST_F(ObjectsRunTest, TagsPosesNumbersAndTheAnimationFollowTheGame) {
  ASSERT_TRUE(run.settle());
  const auto rom = kestrin_guest_rom(run.guest);
  const kestrin_guest_table_set &tables = world.game.tables;
  kestrin_animation before{};
  kestrin_animation_read(run.guest, &before);
  ASSERT_EQ(before.index, 1);
  std::vector<uint8_t> tiles(kestrin_animation_tile_buffer_size);
  uint32_t passes_seen = 0, checked_passes = 0, animation_frames = 0, shadows = 0, latched_checks = 0;
  std::set<uint8_t> rooms;
  kestrin_sprites_stats(trackers.sprites, &passes_seen, nullptr, nullptr, nullptr);
  const kestrin::test::WorldScript script = {
      {70, kestrin_key_right}, {80, kestrin_key_down}, {80, kestrin_key_left}, {70, kestrin_key_up}};
  run.play(script, [&] {
    // The tile animation: the model steps the last record into this frame's. A frame whose vblank the game
    // spent loading a room has no step (the record is unchanged: a step always counts the stream down).
    kestrin_animation now{};
    kestrin_animation_read(run.guest, &now);
    if (describe(now) != describe(before)) {
      kestrin_animation model = before;
      ASSERT_GE(kestrin_animation_step(&model, &tables, rom.data(), rom.size(), tiles.data(), nullptr), 0);
      ASSERT_EQ(describe(model), describe(now)) << "frame " << run.frame_number;
      before = now;
      ++animation_frames;
    }

    kestrin_objects_latch(trackers.objects);
    uint32_t passes = 0, mismatched = 0;
    kestrin_sprites_stats(trackers.sprites, &passes, &mismatched, nullptr, nullptr);
    ASSERT_EQ(mismatched, 0u) << "frame " << run.frame_number;
    if (passes == passes_seen) return;
    passes_seen = passes;
    // The pass just ended: its tags cover the shadow OAM's entries exactly.
    const std::array<uint8_t, 160> oam = shadow_oam();
    std::array<kestrin_sprite_tag, kestrin_sprites_max_tags> tags{};
    const uint32_t n =
        kestrin_sprites_tags_for_oam(trackers.sprites, oam.data(), tags.data(), kestrin_sprites_max_tags);
    const uint32_t fill = run.byte(kestrin::test::world_oam_fill) / 4;
    uint32_t covered = 0;
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(tags[i].first, covered);
      covered += tags[i].count;
      EXPECT_EQ(tags[i].object_class, 2);
      EXPECT_EQ(tags[i].slot, 1);
    }
    ASSERT_EQ(covered, fill) << "frame " << run.frame_number;
    ASSERT_GE(n, 1u);
    // The enemy's sprites as built from its record equal the entries of its tags, its own and its shadow's.
    std::array<kestrin_object_sprite_pose, 16> built{};
    const int count =
        kestrin_object_sprites_build(run.guest, kestrin::test::world_enemy, rom.data(), rom.size(), built.data(), 16);
    ASSERT_EQ(count, static_cast<int>(fill));
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t e = tags[i].first; e < uint32_t{tags[i].first} + tags[i].count; ++e) {
        const kestrin_object_sprite_pose &p = built[e];
        EXPECT_EQ(p.kind, tags[i].shadow != 0 ? 2 : 0);
        EXPECT_EQ(p.oam_y, oam[4 * e]) << "entry " << e << " frame " << run.frame_number;
        EXPECT_EQ(p.oam_x, oam[4 * e + 1]);
        EXPECT_EQ(p.tile, oam[4 * e + 2]);
        EXPECT_EQ(p.attributes, oam[4 * e + 3]);
      }
      shadows += tags[i].shadow;
    }
    ++checked_passes;
    // The enemy is numbered and latched with its identity bytes (the room is its second one).
    const uint8_t room = run.room();
    rooms.insert(room);
    std::array<kestrin_object_snapshot, kestrin_objects_records> records{};
    const uint32_t latched = kestrin_objects_latched(trackers.objects, records.data(), kestrin_objects_records);
    ASSERT_EQ(latched, 1u) << "frame " << run.frame_number;
    EXPECT_EQ(records[0].object_class, 2);
    EXPECT_EQ(records[0].slot, 1);
    EXPECT_EQ(records[0].creation, 1);
    EXPECT_EQ(records[0].identity_at_load[0], 0x30);
    EXPECT_EQ(records[0].identity_at_load[1], room);
    EXPECT_EQ(records[0].identity_at_load[2], 7);
    EXPECT_EQ(records[0].randomly_placed, room & 1);
    ++latched_checks;
  });
  EXPECT_GT(animation_frames, 280u);
  EXPECT_GT(checked_passes, 200u);
  EXPECT_GE(rooms.size(), 3u);
  EXPECT_GT(shadows, 0u);
  EXPECT_EQ(latched_checks, checked_passes);
  // The animation ran: images were queued and copied.
  EXPECT_NE(before.streams[0].pointer, 0);
}

}  // namespace
}  // namespace objects_run_test
