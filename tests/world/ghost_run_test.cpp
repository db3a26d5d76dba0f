// Synchronous ghost runs over the fake game of ghost_game.h: priming, the level change, the freeze, the run's
// statuses and ends, the held season and the animation probe.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ghost_game.h"
#include "render/ppu.h"
#include "world/ghost.h"

namespace ghost_run_test {
namespace {

using namespace ghost_game;

struct GhostRun : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(game.make());
    game.play();
  }
  uint8_t &at(uint16_t address) { return game.at(address); }
  kestrin_ghost *ghost() { return game.ghost; }
  int begin(uint32_t direction, int settle = 1, const uint32_t *colours = nullptr) {
    state = game.save();
    return kestrin_ghost_begin_ex(ghost(), state.data(), state.size(), direction, settle, colours, result.get());
  }
  int step(uint32_t frames = 200, uint32_t budget = 160) {
    return kestrin_ghost_step(ghost(), frames, budget, result.get());
  }

  Game game;
  Bytes state;
  std::unique_ptr<kestrin_ghost_result> result = std::make_unique<kestrin_ghost_result>();
};

TEST_F(GhostRun, PrimesTheGamesOwnTransitionAndCapturesTheSettledRoom) {
  kestrin_ghost_set_capture(ghost(), 1);
  std::vector<uint32_t> colours(kestrin_ghost_colour_table_size, 0xFF000000);
  colours[red] = 0xFF123456;
  at(palette_buffer_at) = 0x55;
  at(warp_other_at) = 0x5A;  // the one key variable of this game
  ASSERT_EQ(begin(1, 1, colours.data()), 0);
  EXPECT_EQ(result->key_length, 1u);
  EXPECT_EQ(result->key[0], 0x5A);
  EXPECT_EQ(at(direction_at), 0x81);
  EXPECT_EQ(at(lock_at), 1);
  EXPECT_EQ(result->group_at_priming, 0);
  EXPECT_EQ(result->room_at_priming, start_room);
  EXPECT_EQ(result->frame_at_priming, 0u);
  EXPECT_STREQ(kestrin_ghost_last_reason(ghost()), "");
  // The run stays active between steps of a few frames.
  EXPECT_EQ(step(1), 0);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(result->status, kestrin_ghost_done);
  EXPECT_EQ(result->group, 0);
  EXPECT_EQ(result->room, start_room + 1);
  EXPECT_EQ(result->tiles[175], start_room + 1);
  EXPECT_EQ(result->captured, 1u);
  EXPECT_EQ(result->terrain[0], 0xFF123456u);
  EXPECT_EQ(result->terrain[kestrin_ghost_terrain_rows * 160 - 1], 0xFF123456u);
  EXPECT_EQ(result->lcd_shadows[0], 0x91);
  EXPECT_EQ(result->palette_buffer[0], 0x55);
  EXPECT_EQ(result->background_palettes[0], red & 0xFF);
  EXPECT_EQ(result->object_count, 1u);
  EXPECT_EQ(result->objects[0].object_class, 1);
  EXPECT_EQ(result->objects[0].slot, 2);
  EXPECT_EQ(result->primeable_after, 1u);
  // Play resumed after the scroll; the capture waited a frame more.
  EXPECT_EQ(result->frames_run, 6u);
  // The lock is back, the objects are free again, and the settled state holds the room reached.
  EXPECT_EQ(at(lock_at), lock_value);
  EXPECT_EQ(game.disable_after_load, 0x01 | 0x8E);
  EXPECT_EQ(game.drawn_after_load[0], 0x01);
  EXPECT_EQ(game.drawn_after_load[1], 0x02);
  EXPECT_EQ(at(disable_at), 0x01);
  EXPECT_EQ(at(link_page + 0x1A), 0x81);
  EXPECT_EQ(at(link_page + 0x11A), 0x82);
  const size_t size = kestrin_ghost_settled_state(ghost(), nullptr, 0);
  ASSERT_EQ(size, kestrin_ghost_state_size(ghost()));
  Bytes settled(size);
  EXPECT_EQ(kestrin_ghost_settled_state(ghost(), settled.data(), size - 1), size);  // too small: not copied
  EXPECT_EQ(kestrin_ghost_settled_state(ghost(), settled.data(), size), size);
  EXPECT_EQ(settled[1 + room_at - 0xC000], start_room + 1);

  // A chained run from the settled state goes one room further.
  ASSERT_EQ(kestrin_ghost_begin_ex(ghost(), settled.data(), size, 1, 1, nullptr, result.get()), 0);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(result->room, start_room + 2);
  EXPECT_EQ(result->terrain[0], kestrin_ppu_rgb555(red));  // no colour table this time
}

TEST(GhostCreation, RefusesWhatItCannotRunAndFreesTheCore) {
  Game game;
  const Bytes &rom = game.rom.rom.image;
  EXPECT_EQ(kestrin_ghost_create(rom.data(), 1024, &game.compat, kestrin_core_kind_mgba), nullptr);
  EXPECT_EQ(kestrin_ghost_create(rom.data(), rom.size(), &game.compat, 7), nullptr);
  EXPECT_EQ(kestrin_ghost_create_on(nullptr, rom.data(), rom.size(), &game.compat), nullptr);
  // A profile without tables: the made core is destroyed with the refusal (the sanitizers see a leak else).
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 1};
  kestrin_compat bare{};
  EXPECT_EQ(kestrin_ghost_create_on(kestrin_fake_core_create(rom.data(), rom.size(), &options, 8192), rom.data(),
                                    rom.size(), &bare),
            nullptr);
  // A game without the built-in hook points cannot have a guest attached.
  game.tables.room_load_routine = kestrin_guest_absent;
  EXPECT_FALSE(game.make());
  kestrin_ghost_destroy(nullptr);
}

TEST_F(GhostRun, WithoutSettleTheRunFinishesAtTheLoad) {
  kestrin_ghost_set_capture(ghost(), 1);
  state = game.save();
  ASSERT_EQ(kestrin_ghost_run_ex(ghost(), state.data(), state.size(), 2, 0, nullptr, 100, result.get()), 1);
  EXPECT_EQ(result->status, kestrin_ghost_done);
  EXPECT_EQ(result->room, start_room + 16);
  EXPECT_EQ(result->frames_run, 2u);
  EXPECT_EQ(result->captured, 0u);
  EXPECT_EQ(result->terrain[0], 0u);
  EXPECT_EQ(result->object_count, 0u);
  EXPECT_EQ(kestrin_ghost_settled_state(ghost(), nullptr, 0), 0u);
  EXPECT_EQ(at(lock_at), lock_value);
  EXPECT_EQ(at(disable_at), 0x01);  // frozen at the load, unfrozen at the end
}

TEST_F(GhostRun, ReadTraceOfTheRoomsLoad) {
  ASSERT_EQ(kestrin_ghost_set_trace(ghost(), 1), 0);
  ASSERT_EQ(begin(2), 0);
  ASSERT_EQ(step(), 1);
  ASSERT_EQ(result->reads.count, 2u);
  EXPECT_EQ(result->reads.addresses[0], room_at);
  EXPECT_EQ(result->reads.addresses[1], traced_read);
  EXPECT_EQ(result->reads_traced, 3u);  // the untraced routine's read is not among them
  EXPECT_EQ(kestrin_ghost_read_counts(ghost())[room_at], 2u);
  EXPECT_EQ(kestrin_ghost_read_counts(ghost())[untraced_read], 0u);
  // With load counters every read of the primed run is counted.
  ASSERT_EQ(kestrin_ghost_set_trace_load(ghost(), 1), 0);
  game.play();
  ASSERT_EQ(begin(2), 0);
  ASSERT_EQ(step(), 1);
  EXPECT_EQ(kestrin_ghost_load_read_counts(ghost())[untraced_read], 1u);
  ASSERT_EQ(kestrin_ghost_set_trace_load(ghost(), 0), 0);
  // Off: nothing is traced.
  ASSERT_EQ(kestrin_ghost_set_trace(ghost(), 0), 0);
  game.play();
  ASSERT_EQ(begin(2), 0);
  ASSERT_EQ(step(), 1);
  EXPECT_EQ(result->reads.count, 0u);
  EXPECT_EQ(result->reads_traced, 0u);
}

TEST_F(GhostRun, EdgePlacementOfAPrimedLink) {
  struct Row {
    const char *what;
    uint32_t direction;
    uint8_t large, coordinate, beside, gate_105, gate_155;
    bool gate_155_present;
    uint8_t page;
    uint8_t expected;
  };
  const Row rows[] = {
      // Up, small: distance (0x14 - 16 + 128) = 132 and the bottom limit 0x78 below it: near; slot 1 is 0x0A.
      {"up beside", 0, 0, 0x14, 0x0A, 0, 0, false, 0xD0, 6},
      {"left, entry 155 absent", 3, 0, 0x12, 0, 0x80, 0, false, 0xD0, 0x12},
      {"left, gates allow", 3, 0, 0x12, 0, 0x80, 0, true, 0xD0, 6},
      {"left, gate 155 forbids", 3, 0, 0x12, 0, 0x80, 0x80, true, 0xD0, 0x12},
      {"right, not near", 1, 0, 0xA0, 0x0A, 0, 0, false, 0xD0, 0xA0},
      {"right, at the edge", 1, 0, 0x93, 0x0A, 0, 0, false, 0xD0, 0x98},
      {"down, large room", 2, 1, 0x20, 0, 0, 0, false, 0xD0, 0x78},
      {"Link's page outside the objects", 2, 1, 0x20, 0, 0, 0, false, 0xC0, 0x20},
  };
  for (const Row &r : rows) {
    game.play();
    game.tables.edge_gates[2] = r.gate_155_present ? w(gates_at + 2) : kestrin_guest_absent;
    const bool vertical = r.direction % 2 == 0;
    at(large_at) = r.large;
    at(link_page + (vertical ? 0x0B : 0x0D)) = r.coordinate;
    at(link_page + 0x101) = r.beside;
    at(gates_at + 1) = r.gate_105;
    at(gates_at + 2) = r.gate_155;
    at(page_at) = r.page;
    game.answers = false;
    ASSERT_EQ(begin(r.direction), 0) << r.what;
    EXPECT_EQ(at(link_page + (vertical ? 0x0B : 0x0D)), r.expected) << r.what;
    EXPECT_EQ(at(direction_at), 0x80 | r.direction) << r.what;
  }
}

TEST_F(GhostRun, PrimeClearsAWarpRequestOfKindSix) {
  at(warp_at) = 0x36;
  at(warp_other_at) = 9;
  ASSERT_EQ(begin(0), 0);
  EXPECT_EQ(at(warp_at), 0);
  EXPECT_EQ(at(warp_other_at), 0);
  game.play();
  at(warp_at) = 0x35;
  at(warp_other_at) = 9;
  // Another kind of request stays.
  ASSERT_EQ(begin(0), 0);
  EXPECT_EQ(at(warp_at), 0x35);
  EXPECT_EQ(at(warp_other_at), 9);
}

TEST_F(GhostRun, StatusesAndTheLockAtEveryEnd) {
  struct Row {
    const char *what;
    std::function<void(GhostRun &)> setup;  // before the live state is saved
    bool corrupt;
    int begin, step;
    uint32_t status;
    const char *reason;
    uint32_t frames;
  };
  const Row rows[] = {
      {"a savestate the core refuses", [](GhostRun &) {}, true, -1, -1, 1, "", 0},
      {"not primeable without prerun", [](GhostRun &t) { t.at(game_state_at) = 3; }, false, -1, -1, 2,
       "game state is not 2 (playing)", 0},
      {"neither primeable nor prerunnable",
       [](GhostRun &t) {
         kestrin_ghost_set_prerun(t.ghost(), 240);
         t.at(text_at) = 1;
       },
       false, -1, -1, 2, "text is active", 0},
      {"a blind prerun out of its budget",
       [](GhostRun &t) {
         kestrin_ghost_set_prerun(t.ghost(), 10);
         t.at(cutscene_at) = 0;
       },
       false, 0, -1, 3, "a room is loading", 10},
      {"the game never answers the prime", [](GhostRun &t) { t.game.answers = false; }, false, 0, -1, 3, "", 20},
      {"text while the room settles", [](GhostRun &t) { t.game.text_after_load = true; }, false, 0, -1, 4, "", 5},
      {"done", [](GhostRun &) {}, false, 0, 1, 0, "", 6},
  };
  for (const Row &r : rows) {
    game.play();
    kestrin_ghost_set_prerun(ghost(), 0);
    game.answers = true;
    game.text_after_load = false;
    r.setup(*this);
    state = game.save();
    if (r.corrupt) state[0] ^= 0xFF;
    EXPECT_EQ(kestrin_ghost_begin_ex(ghost(), state.data(), state.size(), 1, 1, nullptr, result.get()), r.begin)
        << r.what;
    if (r.begin == 0) {
      EXPECT_EQ(step(200, 20), r.step) << r.what;
    }
    EXPECT_EQ(result->status, r.status) << r.what;
    EXPECT_STREQ(kestrin_ghost_last_reason(ghost()), r.reason) << r.what;
    EXPECT_EQ(result->frames_run, r.frames) << r.what;
    EXPECT_EQ(at(lock_at), lock_value) << r.what;
    EXPECT_EQ(step(), -1) << r.what << ": no run is active";
  }
}

TEST_F(GhostRun, LevelChangePrimesOnlyInTheWarpsGroup) {
  kestrin_ghost_set_prerun(ghost(), 320);
  kestrin_ghost_set_level_change(ghost(), 1);
  at(warp_variables_at + 3) = 0x57;
  at(warp_position_at) = 0;
  at(warp_at) = 0x22;
  game.warps = false;
  ASSERT_EQ(begin(2), 0);
  EXPECT_EQ(at(warp_variables_at + 1), start_room);
  EXPECT_EQ(at(warp_variables_at), 0x81);
  EXPECT_EQ(at(warp_position_at), 0x57);
  EXPECT_EQ(at(warp_at), 0);
  EXPECT_EQ(at(warp_variables_at + 2), 3);
  EXPECT_EQ(at(direction_at), 0);  // not primed in group 0
  EXPECT_EQ(step(3), 0);
  EXPECT_EQ(at(direction_at), 0);
  game.warps = true;  // the game warps at its next frame
  EXPECT_EQ(step(1), 0);
  EXPECT_EQ(at(group_at), 1);
  EXPECT_EQ(at(direction_at), 0);
  EXPECT_EQ(step(1), 0);  // primed now, then its first frame
  EXPECT_EQ(result->frame_at_priming, 4u);
  EXPECT_EQ(result->group_at_priming, 1);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(result->group, 1);
  EXPECT_EQ(result->room, start_room + 16);

  // Without a prerun budget, or without the warp's variables, the warp cannot be set.
  game.play();
  kestrin_ghost_set_prerun(ghost(), 0);
  EXPECT_EQ(begin(2), -1);
  EXPECT_STREQ(kestrin_ghost_last_reason(ghost()), "the warp cannot be set");
  EXPECT_EQ(result->status, kestrin_ghost_not_primed);
  kestrin_ghost_set_prerun(ghost(), 320);
  game.tables.warp_variables[2] = kestrin_guest_absent;
  EXPECT_EQ(begin(2), -1);
  EXPECT_STREQ(kestrin_ghost_last_reason(ghost()), "the warp cannot be set");
  at(menu_at) = 1;
  EXPECT_EQ(begin(2), -1);
  EXPECT_STREQ(kestrin_ghost_last_reason(ghost()), "a menu is open");
  // Values outside 0..7 are no level change.
  game.play();
  kestrin_ghost_set_level_change(ghost(), 8);
  EXPECT_EQ(begin(2), 0);
  EXPECT_EQ(at(direction_at), 0x82);
}

TEST_F(GhostRun, HeldSeasonAndFixedSeasonAreas) {
  // Group 0's areas: rooms 0x11 and 0x12 area 0xF3 (fixed-season), every other room area 5 (present, no
  // seasonal tile: fixed too, but another area), area 7 nowhere (not fixed).
  Bytes areas(256, 5);
  areas[0x11] = areas[0x12] = 0xF3;
  game.rom.poke(6, areas_at, areas);
  game.tables.season_areas = kestrin_guest_address(areas_at, 6);
  game.compat.seasons_rules = 1;
  kestrin_ghost_destroy(game.ghost);
  game.ghost = nullptr;
  ASSERT_TRUE(game.make());
  struct Row {
    const char *what;
    int32_t held;
    uint32_t direction;
    uint8_t next_area;
    uint8_t season, area;  // after the run
  };
  const Row rows[] = {
      {"another area", 3, 2, 7, 3, 7},           {"the same fixed-season area", 3, 1, 7, 2, 7},
      {"the game's own season", -2, 2, 7, 2, 7}, {"the loaded area is fixed", -2, 2, 0xF3, 2, 0x44},
      {"no season held", -1, 2, 7, 2, 0x44},
  };
  for (const Row &r : rows) {
    game.play();
    at(season_at) = 2;
    at(area_at) = 0x44;
    at(next_area_at) = r.next_area;
    kestrin_ghost_set_held_season(ghost(), r.held);
    ASSERT_EQ(begin(r.direction), 0) << r.what;
    EXPECT_EQ(at(season_at), r.season) << r.what;
    EXPECT_EQ(step(), 1) << r.what;
    EXPECT_EQ(at(area_at), r.area) << r.what;
    EXPECT_EQ(result->five_bytes[3], r.season) << r.what;
  }
  EXPECT_EQ(kestrin_ghost_area_holds_season(ghost(), 0xF3), 0);
  EXPECT_EQ(kestrin_ghost_area_holds_season(ghost(), 7), 1);
  // Values outside the seasons are none.
  game.play();
  at(season_at) = 2;
  kestrin_ghost_set_held_season(ghost(), 4);
  ASSERT_EQ(begin(2), 0);
  EXPECT_EQ(at(season_at), 2);
}

TEST_F(GhostRun, ProbeMarksAnObjectAfterTwoMatchingUpdatesWithinFourFrames) {
  struct Row {
    const char *what;
    uint32_t update_every;
    uint8_t counter_step;
    bool identity_changes;
    bool probe_on;
    uint8_t probed;
    uint32_t frames;
  };
  const Row rows[] = {
      {"an update every frame", 1, 1, false, true, 1, 2},     {"every second frame", 2, 1, false, true, 1, 4},
      {"too few updates", 3, 1, false, true, 0, 4},           {"the counter jumps", 1, 2, false, true, 0, 2},
      {"another object in the slot", 1, 1, true, true, 0, 2}, {"probe off", 1, 1, false, false, 0, 0},
  };
  kestrin_ghost_set_capture(ghost(), 1);
  for (const Row &r : rows) {
    game.play();
    game.update_every = r.update_every;
    game.counter_step = r.counter_step;
    game.identity_changes = r.identity_changes;
    game.probe_frames = 0;
    kestrin_ghost_set_probe(ghost(), r.probe_on ? 1 : 0);
    ASSERT_EQ(begin(1), 0) << r.what;
    ASSERT_EQ(step(), 1) << r.what;
    ASSERT_EQ(result->object_count, 1u) << r.what;
    EXPECT_EQ(result->objects[0].animation_probed, r.probed) << r.what;
    EXPECT_EQ(result->probe_frames, r.frames) << r.what;
    EXPECT_EQ(at(disable_at), 0x01) << r.what;  // the probe's bit is put back
  }
  // An object whose byte 1 changed before the capture is not probed at all.
  game.play();
  game.update_every = 1;
  game.counter_step = 1;
  game.identity_changes = false;
  kestrin_ghost_set_probe(ghost(), 1);
  ASSERT_EQ(begin(1), 0);
  ASSERT_EQ(step(4), 0);  // the room has loaded and play resumes; no capture yet
  at(object_at + 1) = object_id + 2;
  ASSERT_EQ(step(), 1);
  EXPECT_EQ(result->objects[0].animation_probed, 0);
  EXPECT_EQ(result->probe_frames, 0u);
}

}  // namespace
}  // namespace ghost_run_test
