// The fixture world on mGBA (and on SameBoy when built in): every room predicts with verdict 0 exactly what the game loads, a walk crosses
// room edges natively with the game's transition as the snapshots see it, and runs are deterministic.
#include "support/fixture_world.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/layout.h"
#include "game/tileset.h"
#include "guest/guest_text_box.h"
#include "guest/guest_transaction.h"
#include "support/synthetic_text.h"
#include "world/room_predict.h"
#include "world/room_transition.h"

namespace kestrin::test {
namespace {

// A policy that only watches: every snapshot it is asked with, and the prediction of the entered room made
// from the vblank call in transition state 3 with scroll mode 8 (the game has named the room, not loaded it).
struct Watcher {
  const FixtureWorld *world = nullptr;
  std::vector<kestrin_transition_snapshot> asked;
  int verdict = -1;
  uint8_t predicted_room = 0;
  WorldGrid tiles{}, collisions{};

  static void policy(void *owner, const kestrin_transition_snapshot *s, kestrin_transition_action *) {
    auto *w = static_cast<Watcher *>(owner);
    w->asked.push_back(*s);
    if (s->transition_state == 3 && s->scroll_mode == 8 && s->room_tiles_b == nullptr && w->verdict < 0) {
      const kestrin_rom_image image = w->world->image();
      w->verdict = kestrin_room_predict(&image, &w->world->game.data, s, w->tiles.data(), w->collisions.data());
      w->predicted_room = s->room;
    }
  }
  void install(WorldRun &run) {
    world = &run.world;
    kestrin_guest_set_transition_policy(run.guest, policy, nullptr, this);
  }
  void clear() {
    asked.clear();
    verdict = -1;
  }
};

constexpr uint8_t key_of(int direction) {
  constexpr uint8_t keys[4] = {kestrin_key_up, kestrin_key_right, kestrin_key_down, kestrin_key_left};
  return keys[direction];
}

// Holds the keys until the predicate holds (at most `limit` frames); true when it did.
bool hold_until(WorldRun &run, uint8_t keys, const std::function<bool()> &done, int limit = 400) {
  for (int i = 0; i < limit && !done(); ++i) run.frame(keys);
  return done();
}

// Walks across the edge toward `direction` until the next room is in normal play.
bool cross(WorldRun &run, int direction) {
  const uint8_t from = run.room();
  return hold_until(run, key_of(direction),
                    [&] { return run.room() != from && run.transition_state() == 2 && run.scroll_mode() == 1; });
}

// Walks along one axis to a pixel.
bool walk_to(WorldRun &run, bool across, uint8_t pixel) {
  const auto at = [&] { return static_cast<uint8_t>((across ? run.link_x() : run.link_y()) >> 8); };
  const uint8_t keys = across ? (at() < pixel ? kestrin_key_right : kestrin_key_left)
                              : (at() < pixel ? kestrin_key_down : kestrin_key_up);
  return hold_until(run, keys, [&] { return at() == pixel; });
}

TEST(FixtureWorld, BuildsWithEveryLocationThePredictionReads) {
  FixtureWorld world;
  ASSERT_TRUE(world.ok()) << world.error;
  const kestrin_rom_image image = world.image();
  for (uint32_t entry :
       {0u, 1u, 2u, 3u, 4u, 5u, 6u, 9u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u}) {
    kestrin_data_table_entry e{};
    EXPECT_EQ(kestrin_data_table_get(&world.game.data, entry, &e), 0) << "entry " << entry;
  }
  // The ROM readers find what the game loads: layout and collision table of every room.
  for (int row = 0; row < world_rows; ++row) {
    for (int column = 0; column < world_columns; ++column) {
      const uint8_t room = world_room(column, row);
      WorldGrid tiles{};
      int large = -1;
      ASSERT_EQ(kestrin_decode_room_layout(&image, &world.game.data, 0, room, tiles.data(), &large), 0);
      EXPECT_EQ(large, 0);
      EXPECT_EQ(tiles, world_layout(room));
    }
  }
  uint8_t metatiles[kestrin_tileset_metatiles_size], table[kestrin_tileset_collisions_size];
  int metatiles_found = 0, collisions_found = 0;
  ASSERT_EQ(
      kestrin_decode_tileset_layout(&image, &world.game.data, 1, metatiles, table, &metatiles_found, &collisions_found),
      0);
  EXPECT_EQ(metatiles_found, 1);
  EXPECT_EQ(collisions_found, 1);
  EXPECT_EQ(table[0x11], 0x10) << "tileset 1 has a hole where tileset 0 has a wall";
}

TEST(FixtureWorld, StartsInNormalPlayWithTheRoomLoadedAndDrawn) {
  FixtureWorld world({.room = world_room(2, 3), .x = 0x40, .y = 0x30});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.room(), world_room(2, 3));
  EXPECT_EQ(run.layout(), world_layout(world_room(2, 3)));
  EXPECT_EQ(run.collisions(), world_collisions(world_room(2, 3)));
  EXPECT_EQ(run.link_x(), 0x4000);
  EXPECT_EQ(run.link_y(), 0x3000);
  // The background map shows the room's metatiles: metatile (1, 2) is a block (tile 4) on its 2 x 2 cells.
  const uint8_t *vram = kestrin_guest_vram(run.guest, 0);
  ASSERT_NE(vram, nullptr);
  const size_t map = 0x1800 + 32 * 2 + 4;
  EXPECT_EQ(vram[map], 4);
  EXPECT_EQ(vram[map + 1], 4);
  EXPECT_EQ(vram[map + 32], 4);
  EXPECT_EQ(vram[map + 33], 4);
}

TEST(FixtureWorld, LinkWalksFacesAnimatesAndStopsAtWallsAndTheWorldsEdge) {
  FixtureWorld world({.room = world_room(0, 0), .x = 0x20, .y = 0x38});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  run.play({{10, kestrin_key_right}});
  EXPECT_EQ(run.link_x(), 0x2A00);
  EXPECT_EQ(run.byte(world_link_facing), 1);
  EXPECT_EQ(run.byte(world_link_angle), 8);
  EXPECT_EQ(run.byte(synthetic_animation + 1), 2) << "the second walk frame after 8 frames";
  EXPECT_EQ(run.word(synthetic_animation + 3), 0x4046);
  run.play({{7, kestrin_key_right}});
  EXPECT_EQ(run.byte(synthetic_animation + 1), 1) << "the jump back to the first frame";
  EXPECT_EQ(run.word(synthetic_animation + 3), 0x4043);
  run.frame(0);
  EXPECT_EQ(run.byte(synthetic_animation), 16) << "the standing frame's duration";
  EXPECT_EQ(run.word(synthetic_animation + 3), 0x4053);
  EXPECT_EQ(run.byte(world_link_angle), 0xFF);
  EXPECT_EQ(run.link_x(), 0x3100);
  // Up from (0x28, 0x38): the block at metatile (1, 2) stops Link's feet below it.
  ASSERT_TRUE(walk_to(run, true, 0x28));
  run.play({{60, kestrin_key_up}});
  EXPECT_EQ(run.link_y() >> 8, 0x1B) << "feet at 0x20, the block's lower edge";
  // Left at the world's edge: Link stops at the near edge, no transition.
  run.play({{80, kestrin_key_left}});
  EXPECT_EQ(run.link_x() >> 8, world_edge_near);
  EXPECT_EQ(run.transition_state(), 2);
  EXPECT_EQ(run.room(), world_room(0, 0));
}

TEST(FixtureWorld, LinkWalksInFractionsOfAPixelAndDiagonallyWithTwoDirections) {
  FixtureWorld world({.room = world_room(0, 0), .x = 0x50, .y = 0x38, .speed = 0x60});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  run.play({{10, kestrin_key_right | kestrin_key_down}});
  EXPECT_EQ(run.link_x(), 0x5000 + 10 * 0x60);
  EXPECT_EQ(run.link_y(), 0x3800 + 10 * 0x60);
  run.play({{3, kestrin_key_left}, {2, kestrin_key_up}});
  EXPECT_EQ(run.link_x(), 0x5000 + 7 * 0x60) << "the fraction moves back with its borrow";
  EXPECT_EQ(run.link_y(), 0x3800 + 8 * 0x60);
  // At the world's edge he stops as on whole pixels.
  run.play({{200, kestrin_key_up}});
  EXPECT_EQ(run.link_y() >> 8, world_edge_near);
  EXPECT_EQ(run.room(), world_room(0, 0));
}

// With sprites the display shows 8x16 sprites: the enemy's two, then Link's two from his pose; the enemy walks
// right a pixel a frame and stops wholly beyond the room's right edge. The area name shows its four sprites
// for its frames after the room load and is freed then.
TEST(FixtureWorld, WithSpritesTheEnemyWalksOutOfTheRoomAndTheAreaNameShowsAfterALoad) {
  FixtureWorld world({.x = 0x50, .y = 0x38, .objects = true, .sprites = true, .area_name = 40});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  run.play({{2, 0}});
  EXPECT_EQ(run.byte(0xFF40), 0x97);
  const uint8_t *oam = kestrin_guest_oam(run.guest);
  ASSERT_NE(oam, nullptr);
  const uint8_t enemy_x = run.byte(world_enemy + 0x0D);
  struct Entry {
    uint8_t y, x, tile, attributes;
  };
  // The OAM shown is the shadow of the frame before, drawn before that frame's step: two steps behind.
  const Entry entries[] = {{80, static_cast<uint8_t>(enemy_x - 2), 0x22, 0},
                           {80, static_cast<uint8_t>(enemy_x + 6), 0x24, 0},
                           {80, 0x50, 0x70, 0x08},
                           {80, 0x58, 0x72, 0x08},
                           {48, 0x50, 0x28, 0},
                           {48, 0x58, 0x2A, 0},
                           {48, 0x60, 0x2C, 0},
                           {48, 0x68, 0x2E, 0}};
  for (uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(oam[4 * i], entries[i].y);
    EXPECT_EQ(oam[4 * i + 1], entries[i].x);
    EXPECT_EQ(oam[4 * i + 2], entries[i].tile);
    EXPECT_EQ(oam[4 * i + 3], entries[i].attributes);
  }
  EXPECT_EQ(run.byte(world_area_name + 1), 0xE0);
  run.play({{120, 0}});
  EXPECT_EQ(run.byte(world_enemy + 0x0D), world_enemy_stop);
  EXPECT_EQ(run.byte(world_area_name), 0);
  oam = kestrin_guest_oam(run.guest);
  ASSERT_NE(oam, nullptr);
  EXPECT_EQ(oam[4 * 4], 0) << "no area name drawn";
}

// With the gate the guest records where Link stands at every vertical blank; without it his shown position stays
// the one read when the guest was attached.
TEST(FixtureWorld, TheLinkGateOpensWhileTheMainLoopWaitsForTheVerticalBlank) {
  for (const bool gated : {false, true}) {
    SCOPED_TRACE(gated ? "gated" : "without the gate");
    WorldStart start{.room = world_room(0, 0), .x = 0x20, .y = 0x38};
    start.link_gate = gated;
    FixtureWorld world(start);
    ASSERT_TRUE(world.ok()) << world.error;
    WorldRun run(world);
    ASSERT_TRUE(run.settle());
    run.play({{10, kestrin_key_right}, {2, 0}});
    ASSERT_EQ(run.link_x(), 0x2A00);
    uint16_t x = 0, y = 0;
    ASSERT_TRUE(kestrin_guest_link_shown(run.guest, &x, &y));
    EXPECT_EQ(x == run.link_x() && y == run.link_y(), gated) << x << " " << y;
  }
}

TEST(FixtureWorld, ACrossingRightScrollsNativelyAsTheSnapshotsSeeIt) {
  FixtureWorld world({.room = world_room(1, 1), .x = 0x90, .y = 0x38, .facing = 1});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  Watcher watch;
  watch.install(run);
  ASSERT_TRUE(cross(run, 1));
  // The calls from the request to normal play in the new room.
  std::vector<kestrin_transition_snapshot> calls;
  for (const auto &s : watch.asked) {
    if (s.transition_state != 2 || !calls.empty()) calls.push_back(s);
  }
  ASSERT_GE(calls.size(), 45u);
  EXPECT_EQ(calls[0].transition_state, 3);
  EXPECT_EQ(calls[0].scroll_mode, 4);
  EXPECT_EQ(calls[0].direction, 1);
  EXPECT_EQ(calls[0].room, world_room(1, 1));
  EXPECT_EQ(calls[1].scroll_mode, 8) << "the room named at the next frame's vblank";
  EXPECT_EQ(calls[1].room, world_room(2, 1));
  EXPECT_EQ(calls[1].room_tiles_b, nullptr);
  size_t first = 0;  // the first call in transition state 5
  while (first < calls.size() && calls[first].transition_state != 5) {
    EXPECT_TRUE(calls[first].transition_state == 3 || calls[first].transition_state == 4);
    ++first;
  }
  ASSERT_LT(first + 41, calls.size());
  const uint16_t x0 = calls[first].link_x;
  EXPECT_EQ(x0, 0x9800) << "Link stood at the edge; nothing moved him so far";
  const kestrin_transition_snapshot &start = calls[first];
  EXPECT_EQ(start.input_6, 1) << "phase 1: the scroll's first frame";
  EXPECT_EQ(start.input_7, 20);
  EXPECT_EQ(start.fine_scroll, 0);
  EXPECT_EQ(start.transition_substate, 2);
  EXPECT_EQ(start.speed, 4);
  EXPECT_EQ(start.view_x, 0);
  for (size_t i = 0; i < calls.size() && calls[i].transition_state != 2; ++i) {
    EXPECT_EQ(kestrin_room_transition_refusal(&calls[i], 0), -1) << "call " << i;
  }
  for (int k = 1; k <= 40; ++k) {
    const kestrin_transition_snapshot &s = calls[first + static_cast<size_t>(k)];
    SCOPED_TRACE(k);
    EXPECT_EQ(s.transition_state, 5);
    EXPECT_EQ(s.view_x, 4 * k);
    EXPECT_EQ(s.link_x, x0 + 96 * k);
    EXPECT_EQ(s.input_7, 20 - k / 2);
    EXPECT_EQ(s.input_6, k < 40 ? 2 : 3);
    EXPECT_EQ(s.fine_scroll, (4 * (k - 1)) & 7) << "the hardware scroll is written at the next vblank";
  }
  const kestrin_transition_snapshot &end = calls[first + 41];
  EXPECT_EQ(end.transition_state, 2);
  EXPECT_EQ(end.scroll_mode, 1);
  EXPECT_EQ(end.view_x, 0);
  EXPECT_EQ(end.link_x, static_cast<uint16_t>(x0 + 3840 - 0xA000)) << "15 px on, in the new room's coordinates";
  EXPECT_NE(end.entered_tiles_b, nullptr);
  EXPECT_EQ(run.room(), world_room(2, 1));
  EXPECT_EQ(watch.verdict, 0);
  EXPECT_EQ(watch.collisions, run.collisions());
  EXPECT_EQ(watch.tiles, run.layout());
  EXPECT_EQ(run.byte(world_screen_offset), 0xA0);
}

TEST(FixtureWorld, ACrossingDownScrollsSixteenPixelsOverThirtyTwoFrames) {
  FixtureWorld world({.room = world_room(3, 2), .x = 0x50, .y = 0x78, .facing = 2});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  Watcher watch;
  watch.install(run);
  ASSERT_TRUE(cross(run, 2));
  std::vector<kestrin_transition_snapshot> scroll;
  for (const auto &s : watch.asked) {
    if (s.transition_state == 5) scroll.push_back(s);
  }
  ASSERT_EQ(scroll.size(), 33u) << "phase 1 and 32 scrolled frames";
  EXPECT_EQ(scroll[0].input_7, 16);
  EXPECT_EQ(scroll[0].transition_substate, 1);
  EXPECT_EQ(scroll[0].speed, 4);
  EXPECT_EQ(scroll[32].link_y, 0x7800 + 32 * 128);
  EXPECT_EQ(scroll[32].view_y, 128);
  EXPECT_EQ(run.link_y(), 0x7800 + 4096 - 0x8000);
  EXPECT_EQ(run.room(), world_room(3, 3));
  EXPECT_EQ(watch.verdict, 0);
  EXPECT_EQ(watch.collisions, run.collisions());
  EXPECT_EQ(watch.tiles, run.layout());
  EXPECT_EQ(run.byte(world_screen_offset + 1), 0x80);
}

// A transition primed in the middle of a room (as a ghost starts one) crosses with Link carried along.
TEST(FixtureWorld, APrimedTransitionCrossesFromTheMiddleOfARoom) {
  FixtureWorld world({.room = world_room(2, 2), .x = 0x50, .y = 0x38});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  run.poke(synthetic_transition_direction, 0x80);
  ASSERT_TRUE(hold_until(run, 0, [&] { return run.room() == world_room(2, 1) && run.transition_state() == 2; }));
  EXPECT_EQ(run.link_y(), 0x3800 - 4096 + 0x8000);
  EXPECT_EQ(run.layout(), world_layout(world_room(2, 1)));
  EXPECT_EQ(run.byte(world_screen_offset + 1), 0x80);
}

// A walk through every room of the grid, row by row; each entered room is predicted at its naming and
// compared with what the game loads.
TEST(FixtureWorld, EveryRoomPredictsExactlyWhatTheGameLoads) {
  FixtureWorld world({.room = world_room(0, 0), .x = 0x50, .y = 0x38, .facing = 1});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.layout(), world_layout(world_room(0, 0)));
  EXPECT_EQ(run.collisions(), world_collisions(world_room(0, 0)));
  Watcher watch;
  watch.install(run);
  int entered = 0;
  const auto check = [&](int direction) {
    watch.clear();
    ASSERT_TRUE(cross(run, direction)) << "from room " << int{run.room()};
    const uint8_t room = run.room();
    SCOPED_TRACE(int{room});
    EXPECT_EQ(watch.verdict, 0);
    EXPECT_EQ(watch.predicted_room, room);
    EXPECT_EQ(watch.tiles, run.layout());
    EXPECT_EQ(watch.collisions, run.collisions());
    EXPECT_EQ(run.layout(), world_layout(room));
    EXPECT_EQ(run.collisions(), world_collisions(room));
    ++entered;
  };
  for (int row = 0; row < world_rows; ++row) {
    const int along = row % 2 == 0 ? 1 : 3;
    for (int step = 1; step < world_columns; ++step) check(along);
    if (row + 1 == world_rows) break;
    ASSERT_TRUE(walk_to(run, true, 0x50));
    check(2);
    ASSERT_TRUE(walk_to(run, false, 0x38));
  }
  EXPECT_EQ(entered, world_columns * world_rows - 1);
}

// With the host text the box is laid out as the games lay it out, and its lines reach a guest whose wide box is
// armed: composed on the box's width, centred (the texts are not laid out again) and copied at their requests.
TEST(FixtureWorld, WithTheTextBoxATextDrawsItsBoxIntoTheMapAndTheRoomComesBack) {
  for (const bool host_text : {false, true}) {
    SCOPED_TRACE(host_text ? "host text" : "plain box");
    const WorldStart start{.room = world_room(1, 1), .x = 0x40, .y = 0x30, .text_box = true, .host_text = host_text};
    FixtureWorld world(start);
    ASSERT_TRUE(world.ok()) << world.error;
    WorldRun run(world);
    ASSERT_TRUE(run.ok());
    if (host_text) {
      ASSERT_EQ(kestrin_guest_arm_wide_text_box(run.guest, 192, 1), 0);
    }
    ASSERT_TRUE(run.settle());
    const kestrin_guest_table_set &t = world.game.tables;
    const uint8_t *tiles = kestrin_guest_ptr(run.guest, t.room_map_tiles, 704);
    const uint8_t *attributes = kestrin_guest_ptr(run.guest, t.room_map_attributes, 704);
    ASSERT_NE(tiles, nullptr);
    ASSERT_NE(attributes, nullptr);
    // The start room is drawn at the screen offset (0, 0): its cells from the map's first row and column.
    const auto map = [](uint32_t r, uint32_t c) { return 0x1800 + r * 32 + c; };
    const auto in_box = [](uint32_t r, uint32_t c) {
      return r >= world_box_row && r < world_box_row + 5u && c >= world_box_first_column &&
             c < world_box_first_column + 18u;
    };
    // Counts the room's 16 x 20 cells that show the box, and those that show neither the box nor the room's copy.
    const auto cells = [&](uint32_t *box, uint32_t *wrong) {
      const uint8_t *vram = kestrin_guest_vram(run.guest, 0), *bank1 = kestrin_guest_vram(run.guest, 1);
      *box = *wrong = 0;
      for (uint32_t r = 0; r < 16; ++r) {
        for (uint32_t c = 0; c < 20; ++c) {
          const WorldBoxCell want =
              in_box(r, c) ? world_box_cell(start, r - world_box_row, c - world_box_first_column) : WorldBoxCell{};
          const bool boxed = in_box(r, c) && vram[map(r, c)] == want.tile && bank1[map(r, c)] == want.attributes;
          const bool room = vram[map(r, c)] == tiles[32 * r + c] && bank1[map(r, c)] == attributes[32 * r + c];
          *box += boxed;
          *wrong += !room && !boxed;
        }
      }
    };
    uint32_t box = 0, wrong = 0;
    cells(&box, &wrong);
    EXPECT_EQ(box, 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(tiles[32 * 2 + 4], 4) << "metatile (1, 2) is a block";
    EXPECT_EQ(run.byte(world_box_state), 0xFF);

    run.play({{1, kestrin_key_a}, {5, 0}});
    cells(&box, &wrong);
    EXPECT_EQ(box, 90u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(run.byte(world_box_state), 0);
    EXPECT_EQ(run.word(world_box_position), 0x9800 + 32 * world_box_row);
    EXPECT_EQ(run.byte(world_box_column), world_box_first_column - 1);
    if (host_text) {
      kestrin_text_box_counts counts{};
      kestrin_guest_text_box_counts(run.guest, &counts);
      EXPECT_EQ(counts.lines, 2u);
      EXPECT_EQ(counts.copied, 2u);
      EXPECT_EQ(counts.centred, 2u);
      for (uint32_t i = 1; i <= 2; ++i) {
        const kestrin_text_box_line *line = kestrin_guest_text_box_line(run.guest, i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->present, 1) << i;
        EXPECT_EQ(line->columns, 24) << i;
        EXPECT_EQ(line->shift, 32) << i;
        EXPECT_EQ(line->placed, std::string(world_box_texts[i - 1]).size()) << i;
      }
    }

    run.play({{world_text_frames + 5, 0}});
    EXPECT_EQ(run.byte(kestrin_guest_address_of(t.text_state)), 0);
    cells(&box, &wrong);
    EXPECT_EQ(box, 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(run.byte(world_box_state), 0xFF);
  }
}

// With the host text the game carries out each line's copy request: after the text, line 2's tiles at 0x9600 are the
// work area's (the last line drawn), line 1's at 0x9400 are others, and the game's own box shows the font's paper
// and ink on its glyph rows.
TEST(FixtureWorld, WithTheHostTextTheGamesOwnBoxShowsTheLinesGlyphs) {
  const WorldStart start{.room = world_room(1, 1), .x = 0x40, .y = 0x30, .text_box = true, .host_text = true};
  FixtureWorld world(start);
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(kestrin_guest_arm_wide_text_box(run.guest, 192, 1), 0);
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.byte(0xFF40) & 0x10, 0) << "the background's tiles from 0x9000";
  const uint8_t *vram = kestrin_guest_vram(run.guest, 0);
  ASSERT_NE(vram, nullptr);
  const std::vector<uint8_t> blank(512, 0);
  const auto line_tiles = [&](uint32_t line) {
    const uint8_t *at = vram + 0x1400 + 0x200 * (line - 1);
    return std::vector<uint8_t>(at, at + 512);
  };
  EXPECT_EQ(line_tiles(1), blank);
  EXPECT_EQ(line_tiles(2), blank);

  run.play({{1, kestrin_key_a}, {5, 0}});
  const uint8_t *work = kestrin_guest_ptr(run.guest, kestrin_guest_address(synthetic_text_tiles, 7), 512);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(line_tiles(2), std::vector<uint8_t>(work, work + 512));
  EXPECT_NE(line_tiles(1), blank);
  EXPECT_NE(line_tiles(1), line_tiles(2));
  // The box's glyph rows on the screen (cell row 10 on, the room drawn at the screen's origin), inner columns 1-15:
  // the font's paper (colour 3 of palette 0, black) and its ink (colour 0, white) both show; blank tiles would
  // show colour 0 alone.
  const uint32_t *pixels = kestrin_core_pixels(run.core);
  const uint32_t paper = kestrin_core_convert_rgb555(run.core, 0x0000), ink = kestrin_core_convert_rgb555(run.core, 0x7FFF);
  for (uint32_t row = 0; row < 4; ++row) {
    uint32_t papers = 0, inks = 0;
    for (uint32_t y = 8 * (world_box_row + row); y < 8 * (world_box_row + row + 1); ++y) {
      for (uint32_t x = 8 * (world_box_first_column + 1); x < 8 * (world_box_first_column + 16); ++x) {
        papers += pixels[y * 160 + x] == paper;
        inks += pixels[y * 160 + x] == ink;
      }
    }
    EXPECT_GT(papers, 0u) << "box row " << row;
    EXPECT_GT(inks, 0u) << "box row " << row;
  }
}

// With items the game redraws B's and A's sprites only when the refresh bit asks for it (as an exchange at
// its write point does): two frames later each button's two OAM entries keep their place and show the item now
// on it, the sword's or the shooter's tiles and attributes, the blank tile for an item without sprites.
TEST(FixtureWorld, WithItemsTheBarsSpritesFollowAChangeOfBAndA) {
  FixtureWorld world({.status_bar = true, .items = true});
  ASSERT_TRUE(world.ok()) << world.error;
  WorldRun run(world);
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run.settle());
  const WorldOam start = run.oam();
  EXPECT_EQ(run.byte(synthetic_inventory), world_item_b);
  EXPECT_EQ(run.byte(synthetic_inventory + 1), world_item_a);
  struct Change {
    uint8_t b, a;
    bool refresh;
    std::array<size_t, 4> shows;  // the entry of the start whose look each entry takes; 3 is the blank one
  };
  const Change changes[] = {{world_item_a, world_item_b, false, {0, 1, 2, 3}},
                            {world_item_a, world_item_b, true, {2, 3, 0, 1}},
                            {world_item_stored, world_item_b, true, {3, 3, 0, 1}},
                            {world_item_b, world_item_a, true, {0, 1, 2, 3}}};
  for (const Change &c : changes) {
    SCOPED_TRACE(testing::Message() << "B " << int{c.b} << ", A " << int{c.a} << ", refresh " << c.refresh);
    run.poke(synthetic_inventory, c.b);
    run.poke(synthetic_inventory + 1, c.a);
    if (c.refresh) run.poke(synthetic_refresh, static_cast<uint8_t>(run.byte(synthetic_refresh) | 1));
    run.frame();
    run.frame();
    EXPECT_EQ(run.byte(synthetic_refresh) & 1, 0);
    const WorldOam now = run.oam();
    for (size_t k = 0; k < 4; ++k) {
      const uint8_t item = k < 2 ? c.b : c.a;
      const size_t from = c.shows[k];
      EXPECT_EQ(now[4 * k], start[4 * k]) << k;
      EXPECT_EQ(now[4 * k + 1], start[4 * k + 1]) << k;
      EXPECT_EQ(now[4 * k + 2], start[4 * from + 2]) << k;
      if (item != world_item_stored) {
        EXPECT_EQ(now[4 * k + 3], start[4 * from + 3]) << k;
      }
    }
  }
}

// A world run settled and two frames on: its OAM and the bar's 16 rows of the core's picture.
struct OamAndBar {
  WorldOam oam{};
  std::vector<uint32_t> bar;
  uint8_t enemy_x = 0;
};

OamAndBar oam_and_bar(WorldRun &run) {
  OamAndBar out;
  if (!run.ok() || !run.settle()) return out;
  run.play({{2, 0}});
  out.oam = run.oam();
  const uint32_t *pixels = kestrin_core_pixels(run.core);
  out.bar.assign(pixels, pixels + 160 * 16);
  out.enemy_x = run.byte(world_enemy + 0x0D);
  return out;
}

// With objects and items together the bar's sprites keep OAM entries 0-3 and the objects' drawing fills from
// entry 4: the OAM is the items-only world's first four entries followed by the objects-only world's entries,
// and the bar's rows show what they show without objects. The host text is served there too.
TEST(FixtureWorld, WithObjectsAndItemsTheBarsSpritesKeepTheirEntriesAndTheObjectsFollow) {
  const WorldStart objects{.x = 0x50, .y = 0x38, .objects = true, .status_bar = true, .sprites = true,
                           .area_name = 40, .part = true, .animated_tiles = true};
  WorldStart items{.x = 0x50, .y = 0x38, .status_bar = true, .items = true};
  WorldStart both = objects;
  both.items = both.text_box = both.host_text = true;
  FixtureWorld objects_world(objects), items_world(items), both_world(both);
  ASSERT_TRUE(objects_world.ok()) << objects_world.error;
  ASSERT_TRUE(items_world.ok()) << items_world.error;
  ASSERT_TRUE(both_world.ok()) << both_world.error;
  WorldRun objects_run(objects_world), items_run(items_world), both_run(both_world);
  ASSERT_TRUE(both_run.ok());
  ASSERT_EQ(kestrin_guest_arm_wide_text_box(both_run.guest, 192, 1), 0);
  const OamAndBar alone = oam_and_bar(objects_run), bar = oam_and_bar(items_run), shared = oam_and_bar(both_run);
  ASSERT_EQ(shared.bar.size(), bar.bar.size());
  EXPECT_EQ(shared.enemy_x, alone.enemy_x) << "the runs are at the same frame";
  EXPECT_NE(alone.oam[2], 0) << "the objects drew sprites";
  constexpr size_t first = 4 * world_objects_first_entry;
  for (size_t i = 0; i < shared.oam.size(); ++i) {
    const uint8_t want = i < first ? bar.oam[i] : alone.oam[i - first];
    EXPECT_EQ(shared.oam[i], want) << "OAM byte " << i;
  }
  for (size_t i = alone.oam.size() - first; i < alone.oam.size(); ++i) EXPECT_EQ(alone.oam[i], 0) << i;
  EXPECT_TRUE(shared.bar == bar.bar) << "the bar's rows differ from the world without objects";

  both_run.play({{1, kestrin_key_a}, {5, 0}});
  kestrin_text_box_counts counts{};
  kestrin_guest_text_box_counts(both_run.guest, &counts);
  EXPECT_EQ(counts.lines, 2u);
  EXPECT_EQ(counts.centred, 2u);
}

// The world runs on SameBoy as on mGBA: the same script of keys crosses the same edges, and Link, the room and its
// load end the same on both cores.
TEST(FixtureWorld, RunsOnSameBoyAsOnMgba) {
  if (!kestrin_core_kind_available(kestrin_core_kind_sameboy)) GTEST_SKIP() << "no SameBoy in this build";
  FixtureWorld world({.room = world_room(1, 1), .x = 0x70, .y = 0x40, .facing = 1});
  ASSERT_TRUE(world.ok()) << world.error;
  struct Ending {
    uint8_t room;
    uint16_t x, y;
    WorldGrid layout, collisions;
  };
  Ending ends[2]{};
  const int32_t kinds[2] = {kestrin_core_kind_mgba, kestrin_core_kind_sameboy};
  for (int i = 0; i < 2; ++i) {
    WorldRun run(world, true, kinds[i]);
    ASSERT_TRUE(run.ok()) << "kind " << kinds[i];
    EXPECT_EQ(kestrin_core_kind(run.core), kinds[i]);
    ASSERT_TRUE(run.settle()) << "kind " << kinds[i];
    ASSERT_TRUE(cross(run, 1)) << "kind " << kinds[i];
    ASSERT_TRUE(walk_to(run, true, 0x50)) << "kind " << kinds[i];
    ASSERT_TRUE(cross(run, 2)) << "kind " << kinds[i];
    ends[i] = {run.room(), run.link_x(), run.link_y(), run.layout(), run.collisions()};
  }
  EXPECT_EQ(ends[1].room, world_room(2, 2));
  EXPECT_EQ(ends[1].room, ends[0].room);
  EXPECT_EQ(ends[1].x, ends[0].x);
  EXPECT_EQ(ends[1].y, ends[0].y);
  EXPECT_EQ(ends[1].layout, world_layout(world_room(2, 2)));
  EXPECT_EQ(ends[1].collisions, ends[0].collisions);
}

TEST(FixtureWorld, RunsAreDeterministic) {
  FixtureWorld world({.room = world_room(1, 1), .x = 0x70, .y = 0x40, .facing = 1});
  ASSERT_TRUE(world.ok()) << world.error;
  const WorldScript script = {{5, 0},
                              {40, kestrin_key_right},
                              {3, kestrin_key_right | kestrin_key_up},
                              {60, kestrin_key_right},
                              {20, kestrin_key_down},
                              {10, 0},
                              {50, kestrin_key_up}};
  std::vector<uint64_t> hashes[2];
  for (std::vector<uint64_t> &out : hashes) {
    WorldRun run(world);
    ASSERT_TRUE(run.ok());
    run.play(script, [&] {
      uint64_t size = 0;
      uint8_t *wram = kestrin_core_memory(run.core, kestrin_core_region_wram, &size, nullptr);
      uint64_t hash = kestrin_guest_hash(wram, size, kestrin_guest_hash_basis);
      uint8_t *vram = kestrin_core_memory(run.core, kestrin_core_region_vram, &size, nullptr);
      out.push_back(kestrin_guest_hash(vram, size, hash));
    });
    EXPECT_EQ(run.room(), world_room(2, 1)) << "the script crosses one edge";
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace kestrin::test
