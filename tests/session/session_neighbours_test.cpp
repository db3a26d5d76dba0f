// The session on mGBA over the fixture world with its status bar and its switch room, "--enhanced --view far"
// (480x270) with two ghosts (runs made at once on the main thread): Link walks from his start room into three rooms he
// never visited. Each world composition draws every neighbour entry at its room's world place as a full render of the
// entry's capture (the ghost's terrain of the room, without sprites, fade or tint); soon after each room is entered
// every map neighbour meeting the shown band is drawn; the switch toggled by the game refreshes the room that reads it,
// which is drawn again with the block; and the live game goes exactly as it goes in a session without the view (the
// same frame seam, which gives the game's palette buffer the shown colours each frame so that captures are not refused
// as blank). The same walk with the ghosts on their worker threads over 3000 frames is the ThreadSanitizer build's run.
#include "session_world.h"

#include "core/backend.h"
#include "core/core.h"
#include "guest/guest.h"
#include "support/fake_backend.h"
#include "support/fixture_world.h"
#include "support/world_neighbours.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_jobs.h"
#include "view/view_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::test {
namespace {

constexpr uint8_t start_room = world_room(3, 3);

// Holds of one key (frames from, frames to) and B presses, in frames of the session.
struct Walk {
  std::vector<std::pair<uint32_t, uint32_t>> holds;  // (first frame, last frame) per key below
  std::vector<uint8_t> keys;
  std::vector<uint32_t> presses;  // B pressed for one frame
  uint32_t frames;
  void schedule(kestrin_fake_backend &fake) const {
    std::vector<kestrin_fake_scheduled_event> events;
    for (size_t i = 0; i < holds.size(); ++i) {
      events.push_back({holds[i].first, {kestrin_event_button, keys[i], 1, 0}});
      events.push_back({holds[i].second, {kestrin_event_button, keys[i], 0, 0}});
    }
    for (const uint32_t at : presses) {
      events.push_back({at, {kestrin_event_button, kestrin_key_b, 1, 0}});
      events.push_back({at + 2, {kestrin_event_button, kestrin_key_b, 0, 0}});
    }
    std::stable_sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.frame < b.frame; });
    fake.events = events;
  }
};

// Right into (4, 3), B there (the switch room (5, 3) is its right neighbour), down into (4, 4), B there (the
// switch room now its upper right corner), left into (3, 4).
Walk short_walk() {
  return {
      {{60, 190}, {420, 530}, {760, 890}}, {kestrin_key_right, kestrin_key_down, kestrin_key_left}, {300, 640}, 1000};
}

// The same walk with long rests, 3000 frames, for the workers.
Walk long_walk() {
  return {{{400, 530}, {1130, 1240}, {1840, 1970}},
          {kestrin_key_right, kestrin_key_down, kestrin_key_left},
          {800, 1500},
          3000};
}

// What the frame seam sees at each frame's begin (the last composition's frame).
struct NeighbourCheck {
  bool sync = true;
  uint32_t sync_budget = 400;  // the ghost frames a composition runs at once
  uint32_t area_checks = 0, area_mismatches = 0, misplaced = 0;
  uint8_t last_room = start_room;
  uint32_t entered_at = 0;  // the first frame at rest in the room
  bool all_drawn = false;
  std::vector<std::pair<uint8_t, uint32_t>> frames_to_neighbours;  // room, frames from entering to all drawn
  uint32_t late_missing = 0;  // frames 30 or more into a room entered with a shown neighbour not drawn
  uint32_t cold_start_frames = 0;  // the first frame with the start room's shown neighbours all drawn
  uint32_t terrain_refreshes = 0;
  int drawn_layout = -1;  // the switch room's layout last drawn: 0 plain, 1 with the block
  std::vector<uint64_t> wram_hashes;
  uint32_t redrawn_with_block = 0, redrawn_plain = 0;

  static void at(void *user, kestrin_session *session, uint32_t frame) {
    static_cast<NeighbourCheck *>(user)->check(session, frame);
  }

  void check(kestrin_session *session, uint32_t frame) {
    world_copy_shown_palettes(session->core);  // the game keeps only its first palette there
    uint64_t size = 0;
    uint16_t bank = 0;
    const uint8_t *wram = kestrin_core_memory(session->core, kestrin_core_region_wram, &size, &bank);
    if (frame % 50 == 0) wram_hashes.push_back(kestrin_guest_hash(wram, size, 0));
    kestrin_enhanced_view *view = session->view;
    if (!view) return;
    if (frame == 1 && sync) kestrin_enhanced_view_set_sync_budget(view, sync_budget);
    if (frame <= 1 || !view->composed.last_world) return;
    check_areas(view);
    check_neighbours(view, frame);
    check_switch_room(view);
    terrain_refreshes = view->cache.counters.terrain_refreshes;
  }

  // The switch room's entry holds the plain or the switched layout; each change of the one drawn counts.
  void check_switch_room(kestrin_enhanced_view *view) {
    const kestrin_enhanced_entry *s = ev_find_entry(view, 0, world_switch_room);
    if (!s || !s->has_picture || !drawn(view, world_switch_room)) return;
    const WorldGrid plain = world_layout(world_switch_room), switched = world_switched_layout();
    const bool with_block = std::memcmp(s->tiles, switched.data(), switched.size()) == 0;
    if (!with_block) {
      EXPECT_EQ(0, std::memcmp(s->tiles, plain.data(), plain.size()));
    }
    const int layout = with_block ? 1 : 0;
    if (drawn_layout >= 0 && drawn_layout != layout) ++(with_block ? redrawn_with_block : redrawn_plain);
    drawn_layout = layout;
  }

  static bool drawn(const kestrin_enhanced_view *view, uint8_t room) {
    return (view->composed.rooms_drawn[room / 8] >> (room % 8) & 1) != 0;
  }

  // Every area drawn from an entry's picture lies at the entry's room and equals its ghost terrain.
  void check_areas(const kestrin_enhanced_view *view) {
    const kestrin_enhanced_view_frame &f = view->composed;
    for (uint32_t i = 0; i < f.area_count; ++i) {
      const kestrin_enhanced_area &area = f.areas[i];
      for (uint32_t k = 0; k < view->cache_capacity; ++k) {
        const kestrin_enhanced_entry &e = view->cache.entries[k];
        if (!e.in_use || area.pixels != e.rendered_picture) continue;
        ++area_checks;
        if (area.x != (e.room & 15) * 160 || area.y != (e.room >> 4) * 128) ++misplaced;
        if (std::memcmp(area.pixels, e.terrain, sizeof e.terrain) != 0) ++area_mismatches;
      }
    }
  }

  // The frames from the first frame at rest in a room not visited before until every map neighbour that
  // meets the shown band is drawn.
  void check_neighbours(const kestrin_enhanced_view *view, uint32_t frame) {
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    if (o->not_at_rest) return;
    const uint8_t room = o->room;
    if (room != last_room) {
      last_room = room;
      entered_at = frame;
      all_drawn = false;
    }
    if (room == start_room) {
      if (cold_start_frames == 0 && world_shown_neighbours_drawn(view, room)) cold_start_frames = frame;
      return;
    }
    const bool drawn_all = world_shown_neighbours_drawn(view, room);
    if (!drawn_all && frame - entered_at >= 30) ++late_missing;
    if (all_drawn || !drawn_all) return;
    all_drawn = true;
    frames_to_neighbours.emplace_back(room, frame - entered_at);
  }
};

class SessionNeighboursTest : public SessionWorldTest {
 protected:
  SessionNeighboursTest() : SessionWorldTest(with_switch()) {}
  static WorldStart with_switch() {
    WorldStart start;
    start.room = start_room;
    start.x = 0x50;
    start.y = 0x38;
    start.switch_room = true;
    start.status_bar = true;
    return start;
  }
  // One session over the walk; with the view, at 480x270 with two ghosts.
  void run_walk(const Walk &walk, bool enhanced, NeighbourCheck &check, SessionRun &run) {
    kestrin_fake_backend fake;
    walk.schedule(fake);
    const kestrin_backend table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
    kestrin_session_seam_frame(NeighbourCheck::at, &check);
    run.options.enhanced = enhanced ? 1 : 0;
    run.options.diagnostics = enhanced ? 0 : 1;  // a guest without the view: the frame seam runs
    run.options.view = enhanced ? 3 : 0;
    run.options.core = 2;
    run.options.ghosts = 3;
    run.options.unvisited_rooms = 1;
    run.options.frames = walk.frames;
    ASSERT_EQ(run.run(), 0) << run.err;
    ASSERT_EQ(fake.presents.size(), walk.frames);
  }
  static void expect_walked(const NeighbourCheck &check, const SessionRun &run) {
    EXPECT_EQ(run.lines_starting("kestrin: neighbour ghosts: 2 (chosen").size(), 1u) << run.err;
    EXPECT_GT(check.area_checks, 1000u);
    EXPECT_EQ(check.area_mismatches, 0u);
    EXPECT_EQ(check.misplaced, 0u);
    ASSERT_EQ(check.frames_to_neighbours.size(), 3u) << "each room entered has its shown neighbours drawn" << run.err;
    EXPECT_EQ(check.frames_to_neighbours[0].first, world_room(4, 3));
    EXPECT_EQ(check.frames_to_neighbours[1].first, world_room(4, 4));
    EXPECT_EQ(check.frames_to_neighbours[2].first, world_room(3, 4));
    EXPECT_EQ(check.last_room, world_room(3, 4));
    // With runs made at once the neighbours follow within frames; on workers how many frames pass depends on
    // the machine's load (the session runs unpaced), so there only the drawing itself is required.
    if (check.sync) {
      EXPECT_EQ(check.late_missing, 0u);
    }
    EXPECT_GE(check.terrain_refreshes, 2u) << "the switch room's read of the switch made it stale twice";
    EXPECT_GE(check.redrawn_with_block, 1u) << "the switch room drawn again with the block";
    EXPECT_GE(check.redrawn_plain, 1u) << "and without it after the second press";
  }
  // The same walk without the view: the game's memory goes the same way.
  void expect_same_without_view(const Walk &walk, const NeighbourCheck &check) {
    NeighbourCheck alone;
    SessionRun run(path);
    run_walk(walk, false, alone, run);
    EXPECT_EQ(alone.area_checks, 0u);
    EXPECT_EQ(alone.wram_hashes, check.wram_hashes);
  }
};

// How promptly runs made at once draw the neighbours: the start room's shown neighbours all drawn by frame 20 of
// the cold start (the fixture world measures 17: three runs one after the other), and every room entered later
// with them drawn within 2 frames of its first frame at rest (it measures 0: its neighbours were prepared during
// the rest before). Answers each bound broken, as a sentence.
std::vector<std::string> late_neighbours(const NeighbourCheck &check) {
  constexpr uint32_t cold_start_bound = 20, entering_bound = 2;
  std::vector<std::string> late;
  if (check.cold_start_frames == 0 || check.cold_start_frames > cold_start_bound) {
    late.push_back("the start room's neighbours at frame " + std::to_string(check.cold_start_frames));
  }
  for (const auto &[room, frames] : check.frames_to_neighbours) {
    if (frames > entering_bound) {
      late.push_back("room " + std::to_string(room) + "'s neighbours " + std::to_string(frames) + " frames in");
    }
  }
  return late;
}

std::string joined(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &item : items) out += item + "; ";
  return out;
}

TEST_F(SessionNeighboursTest, NewRoomsShowEveryNeighbourAsAFullRenderAndTheSwitchRoomDrawnAgain) {
  const Walk walk = short_walk();
  NeighbourCheck check;
  SessionRun run(path);
  run_walk(walk, true, check, run);
  expect_walked(check, run);
  EXPECT_TRUE(late_neighbours(check).empty()) << joined(late_neighbours(check));
  expect_same_without_view(walk, check);
}

// The view's scheduler slowed: a run may start on one composition in `every` only (the others start nothing),
// through the schedule's start seam, which hands the rest to the ghosts as the view does.
struct SlowedStarts {
  static inline uint32_t every = 1;
  static int start(void *, kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const uint8_t *state,
                   uint32_t direction, kestrin_enhanced_entry *parent) {
    if (view->frame % every != 0) return 0;
    if (!state) {
      if (kestrin_core_save_state(view->core, view->live_state.get(), view->live_state_size) != 0) return 0;
      state = view->live_state.get();
    }
    return ev_start_job(view, entry, state, view->live_state_size, direction, parent);
  }
};

// The bounds are tight enough to notice a slower scheduler. Slowed eightfold, the cold start's neighbours come
// at frame 41; the rooms entered later still have theirs at once, prepared in the rests, until the scheduler is
// slowed 32-fold (the first room's then come 14 frames in). Unslowed, the seam changes nothing.
TEST_F(SessionNeighboursTest, ASlowedSchedulerBreaksThePromptnessBounds) {
  struct slowed_case {
    uint32_t every;
    std::string broken;  // the start of a sentence that must be among the late ones; empty: nothing late
  };
  const slowed_case cases[] = {{1, ""},
                               {8, "the start room's neighbours"},
                               {32, "room " + std::to_string(world_room(4, 3)) + "'s neighbours"}};
  for (const slowed_case &c : cases) {
    SCOPED_TRACE("a run starting on one composition in " + std::to_string(c.every));
    SlowedStarts::every = c.every;
    kestrin_schedule_seam_starts(SlowedStarts::start, nullptr);
    NeighbourCheck check;
    SessionRun run(path);
    run_walk(short_walk(), true, check, run);
    kestrin_schedule_seam_starts(nullptr, nullptr);
    const std::vector<std::string> late = late_neighbours(check);
    if (c.broken.empty()) {
      EXPECT_TRUE(late.empty()) << joined(late);
      continue;
    }
    EXPECT_TRUE(std::any_of(late.begin(), late.end(), [&](const std::string &l) { return l.starts_with(c.broken); }))
        << joined(late);
  }
}

TEST_F(SessionNeighboursTest, TwoWorkersDrawTheNeighboursOver3000Frames) {
  const Walk walk = long_walk();
  NeighbourCheck check;
  check.sync = false;
  SessionRun run(path);
  run_walk(walk, true, check, run);
  expect_walked(check, run);
  expect_same_without_view(walk, check);
}

}  // namespace
}  // namespace kestrin::test
