// Tile animation of the neighbouring rooms on a view over the fake core: the live tile tracker over the fake's
// VRAM, and the neighbours' records stepped, matched and handed over on the synthetic animation ROM.
#include "view/view_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "guest/guest.h"
#include "support/animation_rom.h"
#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace view_tiles_test {
namespace {

using kestrin::test::animation_record;
using kestrin::test::AnimationRom;
using kestrin::test::FakeGuest;
using kestrin::test::water;

// Game variables of the test's game, in the WRAM left to tests.
constexpr uint16_t group_at = 0xC060, fade_at = 0xC061, scroll_mode_at = 0xC063;
// Each stream takes three bytes from streams_at on: its counter, then the pointer's low and high
// byte, as live_water writes them. The queue holds one image number a byte.
constexpr uint16_t index_at = 0xC0A0, flags_at = 0xC0A1, streams_at = 0xC0A2, queue_at = 0xC0B0;
constexpr uint16_t head_at = 0xC0D0, tail_at = 0xC0D1;
constexpr uint16_t transition_at = 0xC064, axis_at = 0xC065, step_at = 0xC066, counter_at = 0xC067;
constexpr uint16_t neighbour_water = 0x4401;  // images 129-131: the live water's tiles one step later

// The table set holds guest addresses with their bank, so the plain 16-bit addresses above are
// converted before they go into it.
constexpr uint32_t bank0(uint16_t address) { return kestrin_guest_address(address, 0); }

// Tile n is bit n % 8 of byte n / 8, lowest bit first, so tile 387 (bank 1, tile 3) is bit 3 of
// byte 48. The 768 tiles of both banks need 96 bytes.
bool bit(const uint8_t *bitmap, uint32_t n) { return (bitmap[n / 8] >> (n % 8)) & 1u; }

// Points the game tables at the WRAM addresses above and gives the view a synthetic ROM and a
// hand-set observation. The tests call the ev_ steps directly and compose no frame, so a test that
// needs another observation has to write it itself.
struct ViewTilesTest : ::testing::Test {
  FakeGuest g;
  AnimationRom a;
  kestrin_enhanced_view *view = nullptr;

  void SetUp() override {
    // This captured variable serves as the live animation group: neighbour reads it for its
    // entries, and changing it makes the tracker start again.
    kestrin_guest_table_set &t = g.game.tables;
    t.captured_variables[1] = bank0(group_at);
    t.fade_states[0] = bank0(fade_at);
    t.fade_states[1] = bank0(fade_at + 1);
    t.scroll_mode = bank0(scroll_mode_at);
    t.animation_index = bank0(index_at);
    t.animation_flags = bank0(flags_at);
    t.animation_streams = bank0(streams_at);
    t.animation_queue = bank0(queue_at);
    t.animation_head = bank0(head_at);
    t.animation_tail = bank0(tail_at);
    t.transition_state = bank0(transition_at);
    t.transition_substate = bank0(axis_at);
    t.speed = bank0(step_at);
    t.policy_input_7 = bank0(counter_at);
    t.animation_scripts = a.tables.animation_scripts;
    t.animation_images = a.tables.animation_images;
    // Each pair is an image and the frames it lasts, so both scripts run a cycle of 24 frames.
    // They must be written before the ROM is copied below, since the view reads its own copy.
    a.cycle(water, {{1, 8}, {2, 8}, {3, 8}});
    a.cycle(neighbour_water, {{130, 8}, {131, 8}, {129, 8}});
    // Started without a ROM; the animation ROM is then put in by hand as a buffer that the view
    // owns.
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    ASSERT_NE(view, nullptr);
    view->rom.reset(new uint8_t[a.rom.size()]);
    std::memcpy(view->rom.get(), a.rom.data(), a.rom.size());
    view->rom_size = a.rom.size();
    // Playing, with scroll mode 1 set below, is the state in which neighbours are stepped. Room
    // 0x24 comes back in the follow key of a matched entry.
    view->observation.playing = 1;
    view->observation.group = 0;
    view->observation.room = 0x24;
    *g.at(scroll_mode_at) = 1;
  }
  void TearDown() override { kestrin_enhanced_view_stop(view); }

  // The live room's record in game memory: animation index 3, stream 0 on the water script.
  void live_water(uint8_t counter, uint16_t pointer) {
    *g.at(index_at) = 3;
    *g.at(flags_at) = 1;
    *g.at(streams_at) = counter;
    *g.at(streams_at + 1) = static_cast<uint8_t>(pointer & 0xFF);
    *g.at(streams_at + 2) = static_cast<uint8_t>(pointer >> 8);
  }
  // Tile t (0-767) of the live VRAM, 16 bytes.
  uint8_t *live_tile(uint32_t t) { return g.fake->vram + (t / 384) * 8192 + (t % 384) * 16; }
  // Adding one always leaves the byte different from what it was, even when 255 wraps to 0, so a
  // comparison with the tile's previous state sees a change.
  void change(uint32_t t) { ++live_tile(t)[0]; }
  // A cached room with a picture: the same animation group as the live room, its record given.
  kestrin_enhanced_entry &neighbour(uint32_t slot, const kestrin_animation &record) {
    // The entry belongs to the view's cache, so a second call with the same slot puts a new record
    // into the same entry. The rooms start at 0x25 and so differ from the live room 0x24.
    kestrin_enhanced_entry &e = view->cache.entries[slot];
    e.in_use = 1;
    e.has_picture = 1;
    e.room = static_cast<uint8_t>(0x25 + slot);
    e.animation = record;
    // The group is read from game memory at this moment, so a test that wants an entry of another
    // group overwrites animation_group afterwards.
    ev_entry_animation_taken(&e, *g.at(group_at));
    return e;
  }
  const uint8_t *mask() { return ev_shown_animated(view); }
};

TEST_F(ViewTilesTest, ATileChangingOnceIsCountedItsSecondChangeMarksIt) {
  ev_track_animated_tiles(view);  // the first copy
  ASSERT_EQ(view->render.live_hash_known, 1u);
  // The hash of bank 0 is the starting value for bank 1, so the order of the banks matters. Only
  // the 6144 bytes of tile data (384 tiles of 16 bytes) go in; the tile maps behind them do not.
  const uint64_t hash =
      kestrin_guest_hash(g.fake->vram + 8192, 6144, kestrin_guest_hash(g.fake->vram, 6144, kestrin_guest_hash_basis));
  EXPECT_EQ(view->render.live_hash, hash) << "bank 0 then bank 1 of the live tile data";
  // One tile of each bank, so that an index that loses the bank shows up.
  for (uint32_t t : {5u, 384u + 3u}) {
    change(t);
    ev_track_animated_tiles(view);
    EXPECT_EQ(view->tiles.changes[t], 1) << t;
    EXPECT_FALSE(bit(mask(), t)) << "one change is counted, not marked: " << t;
    change(t);
    ev_track_animated_tiles(view);
    EXPECT_EQ(view->tiles.changes[t], 2) << t;
    EXPECT_TRUE(bit(mask(), t)) << t;
  }
  // Tile 5 lies in byte 0 and tile 387 in byte 48, so exactly two bytes of the mask may be set.
  EXPECT_EQ(std::count_if(mask(), mask() + 96, [](uint8_t b) { return b != 0; }), 2);
  EXPECT_EQ(view->tiles.changes[6], 0) << "a tile that did not change";
  // Starts the count at the top of its range, where one more change would wrap a byte to 0 and
  // lose the tile's history.
  view->tiles.changes[7] = 255;
  change(7);
  ev_track_animated_tiles(view);
  EXPECT_EQ(view->tiles.changes[7], 255) << "the count saturates";
  EXPECT_TRUE(bit(mask(), 7));
  EXPECT_NE(view->render.live_hash, hash);
}

TEST_F(ViewTilesTest, AChangeOfTheAnimationGroupClearsTheMaskAndCounts) {
  ev_track_animated_tiles(view);
  change(9), ev_track_animated_tiles(view);
  change(9), ev_track_animated_tiles(view);
  change(10), ev_track_animated_tiles(view);
  ASSERT_TRUE(bit(mask(), 9));
  *g.at(group_at) = 4;
  // The tile changes in the same frame as the group, so a comparison with the old group's copy
  // would count it; the 0 below shows that none was made.
  change(9);
  ev_track_animated_tiles(view);  // the new group's tiles are copied, not compared
  EXPECT_FALSE(bit(mask(), 9));
  EXPECT_EQ(view->tiles.changes[9], 0);
  EXPECT_EQ(view->tiles.changes[10], 0);
  EXPECT_EQ(view->tiles.group, 4);
  // Unlike an interruption, a new group brings no waiting time: the very next frame is compared.
  // The old count of 2 is gone, so this change alone does not mark the tile.
  change(9);
  ev_track_animated_tiles(view);
  EXPECT_EQ(view->tiles.changes[9], 1);
  EXPECT_FALSE(bit(mask(), 9)) << "counted afresh";
}

TEST_F(ViewTilesTest, AnInterruptionPausesComparisonsUntilTheEighthWatchedFrame) {
  struct Case {
    const char *what;
    int fade_state;  // 0, 1: that fade-state byte set; -1 neither
    int32_t not_at_rest;
    uint32_t playing;
  };
  const Case cases[] = {
      {"the first fade-state byte", 0, 0, 1},
      {"the second fade-state byte", 1, 0, 1},
      {"out of rest", -1, 1, 1},
      {"out of play", -1, 0, 0},
  };
  // Each case takes the next tile, 21 to 24, because the counts of earlier cases stay in the view
  // and would spoil the checks for 0.
  uint32_t t = 20;
  for (const Case &c : cases) {
    ++t;
    ev_track_animated_tiles(view);
    if (c.fade_state >= 0) *g.at(static_cast<uint16_t>(fade_at + c.fade_state)) = 1;
    view->observation.not_at_rest = c.not_at_rest;
    view->observation.playing = c.playing;
    // Changed while interrupted: the tile must not be counted now, nor later when comparisons
    // begin again.
    change(t);
    ev_track_animated_tiles(view);
    EXPECT_EQ(view->tiles.changes[t], 0) << c.what << ": nothing is compared";
    EXPECT_EQ(view->render.live_hash_known, 1u) << "the hash is made all the same";
    *g.at(fade_at) = *g.at(fade_at + 1) = 0;
    view->observation.not_at_rest = 0;
    view->observation.playing = 1;
    // The tile changes on each of the seven frames, so a wait that ended too early would show at
    // once as a count above 0.
    for (uint32_t watched = 1; watched <= 7; ++watched) {
      change(t);
      ev_track_animated_tiles(view);
      EXPECT_EQ(view->tiles.changes[t], 0) << c.what << ", watched frame " << watched;
    }
    change(t);
    ev_track_animated_tiles(view);
    // By now the tile has changed nine times: once in the interruption, seven times while waiting
    // and once here. Only the last is counted; the earlier ones are not made up for.
    EXPECT_EQ(view->tiles.changes[t], 1) << c.what << ": compared on the eighth watched frame";
    change(t);
    ev_track_animated_tiles(view);
    EXPECT_TRUE(bit(mask(), t)) << c.what << ": and on every frame after";
  }
}

TEST_F(ViewTilesTest, NothingIsTrackedWithoutTheLiveTileBanks) {
  kestrin_guest *guest = view->guest;
  view->guest = nullptr;
  // Set beforehand, so that the 0 below proves that the call withdraws the hash and does not just
  // leave it unset.
  view->render.live_hash_known = 1;
  ev_track_animated_tiles(view);
  EXPECT_EQ(view->render.live_hash_known, 0u);
  EXPECT_EQ(view->tiles.previous_valid, 0u);
  // Put back so that TearDown stops the view with the guest it was started with.
  view->guest = guest;
}

TEST_F(ViewTilesTest, NeighboursTakeTheGamesOwedStepsAtMostFour) {
  struct Case {
    uint32_t hook, owed, steps;
  };
  const Case cases[] = {
      {1, 6, 4},             // the routine ran six times since the last composition
      {1, 2, 2}, {1, 0, 0},  // the game skipped its animation routine
      {0, 0, 1},             // without the hook, one step a composition
      {0, 9, 1},
  };
  live_water(3, water);
  for (const Case &c : cases) {
    // The entry has the live room's group and index, so it is stepped but not matched, and its
    // counter shows the steps alone. From 100 even four steps stay far from the script's next
    // command.
    kestrin_enhanced_entry &e = neighbour(0, animation_record(1, {{100, water}}));
    view->animation_hook_installed = c.hook;
    view->animation_steps_owed = c.owed;
    ev_advance_neighbour_animations(view);
    EXPECT_EQ(e.animation.streams[0].counter, static_cast<uint8_t>(100 - c.steps)) << c.hook << " " << c.owed;
    // Steps above the limit are dropped, not carried over: of six owed, four are taken and the
    // count still goes to 0.
    EXPECT_EQ(view->animation_steps_owed, 0u);
  }
}

TEST_F(ViewTilesTest, NothingStepsOutsidePlayOrScrollModeOneOrWithoutTheRom) {
  live_water(3, water);
  kestrin_enhanced_entry &e = neighbour(0, animation_record(1, {{100, water}}));
  // Each of the four calls breaks one condition and keeps the others, and the counter is read once
  // at the end: 100 means that none of them stepped.
  view->observation.playing = 0;
  ev_advance_neighbour_animations(view);
  view->observation.playing = 1;
  *g.at(scroll_mode_at) = 8;  // the screen scrolls
  ev_advance_neighbour_animations(view);
  *g.at(scroll_mode_at) = 1;
  e.has_picture = 0;
  ev_advance_neighbour_animations(view);
  e.has_picture = 1;
  // This frees the view's ROM and nothing puts it back, so it has to be the last condition tried.
  view->rom.reset();
  view->animation_steps_owed = 3;
  ev_advance_neighbour_animations(view);
  EXPECT_EQ(e.animation.streams[0].counter, 100);
  EXPECT_EQ(view->animation_steps_owed, 0u) << "the owed steps are taken all the same";
}

TEST_F(ViewTilesTest, StepsWriteTheEntrysTilesAndCountAChange) {
  live_water(3, water);
  // A counter of 1 runs out on the first step, which only queues the image. The tile data changes
  // on the second step, and that is when the change is counted.
  kestrin_enhanced_entry &e = neighbour(0, animation_record(1, {{1, water}}));  // pushes image 1 at once
  ev_advance_neighbour_animations(view);
  EXPECT_EQ(e.animation_changes, 0u) << "an image pushed, none copied yet";
  ev_advance_neighbour_animations(view);
  EXPECT_EQ(e.animation_changes, 1u);
  EXPECT_EQ(e.tile_data[0][16], 2) << "image 1 (bytes of 2) into tile 1";
  EXPECT_TRUE(bit(e.changed_tiles, 1));
}

TEST_F(ViewTilesTest, AFailingScriptStopsTheNeighboursAnimationForGood) {
  // Image records are 6 bytes each. A destination that starts with 0x70 lies below 0x8000, where
  // VRAM begins, so copying this image fails.
  a.at(1, kestrin::test::animation_images_at + 6 * 200)[3] = 0x70;  // image 200 writes below VRAM
  // The view has its own copy of the ROM, so the altered record must be copied again; the size is
  // unchanged and the buffer fits.
  std::memcpy(view->rom.get(), a.rom.data(), a.rom.size());
  live_water(3, water);
  kestrin_animation failing = animation_record(1, {{50, water}});
  // With head 0 and tail 1 one image is waiting, and it sits in slot 1: the slot after the head is
  // the next to be taken.
  failing.tail = 1;
  failing.queue[1] = 200;
  kestrin_enhanced_entry &e = neighbour(0, failing);
  e.animation_group = 7;  // another animation: it would be matched after a successful step
  ev_advance_neighbour_animations(view);
  // 0xFF is the index of a room without an animation, so the entry is passed over from here on.
  EXPECT_EQ(e.animation.index, 0xFF);
  EXPECT_EQ(e.animation.streams[0].counter, 50) << "the failed step left the record as it was";
  EXPECT_EQ(e.animation_follow_key, 0u) << "and the entry was left";
  EXPECT_EQ(e.animation_changes, 0u);
  for (int frame = 0; frame < 3; ++frame) ev_advance_neighbour_animations(view);
  EXPECT_EQ(e.animation.streams[0].counter, 50) << "never stepped again";
  EXPECT_EQ(e.animation.head, 0);
  EXPECT_EQ(e.animation_follow.count, 0u);
}

TEST_F(ViewTilesTest, ARoomOfTheLiveAnimationIsSteppedButNeverMatched) {
  live_water(3, water);
  kestrin_animation shared = animation_record(1, {{3, neighbour_water}});
  kestrin_enhanced_entry &same = neighbour(0, shared);  // group and index 3 as the live room's
  shared.index = 5;
  kestrin_enhanced_entry &other = neighbour(1, shared);
  ev_advance_neighbour_animations(view);
  EXPECT_EQ(same.animation.streams[0].counter, 2);
  EXPECT_EQ(same.animation_follow_key, 0u);
  EXPECT_EQ(same.animation_follow.count, 0u);

  // This gives 0x80002403: the live room in bits 8 to 15 and its animation index in the low byte.
  // The top bit keeps a key from being 0, the value of an entry that was not matched.
  const uint32_t key = 0x80000000u | 0x24u << 8 | 3u;
  EXPECT_EQ(other.animation_follow_key, key);
  ASSERT_EQ(other.animation_follow.count, 1u);
  // The live cycle starts on image 1 and the neighbour's on 130, the second of its three, so the
  // two are one step apart.
  EXPECT_EQ(other.animation_follow.entries[0].phase, 1);
  // Its own step would have left 2, as it did for the other entry.
  EXPECT_EQ(other.animation.streams[0].counter, 3) << "the followed stream takes the live counter";

  live_water(2, water);  // the live stream counts down; the followed stream is not stepped but follows
  // Game memory stands still during these five frames, so the follower stays at the live counter
  // of 2 while the unmatched entry runs on by itself.
  for (int frame = 0; frame < 5; ++frame) ev_advance_neighbour_animations(view);
  EXPECT_EQ(other.animation.streams[0].counter, 2);
  EXPECT_EQ(same.animation.streams[0].counter, 5) << "its own cycle: down to 1, the next step's 8, three more";
  EXPECT_EQ(same.animation_follow_key, 0u);
  EXPECT_EQ(same.animation_follow.count, 0u);
}

TEST_F(ViewTilesTest, TheLiveAnimationIsHandedToAnEntryOfItsGroup) {
  // A pointer inside the script differs from the start of either cycle, so finding it in the entry
  // shows that the live record itself was taken.
  live_water(5, water + 2);
  *g.at(tail_at) = 1;
  *g.at(queue_at + 1) = 7;  // image 7 waits in the live queue
  // Every tile gets its own fill, 0x41 to 0x43 and 0x47, so a tile copied to the wrong place would
  // be noticed.
  for (uint32_t t : {1u, 2u, 3u, 7u}) std::memset(live_tile(t), static_cast<int>(0x40 + t), 16);
  kestrin_enhanced_entry &e = neighbour(0, animation_record(1, {{9, neighbour_water}}));
  e.animation.index = 9;
  const uint32_t changes = e.animation_changes;
  ev_hand_live_animation(view, &e);
  EXPECT_EQ(e.animation.index, 3);
  EXPECT_EQ(e.animation.streams[0].pointer, water + 2);
  EXPECT_EQ(e.animation.tail, 1);
  EXPECT_EQ(e.animation_image_count, 4u) << "the queued image, then the water's three";
  for (uint32_t t : {1u, 2u, 3u, 7u}) {
    EXPECT_EQ(e.tile_data[0][16 * t], static_cast<uint8_t>(0x40 + t)) << t;
    EXPECT_TRUE(bit(e.changed_tiles, t)) << t;
  }
  EXPECT_FALSE(bit(e.changed_tiles, 4));
  // Four tiles were taken over, but the hand-over counts as one change.
  EXPECT_EQ(e.animation_changes, changes + 1);

  kestrin_enhanced_entry &other = neighbour(1, animation_record(1, {{9, neighbour_water}}));
  other.animation_group = 2;
  ev_hand_live_animation(view, &other);
  EXPECT_EQ(other.animation.streams[0].pointer, neighbour_water) << "another group keeps its own";
  EXPECT_EQ(other.animation_changes, 0u);
}

// The game's screen scroll: a frame of normal play notes the animation, then the scroll (mode 8) moves with a
// step of 4 and a counter that reaches 0 on its 24th frame, then normal play again.
struct ViewScrollAnimationTest : ViewTilesTest {
  void SetUp() override {
    // Must come first, because it creates the view that the lines below write to.
    ViewTilesTest::SetUp();
    view->observer.started = 1;
    view->observation.small_rooms = 1;
    view->observation.direction = 1;
    // With a counter of 1 the live stream is due for its next image at the very first step.
    live_water(1, water);
  }
  void normal_play() {
    *g.at(scroll_mode_at) = 1;
    // Only the mode and these two fields return to normal; the transition bytes keep the values of
    // the last scroll frame.
    view->observation.in_transition = 0;
    view->observation.not_at_rest = 0;
    frame();
  }
  // Scroll frame k (0 the first): moving, the counter 20 on frame 0, 0 on frame 23.
  void scroll_frame(uint32_t k) {
    *g.at(scroll_mode_at) = 8;
    // The counter set below is 20 for k = 0, 22 for k = 1, 1 for k = 22 and 0 for k = 23. The min
    // holds it at 0 for a larger k, where 23 - k would wrap.
    view->observation.in_transition = 1;
    view->observation.not_at_rest = 1;
    *g.at(transition_at) = 5;
    *g.at(axis_at) = 1;
    *g.at(step_at) = 4;
    *g.at(counter_at) = static_cast<uint8_t>(k == 0 ? 20 : 23 - std::min(k, 23u));
    frame();
  }
  // The order matters. The tracker hashes the game's own tiles, and the scroll then replaces that
  // hash with one of the tiles it shows. The neighbours come last, so that they follow the
  // scroll's running record of the same frame.
  void frame() {
    ev_track_animated_tiles(view);
    ev_scroll_animation(view);
    ev_advance_neighbour_animations(view);
  }
  // Fetches all the counts and returns one. The tests use 0 for scrolls ended, 1 for scrolls
  // without an animation, 6 for tiles off, 7 for tiles the game rewrote and 8 for streams.
  uint32_t count(uint32_t which) {
    uint32_t out[kestrin_scroll_count_values] = {};
    kestrin_enhanced_view_scroll_animation_counts(view, out);
    return out[which];
  }
  uint32_t written_count() {
    uint32_t n = 0;
    for (uint32_t t = 0; t < 768; ++t) n += bit(view->scroll.written, t) ? 1u : 0u;
    return n;
  }
};

TEST_F(ViewScrollAnimationTest, AStreamRunTwiceInTwentyFourFramesIsCountedAt200Percent) {
  normal_play();
  for (uint32_t k = 0; k < 24; ++k) {
    scroll_frame(k);
    ASSERT_EQ(view->scroll.active, 1u) << k;
  }
  EXPECT_EQ(view->scroll.animation.planned[0], 48u) << "41 frames expected: two cycles of 24";
  EXPECT_EQ(view->scroll.animation.short_frames[0], 24u);
  EXPECT_EQ(view->scroll.clock.ended, 24u);
  normal_play();
  EXPECT_EQ(view->scroll.running, 0u);
  // The histogram is indexed by percent: 48 planned steps in 24 frames are 200.
  EXPECT_EQ(view->scroll.counters.histogram[200], 1u);
  EXPECT_EQ(count(0), 1u) << "ended";
  EXPECT_EQ(count(2), 1u) << "the end seen by the clock";
  EXPECT_EQ(count(3), 1u) << "24 frames, not the 41 expected";
  EXPECT_EQ(count(8), 1u) << "one stream";
  // Only one stream has been counted, so all three values are its 200 percent.
  EXPECT_EQ(count(9), 200u);
  EXPECT_EQ(count(10), 200u);
  EXPECT_EQ(count(11), 200u);
}

TEST_F(ViewScrollAnimationTest, ATileTheGameRewritesIsShownAsTheGameHasItAndCounted) {
  normal_play();
  // The limit of 20 leaves room for the two further scroll frames below, at most k = 20 and 21,
  // which must come before the hand-back on k = 23.
  uint32_t k = 0;
  while (written_count() == 0 && k < 20) scroll_frame(k++);
  ASSERT_GT(written_count(), 0u);
  uint32_t t = 0;
  while (!bit(view->scroll.written, t)) ++t;
  EXPECT_EQ(
      std::memcmp(ev_shown_vram(view, t / 384) + (t % 384) * 16, view->scroll.tiles[t / 384] + (t % 384) * 16, 16), 0)
      << "the animation's tile is shown";
  // The game's own VRAM holds something else, so the match above can only come from the scroll's
  // copy of the tiles.
  EXPECT_NE(std::memcmp(live_tile(t), view->scroll.tiles[t / 384] + (t % 384) * 16, 16), 0);
  EXPECT_TRUE(bit(ev_shown_animated(view), t));
  const uint8_t *shown = view->scroll.shown_vram[0];
  EXPECT_EQ(view->render.live_hash,
            kestrin_guest_hash(shown + 8192, 6144, kestrin_guest_hash(shown, 6144, kestrin_guest_hash_basis)))
      << "the pictures' live tile hash is of the shown tiles";
  std::memset(live_tile(t), 0x77, 16);  // the game writes the tile itself
  scroll_frame(k++);
  EXPECT_TRUE(bit(view->scroll.game_written, t));
  EXPECT_EQ(count(7), 1u) << "a tile the animation had written";
  EXPECT_EQ(std::memcmp(ev_shown_vram(view, t / 384) + (t % 384) * 16, live_tile(t), 16), 0);
  EXPECT_FALSE(bit(ev_shown_animated(view), t));
  // A later write by the game must show as well, 0x77 becoming 0x78, without the tile being
  // counted again.
  ++live_tile(t)[1];
  scroll_frame(k++);
  EXPECT_EQ(count(7), 1u) << "counted once";
  EXPECT_EQ(ev_shown_vram(view, t / 384)[(t % 384) * 16 + 1], 0x78);
}

TEST_F(ViewScrollAnimationTest, TilesOffAtTheHandBackLeaveOutTheQueuedOnes) {
  *g.at(tail_at) = 1;  // image 1 waits in the game's queue when the scroll begins
  *g.at(queue_at + 1) = 1;
  normal_play();
  // Frames 0 to 22, the last of them with the counter at 1, so the scroll still shows its own
  // tiles when the queue is read.
  for (uint32_t k = 0; k < 23; ++k) scroll_frame(k);
  std::array<uint8_t, 96> queued{};
  ASSERT_EQ(kestrin_animation_queued_tiles(&view->scroll.animation.start, &a.tables, a.rom.data(), a.rom.size(),
                                           queued.data()),
            1u);
  scroll_frame(23);
  EXPECT_EQ(written_count(), 0u) << "from the hand-back the game's own tiles show";
  EXPECT_EQ(std::memcmp(ev_shown_vram(view, 0), g.fake->vram, 8192), 0);
  // The game's tiles stayed as they were (0): the animation's differ where it wrote them.
  uint32_t off = 0, queued_off = 0;
  for (uint32_t t = 0; t < 768; ++t) {
    // Compares the scroll's tiles with the game's after the hand-back. Tiles that differ are split
    // by the queue, and only those not queued may appear in tiles_off.
    if (std::memcmp(view->scroll.tiles[t / 384] + (t % 384) * 16, live_tile(t), 16) == 0) continue;
    ++(bit(queued.data(), t) ? queued_off : off);
  }
  EXPECT_EQ(queued_off, 1u) << "the animation wrote the queued tile too";
  EXPECT_GE(off, 1u);
  EXPECT_EQ(view->scroll.tiles_off, off);
  // The total takes in tiles_off only when the scroll ends, which needs the frame of normal play
  // below.
  EXPECT_EQ(count(6), 0u) << "added at the end";
  normal_play();
  EXPECT_EQ(count(6), off);
}

TEST_F(ViewScrollAnimationTest, ScrollsWithoutAnAnimationAreCounted) {
  struct Case {
    const char *what;
    uint8_t group, index;
    uint32_t large, follows, noted;
  };
  const Case cases[] = {
      {"another group", 1, 3, 0, 0, 1}, {"another index", 0, 4, 0, 0, 1},      {"no animation", 0, 0xFF, 0, 0, 1},
      {"a large room", 0, 3, 1, 0, 1},  {"the camera follows", 0, 3, 0, 1, 1}, {"no noted frame", 0, 3, 0, 0, 0},
  };
  uint32_t without = 0;
  for (const Case &c : cases) {
    *g.at(group_at) = 0;
    *g.at(index_at) = 3;
    if (c.noted) normal_play();
    // For the last case this also removes the note left by the case before it, as its frame of
    // normal play is skipped.
    view->scroll.noted = c.noted;
    *g.at(group_at) = c.group;
    *g.at(index_at) = c.index;
    view->observation.large_rooms = c.large;
    view->observation.follows_scroll = c.follows;
    scroll_frame(0);
    EXPECT_EQ(view->scroll.running, 0u) << c.what;
    // The total runs on over all cases, so each case must add exactly one.
    EXPECT_EQ(count(1), ++without) << c.what;
    scroll_frame(1);
    EXPECT_EQ(count(1), without) << c.what << ": once a scroll";
    view->observation.large_rooms = view->observation.follows_scroll = 0;
    *g.at(scroll_mode_at) = 1;  // the stretch out of normal play ends
    // Being out of play, this frame ends the scroll, so that the next case counts as a new one.
    view->observation.playing = 0;
    frame();
    view->observation.playing = 1;
  }
  *g.at(group_at) = 0;
  *g.at(index_at) = 3;
  // The counterpart to the cases: with nothing altered between the noted frame and the scroll, the
  // animation runs and the total stays as it was.
  normal_play();
  scroll_frame(0);
  EXPECT_EQ(view->scroll.running, 1u) << "the same animation on a small room of the map";
  EXPECT_EQ(count(1), without);
}

TEST_F(ViewScrollAnimationTest, DuringAScrollNeighboursStepOnceAgainstTheScrollsRecord) {
  kestrin_enhanced_entry &same = neighbour(0, animation_record(1, {{50, water}}));
  kestrin_animation other_record = animation_record(1, {{50, neighbour_water}});
  other_record.index = 5;
  kestrin_enhanced_entry &other = neighbour(1, other_record);
  normal_play();
  // Set after the noted frame, which therefore takes the single step of a view without the hook,
  // 50 to 49. The six owed steps fall to the scroll frame, which clears them without stepping this
  // entry.
  view->animation_hook_installed = 1;
  view->animation_steps_owed = 6;
  scroll_frame(0);
  EXPECT_EQ(view->animation_steps_owed, 0u);
  EXPECT_EQ(same.animation.streams[0].counter, 49) << "stepped in the noted frame only: the scroll runs its own";
  ASSERT_EQ(other.animation_follow.count, 1u) << "matched in the noted frame";
  EXPECT_EQ(other.animation.streams[0].counter, view->scroll.animation.running.streams[0].counter)
      << "it follows the scroll's running record";
}

}  // namespace
}  // namespace view_tiles_test
