// The fixture world answers what a ghost core does to it, driven here through game memory alone: a prime from
// where it placed Link, the values of normal play, the text of the status-4 case, the warp of a level change
// into group 1, the objects-disable byte, the LCD shadows, and the ROM's self-routed room.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/layout.h"
#include "support/fixture_world.h"
#include "world/ghost.h"
#include "world/ghost_keys.h"

namespace kestrin::test {
namespace {

uint16_t address_of(uint32_t entry) { return kestrin_guest_address_of(entry); }

std::string primeable(WorldRun &run) {
  const char *reason = nullptr;
  const int answer = kestrin_ghost_primeable(run.guest, &reason);
  return answer == 1 ? "yes" : std::string(reason ? reason : "(none)");
}

// Frames with no key until `done` holds (at most `limit`); true when it did.
bool run_until(WorldRun &run, const std::function<bool()> &done, int limit = 200) {
  for (int i = 0; i < limit && !done(); ++i) run.frame(0);
  return done();
}

bool in_play(WorldRun &run) { return run.transition_state() == 2 && run.scroll_mode() == 1; }

TEST(FixtureWorldGhost, NormalPlayIsPrimeableAndEachRefusalIsTheGamesOwnVariable) {
  FixtureWorld world({.room = world_room(2, 2), .x = 0x50, .y = 0x38});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(primeable(run), "yes");
  const kestrin_guest_table_set &t = world.game.tables;
  // What a prime, a level change and a freeze write lies in WRAM bank 0.
  for (uint32_t entry : {t.transition_direction, t.prime_lock, t.objects_disable, t.policy_input_47, t.policy_input_48,
                         t.warp_variables[0], t.warp_variables[1], t.warp_variables[2], t.warp_variables[3],
                         t.policy_input_49, t.large_room, t.bound_x, t.bound_y})
    EXPECT_EQ(kestrin_ghost_bank0_symbol(entry), 1) << std::hex << entry;
  struct Row {
    uint32_t entry;
    const char *reason;
  };
  const Row rows[] = {{t.cutscene_trigger, "a cutscene is triggered"},
                      {t.text_state, "text is active"},
                      {t.menu_state, "a menu is open"},
                      {t.policy_input_37, "transitions are disabled"},
                      {t.link_state_forced, "Link's state is forced"}};
  for (const Row &row : rows) {
    const uint16_t at = address_of(row.entry);
    EXPECT_EQ(run.byte(at), 0) << row.reason;
    run.poke(at, 1);
    EXPECT_EQ(primeable(run), row.reason);
    run.poke(at, 0);
  }
  EXPECT_EQ(primeable(run), "yes");
  // The key snapshot reads every key range (the room flags' four pages among them).
  uint8_t key[kestrin_ghost_max_key];
  EXPECT_GT(kestrin_ghost_key_snapshot(run.guest, key, sizeof key), size_t{1024});
}

// The prime as a ghost makes it: the lock held, Link placed at the edge toward d (6, or the room's limit), the
// direction byte 0x80 | d. The game crosses from there and Link arrives at the far edge of the next room.
TEST(FixtureWorldGhost, APrimeCrossesFromTheEdgeWherePlacedAndTheLockHoldsLink) {
  struct Side {
    int direction;
    uint8_t room;
    uint16_t coordinate;  // Link's pixel byte the placement writes
    uint8_t placed, arrived;
  };
  const Side sides[] = {{0, world_room(2, 1), world_link_y + 1, world_edge_near, 0x76},
                        {1, world_room(3, 2), world_link_x + 1, world_edge_right, 0x07},
                        {2, world_room(2, 3), world_link_y + 1, world_edge_bottom, 0x08},
                        {3, world_room(1, 2), world_link_x + 1, world_edge_near, 0x97}};
  FixtureWorld world({.room = world_room(2, 2), .x = 0x50, .y = 0x38});
  ASSERT_TRUE(world.ok()) << world.error;
  for (const Side &side : sides) {
    SCOPED_TRACE(side.direction);
    WorldRun run(world);
    ASSERT_TRUE(run.settle());
    run.poke(world_prime_lock, 1);
    run.poke(side.coordinate, side.placed);
    run.poke(synthetic_transition_direction, static_cast<uint8_t>(0x80 | side.direction));
    run.frame(0);
    EXPECT_EQ(run.transition_state(), 3) << "the transition starts at once";
    EXPECT_EQ(primeable(run), "scroll mode is not 1 (normal play)");
    ASSERT_TRUE(run_until(run, [&] { return run.room() == side.room && in_play(run); }));
    EXPECT_EQ(run.byte(side.coordinate), side.arrived);
    EXPECT_EQ(run.layout(), world_layout(side.room));
    // Still locked: the keys do not move Link; released, they do (on into the room).
    constexpr uint8_t keys[4] = {kestrin_key_up, kestrin_key_right, kestrin_key_down, kestrin_key_left};
    const uint8_t key = keys[side.direction];
    run.play({{4, key}});
    EXPECT_EQ(run.byte(side.coordinate), side.arrived);
    run.poke(world_prime_lock, 0);
    run.play({{4, key}});
    EXPECT_EQ(run.byte(side.coordinate),
              side.direction == 1 || side.direction == 2 ? side.arrived + 4 : side.arrived - 4);
  }
}

// The status-4 case: the A button, or the scripted delay counting frames of normal play only, shows a text
// for world_text_frames frames while Link waits.
TEST(FixtureWorldGhost, TextShowsForTheAButtonAndForTheScriptedDelayAfterARoomIsEntered) {
  FixtureWorld world({.room = world_room(2, 2), .x = 0x50, .y = 0x38});
  ASSERT_TRUE(world.ok()) << world.error;
  const uint16_t text = address_of(world.game.tables.text_state);
  {
    WorldRun run(world);
    ASSERT_TRUE(run.settle());
    run.frame(kestrin_key_a);
    EXPECT_EQ(run.byte(text), 1);
    EXPECT_EQ(primeable(run), "text is active");
    const uint16_t x = run.link_x();
    run.play({{world_text_frames - 1, kestrin_key_right}});
    EXPECT_EQ(run.byte(text), 1);
    EXPECT_EQ(run.link_x(), x) << "Link waits while the text shows";
    run.frame(kestrin_key_right);
    EXPECT_EQ(run.byte(text), 0);
    run.frame(kestrin_key_right);
    EXPECT_EQ(run.link_x(), x + 0x100);
  }
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  run.poke(world_text_delay, 2);
  run.poke(synthetic_transition_direction, 0x81);
  int frames = 0;
  ASSERT_TRUE(run_until(run, [&] {
    ++frames;
    EXPECT_EQ(run.byte(text), 0) << "no text during the crossing";
    return run.room() == world_room(3, 2) && in_play(run);
  }));
  EXPECT_GT(frames, 40);
  run.frame(0);
  EXPECT_EQ(run.byte(text), 1) << "the first frame of play in the room entered";
  EXPECT_EQ(run.byte(world_text_timer), world_text_frames);
}

// The level change: the warp variables take Link to the same room of group 1 where the screen is, without a
// scroll; group 1 shows one layout in every room, which the ROM readers decode too.
TEST(FixtureWorldGhost, TheWarpLoadsTheSameRoomOfGroupOne) {
  const uint8_t room = world_room(2, 3);
  FixtureWorld world({.room = room, .x = 0x40, .y = 0x30});
  ASSERT_TRUE(world.ok()) << world.error;
  const kestrin_rom_image image = world.image();
  WorldGrid decoded{};
  int large = -1;
  ASSERT_EQ(kestrin_decode_room_layout(&image, &world.game.data, 1, world_room(4, 0), decoded.data(), &large), 0);
  EXPECT_EQ(decoded, world_layout(room, 1));
  EXPECT_NE(world_layout(room, 1), world_layout(room));

  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  const uint16_t offset = run.word(world_screen_offset);
  run.poke(world_warp + 1, room);
  run.poke(world_warp, 0x81);
  run.frame(0);
  EXPECT_EQ(run.group(), 1);
  EXPECT_EQ(primeable(run), "a room is loading");
  EXPECT_EQ(run.byte(world_warp), 0) << "the request is taken";
  bool scrolled = false;
  ASSERT_TRUE(run_until(run, [&] {
    scrolled = scrolled || run.transition_state() == 5;
    return in_play(run);
  }));
  EXPECT_FALSE(scrolled);
  EXPECT_EQ(primeable(run), "yes");
  EXPECT_EQ(run.room(), room);
  EXPECT_EQ(run.layout(), world_layout(room, 1));
  EXPECT_EQ(run.collisions(), world_collisions(room, 1));
  EXPECT_EQ(run.word(world_screen_offset), offset);
  EXPECT_EQ(run.link_x(), 0x4000);
  // A transition inside group 1 loads the same layout beside it.
  run.poke(synthetic_transition_direction, 0x82);
  ASSERT_TRUE(run_until(run, [&] { return run.room() == world_room(2, 4) && in_play(run); }));
  EXPECT_EQ(run.group(), 1);
  EXPECT_EQ(run.layout(), world_layout(world_room(2, 4), 1));
}

// With a large room the warp into its group loads the large layout (which the ROM readers decode as large) whole
// into the background map, without a small room's border; in its normal play the camera follows Link inside
// the room, and the hardware scroll shows it.
TEST(FixtureWorldGhost, TheWarpIntoTheLargeGroupLoadsTheLargeRoomAndTheCameraFollowsLink) {
  FixtureWorld world({.room = world_room(2, 2), .x = 0x50, .y = 0x38, .status_bar = true, .large_room = true});
  ASSERT_TRUE(world.ok()) << world.error;
  const kestrin_rom_image image = world.image();
  WorldGrid decoded{};
  int large = -1;
  ASSERT_EQ(kestrin_decode_room_layout(&image, &world.game.data, world_large_group, 3, decoded.data(), &large), 0);
  EXPECT_EQ(large, 1);
  EXPECT_EQ(decoded, world_large_layout());

  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.layout(), world_layout(world_room(2, 2))) << "group 0 as before";
  const uint16_t offset = run.word(world_screen_offset);
  run.poke(world_warp + 1, 3);
  run.poke(world_warp, 0x80 | world_large_group);
  ASSERT_TRUE(run_until(run, [&] { return run.group() == world_large_group && in_play(run); }));
  EXPECT_EQ(run.room(), 3);
  const WorldGrid layout = world_large_layout();
  const uint8_t block = layout[2 * 16 + 12];  // one of its blocks (the only solid metatile)
  EXPECT_EQ(run.layout(), layout);
  WorldGrid collisions{};
  for (size_t i = 0; i < collisions.size(); ++i) collisions[i] = layout[i] == block ? 0x0F : 0;
  EXPECT_EQ(run.collisions(), collisions);
  // The map shows the layout's last row and column: each metatile on its 2 x 2 cells from the drawing origin.
  const uint8_t *vram = kestrin_guest_vram(run.guest, 0);
  ASSERT_NE(vram, nullptr);
  const int origin_x = (offset & 0xFF) / 8, origin_y = (offset >> 8) / 8;
  uint32_t differ = 0;
  for (int row = 0; row < 11; ++row) {
    for (int column = 0; column < 15; ++column) {
      const uint8_t metatile = layout[static_cast<size_t>(16 * row + column)];
      const uint8_t tile = metatile == block ? 4 : metatile >= 0x20 ? 7 : metatile;  // as the metatiles draw
      const int cell = 32 * ((origin_y + 2 * row) & 31) + ((origin_x + 2 * column) & 31);
      differ += vram[0x1800 + cell] != tile;
    }
  }
  EXPECT_EQ(differ, 0u);

  // The camera: Link's pixel less 80 across and 64 down, held inside the room.
  struct Step {
    uint8_t keys;
    int frames;
    uint16_t camera_x, camera_y;
  };
  const Step steps[] = {{0, 1, 0, 0},
                        {kestrin_key_right, 40, 0x78 - 80, 0},
                        {kestrin_key_down, 56, 0x78 - 80, 48},
                        {kestrin_key_left, 70, 0, 48}};
  for (const Step &step : steps) {
    for (int i = 0; i < step.frames; ++i) run.frame(step.keys);
    run.frame(0);
    EXPECT_EQ(run.word(synthetic_view_x), step.camera_x) << int{step.keys};
    EXPECT_EQ(run.word(synthetic_view_y), step.camera_y) << int{step.keys};
    run.frame(0);  // the next frame's scroll shows it
    EXPECT_EQ(run.byte(0xFF43), static_cast<uint8_t>(step.camera_x + (offset & 0xFF))) << int{step.keys};
    EXPECT_EQ(run.group(), world_large_group);
    EXPECT_EQ(run.room(), 3);
  }
}

// The objects-disable byte: bit 7 holds the enemy's animation; bit 2 alone makes every frame's update end
// with the late-capture routine. The shadows of SCX and SCY follow the hardware's.
TEST(FixtureWorldGhost, TheObjectsDisableByteAndTheLcdShadows) {
  FixtureWorld world({.room = world_room(1, 1), .x = 0x50, .y = 0x38, .objects = true});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  struct Count {
    uint32_t type;
    int seen = 0;
    static void on(void *user, const kestrin_guest_event *event) {
      auto *c = static_cast<Count *>(user);
      if (event->type == c->type) ++c->seen;
    }
  } late{40};
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, world.game.tables.late_capture_routine, late.type, 0), 0);
  ASSERT_EQ(kestrin_guest_add_event_listener(run.guest, Count::on, &late), 0);
  const uint16_t pointer = world_enemy + 0x22;
  const auto animation = [&] { return run.word(pointer) << 8 | run.byte(world_enemy + 0x20); };

  run.play({{20, 0}});
  EXPECT_EQ(late.seen, 0) << "after the first frame of a room, no late capture";
  run.poke(world_objects_disable, 0x8E);
  const int held = animation();
  run.play({{20, 0}});
  EXPECT_EQ(animation(), held);
  EXPECT_EQ(late.seen, 0);
  run.poke(world_objects_disable, 0x04);
  run.play({{20, 0}});
  EXPECT_NE(animation(), held);
  EXPECT_EQ(late.seen, 20);

  // A crossing moves the camera; the shadows keep up every frame.
  run.poke(world_objects_disable, 0);
  run.poke(synthetic_transition_direction, 0x81);
  const uint16_t shadows = address_of(world.game.tables.lcdc_copy);
  int checked = 0;
  ASSERT_TRUE(run_until(run, [&] {
    EXPECT_EQ(run.byte(shadows + 1), run.byte(0xFF42));
    EXPECT_EQ(run.byte(shadows + 2), run.byte(0xFF43));
    ++checked;
    return run.room() == world_room(2, 1) && in_play(run);
  }));
  EXPECT_GT(checked, 40);
  EXPECT_EQ(run.byte(shadows), 0x91);
}

// With the enemy-gone byte (a key variable) set, the room entered has no enemy; the enemy's creation reads it.
TEST(FixtureWorldGhost, TheEnemyGoneKeyVariableEmptiesTheSlot) {
  FixtureWorld world({.room = world_room(1, 1), .x = 0x50, .y = 0x38, .objects = true});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.byte(world_enemy), 1);
  run.poke(world_key_variables + 2, 1);
  run.poke(synthetic_transition_direction, 0x81);
  ASSERT_TRUE(run_until(run, [&] { return run.room() == world_room(2, 1) && in_play(run); }));
  EXPECT_EQ(run.byte(world_enemy), 0);
  const kestrin_guest_table_set &t = world.game.tables;
  EXPECT_TRUE(kestrin_guest_present(t.watch_routines[2]));
  EXPECT_TRUE(kestrin_guest_present(t.traced_routine));
  EXPECT_TRUE(kestrin_guest_present(t.untraced_routine));
}

// The switch: B toggles its byte, a key variable (so a ghost's read trace keeps it), and the switch room loads
// with the block while it is on; without the switch room B leaves the byte alone and the room loads plainly.
TEST(FixtureWorldGhost, TheSwitchRoomLoadsByTheSwitchTheBButtonToggles) {
  for (const bool with_switch : {true, false}) {
    SCOPED_TRACE(with_switch);
    FixtureWorld world({.room = world_room(4, 3), .x = 0x50, .y = 0x38, .switch_room = with_switch});
    ASSERT_TRUE(world.ok()) << world.error;
    WorldRun run(world);
    ASSERT_TRUE(run.settle());
    kestrin_ghost_key_range ranges[kestrin_ghost_max_ranges];
    const int count = kestrin_ghost_key_ranges(&world.game.compat, ranges, kestrin_ghost_max_ranges);
    bool keyed = false;
    for (int i = 0; i < count; ++i)
      keyed |= world_switch >= ranges[i].address && world_switch - ranges[i].address < ranges[i].length;
    EXPECT_TRUE(keyed);
    run.play({{1, kestrin_key_b}, {1, 0}});
    EXPECT_EQ(run.byte(world_switch), with_switch ? 1 : 0);
    run.play({{1, kestrin_key_b}, {1, 0}});
    EXPECT_EQ(run.byte(world_switch), 0);
    run.play({{1, kestrin_key_b}, {1, 0}});
    ASSERT_EQ(run.byte(world_switch), with_switch ? 1 : 0);
    run.poke(synthetic_transition_direction, 0x81);
    ASSERT_TRUE(run_until(run, [&] { return run.room() == world_switch_room && in_play(run); }));
    EXPECT_EQ(run.layout(), with_switch ? world_switched_layout() : world_layout(world_switch_room));
    EXPECT_EQ(run.collisions()[world_switch_position], with_switch ? 0x0F : 0);
    // Switched off again, the room reloads plain; the room left of it never reads the switch.
    if (!with_switch) continue;
    run.play({{1, kestrin_key_b}, {1, 0}});
    run.poke(synthetic_transition_direction, 0x83);
    ASSERT_TRUE(run_until(run, [&] { return run.room() == world_room(4, 3) && in_play(run); }));
    EXPECT_EQ(run.layout(), world_layout(world_room(4, 3)));
    run.play({{1, kestrin_key_b}, {1, 0}});
    run.poke(synthetic_transition_direction, 0x81);
    ASSERT_TRUE(run_until(run, [&] { return run.room() == world_switch_room && in_play(run); }));
    EXPECT_EQ(run.layout(), world_switched_layout());
  }
}

TEST(FixtureWorldGhost, OneRoomIsSelfRoutedInTheRomsTable) {
  FixtureWorld world;
  ASSERT_TRUE(world.ok()) << world.error;
  kestrin_ghost_rooms rooms{};
  kestrin_ghost_find_self_routed_rooms(&rooms, &world.game.compat, world.rom.image.data(), world.rom.image.size());
  for (uint32_t group = 0; group < 8; ++group) {
    for (uint32_t room = 0; room < 256; ++room) {
      const bool routed = group == 0 && room == world_self_routed;
      EXPECT_EQ(kestrin_ghost_room_routine(&rooms, group, room), routed ? 0 : -1) << group << " " << room;
    }
  }
}

}  // namespace
}  // namespace kestrin::test
