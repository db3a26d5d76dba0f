// Neighbour scheduling: the rules as tables, plans and step lists on a synthetic map, and the runs a recording
// lane is asked for.
#include "view/view_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/core.h"
#include "support/fake_guest.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_jobs.h"
#include "view/view_map.h"

namespace view_schedule_test {
namespace {

using kestrin::test::FakeGuest;

// A room counts when the window already shows it or when one scroll, a room's width sideways or a
// room's height up or down, would show part of it. Window x runs 640 to 1120: one scroll left
// starts it at 480, so column 3 (480 to 640) comes in and column 2 (320 to 480) just misses. Room
// 0x33 needs a scroll left and one up, so it gives 0, while 0x34 needs just the one up.
TEST(ScheduleRulesTest, ScrollBrings) {
  // The window of 480 x 254 at (640, 577) shows room 0x55 in its middle; rooms are 160 x 128.
  struct Case {
    // The high digit is the row and the low digit the column: 0x53 is row 5, column 3, its corner
    // at (480, 640).
    uint8_t room;
    int expected;
  };
  // clang-format off
  const Case cases[] = {
      {0x55, 1}, {0x53, 1}, {0x57, 1}, {0x33, 0}, {0x37, 0}, {0x35, 1}, {0x75, 1}, {0x52, 0}, {0x58, 0},
      {0x25, 0}, {0x85, 0}, {0x34, 1}, {0x36, 1}, {0x74, 1}, {0x43, 1}, {0x63, 1}, {0x73, 0}, {0x24, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.room));
    EXPECT_EQ(kestrin_enhanced_scroll_brings(640, 577, 480, 254, c.room), c.expected);
  }
}

// A fill is settled when it failed, is pending or is valid, or when it waits and the live value it
// waited under is still the current one. A wait recorded under 0x0012 stops counting once the live
// value is 0x0013, and equal values without the waiting flag settle nothing.
TEST(ScheduleRulesTest, FillSettled) {
  struct Case {
    int failed, pending, valid, waiting;
    uint32_t wait_live, live;
    int expected;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 0, 0, 0x0012, 0x0012, 0}, {1, 0, 0, 0, 0, 9, 1}, {0, 1, 0, 0, 0, 9, 1}, {0, 0, 1, 0, 0, 9, 1},
      {0, 0, 0, 1, 0x0012, 0x0012, 1}, {0, 0, 0, 1, 0x0012, 0x0013, 0}, {0, 0, 0, 0, 0x0013, 0x0013, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_enhanced_fill_settled(c.failed, c.pending, c.valid, c.waiting, c.wait_live, c.live), c.expected);
  }
}

// A rerun is held back while the wait is for the same live room and the same parent and is under
// 300 frames old; a change in any of these makes it due. The age has to be an unsigned difference:
// from 0xFFFFFF00 to frame 43 it is 256 + 43 = 299, still waiting, and at 44 it is 300.
TEST(ScheduleRulesTest, ParentRerunDue) {
  struct Case {
    int waiting;
    uint32_t wait_live, wait_parent, wait_frame, live, parent, frame;
    int expected;
  };
  // clang-format off
  const Case cases[] = {
      {0, 1, 2, 100, 1, 2, 101, 1},          // not waiting
      {1, 1, 2, 100, 1, 2, 101, 0},          // waiting for this parent from this room
      {1, 1, 2, 100, 1, 2, 399, 0},          // 299 frames
      {1, 1, 2, 100, 1, 2, 400, 1},          // 300 frames
      {1, 1, 2, 100, 3, 2, 101, 1},          // another live room
      {1, 1, 2, 100, 1, 4, 101, 1},          // another parent
      {1, 1, 2, 0xFFFFFF00u, 1, 2, 43, 0},   // across the counter's wrap: 299 frames
      {1, 1, 2, 0xFFFFFF00u, 1, 2, 44, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_enhanced_parent_rerun_due(c.waiting, c.wait_live, c.wait_parent, c.wait_frame, c.live, c.parent,
                                                c.frame),
              c.expected);
  }
}

// A parent's key still holds if it differs from the live key just in the room flags of other
// rooms. The byte at the target's own position must match, and so must the bytes outside the
// range. A start or own position of -1 means there is none, and then a changed flag is no longer
// excused: position 3 with own -1 gives 0.
TEST(ScheduleRulesTest, ParentKeyHoldsAndCurrent) {
  // Keys of 8 bytes: the room flags at positions 2..5, the target's own flag at 4.
  const uint8_t parent[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    uint8_t changed_at;  // 8: nothing changed
    uint8_t value;
    int32_t range_start, own;
    int holds;
  };
  // clang-format off
  const Case cases[] = {
      {8, 0, 2, 4, 1}, {3, 0x40, 2, 4, 1}, {5, 0x40, 2, 4, 1}, {4, 0x45, 2, 4, 0}, {6, 0x40, 2, 4, 0},
      {1, 0x40, 2, 4, 0}, {3, 0x40, -1, 4, 0}, {3, 0x40, 2, -1, 0}, {8, 0, -1, -1, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    uint8_t live[8];
    std::memcpy(live, parent, 8);
    if (c.changed_at < 8) live[c.changed_at] = c.value;
    EXPECT_EQ(kestrin_enhanced_parent_key_holds(parent, live, 8, c.range_start, 4, c.own), c.holds)
        << int{c.changed_at};
  }
  // Two empty keys are equal, so a null live key of length 0 holds and is not read.
  EXPECT_EQ(kestrin_enhanced_parent_key_holds(parent, nullptr, 0, -1, 0, -1), 1);
  // The cache's rule: the own flag may change in its ignored bits; other flags only with out, which is set.
  uint8_t live[8];
  std::memcpy(live, parent, 8);
  // The own flag goes from 0x05 to 0x85, a change in bit 7 alone, which the mask 0x80 ignores. The
  // key stays current and out is left at 0, since no other flag differs.
  live[4] = 0x85;
  int out = 0;
  EXPECT_EQ(kestrin_enhanced_parent_key_current(parent, live, 8, 2, 4, 4, 0x80, &out), 1);
  EXPECT_EQ(out, 0);
  // Position 3 is another room's flag. A caller that passes no out cannot be told of the
  // difference, so the key is refused; with out the same key is accepted and out becomes 1.
  live[3] = 0x40;
  EXPECT_EQ(kestrin_enhanced_parent_key_current(parent, live, 8, 2, 4, 4, 0x80, nullptr), 0);
  EXPECT_EQ(kestrin_enhanced_parent_key_current(parent, live, 8, 2, 4, 4, 0x80, &out), 1);
  EXPECT_EQ(out, 1);
  // Position 6 lies past the range 2..5, so this difference is not excused even with out given.
  live[6] = 0;
  EXPECT_EQ(kestrin_enhanced_parent_key_current(parent, live, 8, 2, 4, 4, 0x80, &out), 0);
}

// Larger areas come first, and equal areas go by the smaller distance. In the first case index 3
// leads with area 9 although it is furthest, then index 2 (distance 3) passes index 1 (distance
// 7), and index 0 with no area is last.
TEST(ScheduleRulesTest, BandOrder) {
  struct Case {
    std::vector<int32_t> areas, distances;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {{0, 5, 5, 9}, {1, 7, 3, 100}, {3, 2, 1, 0}},
      {{4, 4, 4}, {9, 9, 1}, {2, 0, 1}},  // equal pairs keep the list order
      {{0, 0, 0}, {3, 2, 1}, {2, 1, 0}},
      {{1}, {0}, {0}},
  };
  for (const Case &c : cases) {
    // Filled with 99, which is no index of these lists, so a slot left unwritten shows up in the
    // comparison.
    std::vector<uint32_t> order(c.areas.size(), 99);
    kestrin_enhanced_band_order(c.areas.data(), c.distances.data(), static_cast<uint32_t>(c.areas.size()),
                                order.data());
    EXPECT_EQ(order, c.expected);
  }
}

// A view over the fake core on a 16 x 16 map of group 0 (the overworld) and group 2 (an interior), shown at
// 480 x 270 with the live room 0x55 in the middle of the last frame's window and Link at its centre.
struct ScheduleView {
  // The observer, the last composed window and Link's position are set by hand, so the planning
  // functions can be called directly without composing a frame. At 480 x 270 the window's left
  // edge is 880 - 240 = 640 and, with a band of 254 lines, its top is 704 - 127 = 577: the window
  // used in ScrollBrings. Start at a frame well above 300, so that tests can subtract a wait from
  // it without wrapping.
  explicit ScheduleView(uint32_t width = 480, uint32_t height = 270) {
    g.game.compat.map_width = 16;
    g.game.compat.map_height = 16;
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    // The size is packed into one value, the height in the upper 32 bits and the width in the
    // lower.
    kestrin_enhanced_view_set_size(view, uint64_t{height} << 32 | width);
    view->shown_width = static_cast<int32_t>(width);
    // The shown height is the view's band height, not the height asked for, so it can be read just
    // after the size is set.
    view->shown_height = static_cast<int32_t>(view->band_height);
    view->observer.started = 1;
    stand(0, 0x55);
    view->composed.last_world = 1;
    view->composed.last_x = 800 + 80 - static_cast<int32_t>(width) / 2;
    view->composed.last_y = 640 + 64 - view->shown_height / 2;
    view->observation.link_x = 880;
    view->observation.link_y = 704;
    view->frame = 1000;
  }
  // A Recording declared after this view is destroyed before it, with its address still in the
  // seam. The seam is therefore cleared before the view is stopped.
  ~ScheduleView() {
    kestrin_schedule_seam_starts(nullptr, nullptr);
    kestrin_enhanced_view_stop(view);
  }
  // The observer and the observation must agree on the live room, so both are changed together.
  // The last window and Link's position stay as they were.
  void stand(uint8_t group, uint8_t room) {
    view->observer.group = view->observation.group = group;
    view->observer.room = view->observation.room = room;
    view->observation.small_rooms = 1;
  }
  // The plan belongs to the view's schedule and is made on first use. Later calls return the same
  // object, which lets a test see whether a second plan_runs clears what the first one left.
  kestrin_enhanced_plan &plan() {
    if (!view->schedule.plan) view->schedule.plan = std::make_unique<kestrin_enhanced_plan>();
    return *view->schedule.plan;
  }
  // An entry with a picture and a settled state for a room of group 0.
  kestrin_enhanced_entry *drawn(uint8_t room) {
    // The entry has no failure, hold or refresh set, so it wants no run itself and can serve as a
    // parent for the rooms beyond it.
    kestrin_enhanced_entry *e = ev_take_slot(view, 0, room, nullptr, 0);
    e->has_picture = 1;
    e->settled_state = settled;
    e->settled_length = sizeof settled;
    e->accepted_frame = view->frame;
    return e;
  }
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
  // Entries point straight at this buffer. The destructor's body stops the view before the members
  // go, so the buffer outlives those pointers.
  uint8_t settled[16] = {};
};

std::vector<uint8_t> list_of(const kestrin_enhanced_plan &p) { return {p.list, p.list + p.count}; }

// The same plan object is filled twice, 25 rooms and then 5, so flags left over from the wide plan
// would be caught. The five rooms are the centre and then up, right, down and left.
TEST(SchedulePlanTest, ANarrowPlanHoldsTheCentreAndItsRingKept) {
  ScheduleView v;
  kestrin_enhanced_plan &p = v.plan();
  plan_runs(v.view, &p, 0, 0);  // the overworld first: a wide plan
  EXPECT_EQ(p.wide, 1u);
  EXPECT_EQ(p.count, 25u);
  v.stand(2, 0x55);  // an interior
  kestrin_enhanced_entry *ring = ev_take_slot(v.view, 2, 0x45, nullptr, 0);
  kestrin_enhanced_entry *elsewhere = ev_take_slot(v.view, 2, 0x35, nullptr, 0);
  // Set by hand on a room two rows up, outside the narrow plan, to show that plan_keep writes the
  // flag just for planned rooms.
  elsewhere->kept = 1;
  plan_runs(v.view, &p, 2, 0);
  EXPECT_EQ(p.wide, 0u);
  EXPECT_EQ(list_of(p), (std::vector<uint8_t>{0x55, 0x45, 0x56, 0x65, 0x54}));
  EXPECT_EQ(p.core_count, 5u) << "a narrow plan's rooms are all core rooms";
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(p.ring_flags[i], i < 4 ? 1u : 0u) << i;
    EXPECT_EQ(p.outer_flags[i], 0u) << "nothing of the wide plan before stays: " << i;
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.far_flags[i], 0u);
  plan_keep(v.view, &p);
  EXPECT_EQ(ring->kept, 1u);
  EXPECT_EQ(elsewhere->kept, 1u) << "a room not planned keeps its flag";
}

// The square is five rooms by five around 0x55. Its first 11 are the core: the centre, the ring of
// four, the four diagonals, and 0x53 and 0x57 two columns out, which are one scroll sideways from
// view. The other 14 are outer rooms and give up their kept flag, even when it was set before.
TEST(SchedulePlanTest, AWidePlanAt480HoldsTheSquareWithFarCornersAndOutersNotKept) {
  ScheduleView v;
  kestrin_enhanced_plan &p = v.plan();
  kestrin_enhanced_entry *outer = ev_take_slot(v.view, 0, 0x35, nullptr, 0);
  kestrin_enhanced_entry *diagonal = ev_take_slot(v.view, 0, 0x44, nullptr, 0);
  outer->kept = 1;
  plan_runs(v.view, &p, 0, 0);
  EXPECT_EQ(list_of(p),
            (std::vector<uint8_t>{0x55, 0x45, 0x56, 0x65, 0x54, 0x53, 0x44, 0x64, 0x57, 0x46, 0x66, 0x35, 0x43,
                                  0x34, 0x33, 0x47, 0x36, 0x37, 0x75, 0x63, 0x74, 0x73, 0x67, 0x76, 0x77}));
  EXPECT_EQ(p.core_count, 11u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.far_flags[i], 1u);
  plan_keep(v.view, &p);
  EXPECT_EQ(outer->kept, 0u);
  EXPECT_EQ(diagonal->kept, 1u);
  // Offsets are columns and then rows from the centre: (2, -2) is column 7, row 3, so 0x37, and
  // (-1, 2) is column 4, row 7, so 0x74.
  uint8_t room = 0;
  ASSERT_EQ(plan_room(&p, 2, -2, &room), 1);
  EXPECT_EQ(room, 0x37);
  ASSERT_EQ(plan_room(&p, -1, 2, &room), 1);
  EXPECT_EQ(room, 0x74);
}

// Without the four far corners the square has 25 - 4 = 21 rooms. The kinds are joined into a
// string of digits, so one comparison checks the number of steps, their kinds and their order.
TEST(SchedulePlanTest, AtWidth256NoFarCornersAndTheMainPassListsKinds0134) {
  ScheduleView v(256, 144);
  kestrin_enhanced_plan &p = v.plan();
  plan_runs(v.view, &p, 0, 0);
  EXPECT_EQ(p.count, 21u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.far_flags[i], 0u);
  kestrin_enhanced_step steps[kestrin_plan_max_steps];
  const uint32_t count = list_steps(v.view, &p, 0, steps);
  std::string kinds;
  for (uint32_t i = 0; i < count; ++i) kinds += static_cast<char>('0' + steps[i].kind);
  EXPECT_EQ(kinds, "0011334444");
  const uint32_t near = list_steps(v.view, &p, 1, steps);
  kinds.clear();
  for (uint32_t i = 0; i < near; ++i) kinds += static_cast<char>('0' + steps[i].kind);
  EXPECT_EQ(kinds, "001123344445567676767") << "the near pass: the centre again and the outer rooms";
  // The third pass is empty here, where no far corner is planned; at 480 wide it has four steps.
  EXPECT_EQ(list_steps(v.view, &p, 2, steps), 0u);
}

// The main pass at 480 has a step for each of the 24 rooms around the centre. Kind 2, the centre
// itself, is missing from it and belongs to the near pass.
TEST(SchedulePlanTest, At480TheStepsGoByShownAreaThenDistance) {
  ScheduleView v;
  kestrin_enhanced_plan &p = v.plan();
  plan_runs(v.view, &p, 0, 0);
  kestrin_enhanced_step steps[kestrin_plan_max_steps];
  const uint32_t count = list_steps(v.view, &p, 0, steps);
  ASSERT_EQ(count, 24u);
  // Left and right are wholly shown; up and down and the diagonals show 63 lines, up and down nearer.
  EXPECT_EQ(steps[0].room, 0x54);
  EXPECT_EQ(steps[1].room, 0x56);
  EXPECT_EQ(steps[0].shown_area, 160 * 128);
  EXPECT_EQ(steps[2].room, 0x45);
  EXPECT_EQ(steps[3].room, 0x65);
  EXPECT_EQ(steps[2].shown_area, 160 * 63);
  // Distances are squared: the middle of room 0x45 is 128 lines above the middle of the window. A
  // diagonal shows the same area but is at 160 * 160 + 128 * 128 = 41984, so it comes later.
  EXPECT_EQ(steps[2].distance, 128 * 128);
  std::set<uint8_t> kinds;
  for (uint32_t i = 0; i < count; ++i) {
    kinds.insert(steps[i].kind);
    if (i == 0) continue;
    // Checks each neighbouring pair of steps, so the whole list is in order. Rooms with no shown
    // area fall to the end and are sorted by distance alone.
    EXPECT_TRUE(steps[i - 1].shown_area > steps[i].shown_area ||
                (steps[i - 1].shown_area == steps[i].shown_area && steps[i - 1].distance <= steps[i].distance))
        << i;
  }
  EXPECT_EQ(kinds, (std::set<uint8_t>{0, 1, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(list_steps(v.view, &p, 2, steps), 4u);
}

// The group comes from the argument, not from where the live game stands, which is still group 0.
// The level flag also makes the plan wide, although group 2 gets a narrow plan without it.
TEST(SchedulePlanTest, ALevelPlanFindsItsRoomsOnItsOwnGroup) {
  ScheduleView v;
  kestrin_enhanced_plan level{};
  v.stand(0, 0x00);  // the live room in the map's corner; the level plan's rooms are those of group 2
  plan_runs(v.view, &level, 2, 1);
  EXPECT_EQ(level.group, 2u);
  EXPECT_EQ(level.level, 1u);
  EXPECT_EQ(level.wide, 1u);
  EXPECT_EQ(level.routed, 0u);
  // Rooms above and left of the corner do not exist and are dropped; the rest keep the wide plan's
  // order. Three columns by three rows remain, and the core shrinks from 11 to 5.
  EXPECT_EQ(list_of(level), (std::vector<uint8_t>{0x00, 0x01, 0x10, 0x02, 0x11, 0x20, 0x12, 0x21, 0x22}));
  EXPECT_EQ(level.core_count, 5u);
  kestrin_enhanced_step steps[kestrin_plan_max_steps];
  // Eight steps for nine rooms: the far corner 0x22 has no step in this pass.
  EXPECT_EQ(list_steps(v.view, &level, 1, steps), 8u) << "(1,0) (2,0) the centre (0,1) (1,1) (0,2) (2,1) (1,2)";
}

// Key ranges longer than a key snapshot are never read, so every parent's key would hold: the view says so among
// what it runs without.
TEST(SchedulePlanTest, KeyRangesTooLongAreSaidAtTheStart) {
  ScheduleView v;
  char text[512];
  const char *words = "the table set's key ranges are too long";
  v.view->key_range_count = 2;
  // The lengths are added up: 1024 + 1024 = 2048 is accepted, and one byte more is too long.
  v.view->key_ranges[0] = {0xC100, 1024};
  v.view->key_ranges[1] = {0xC600, 1024};
  const char *degraded = kestrin_enhanced_view_degraded(v.view, text, sizeof text);
  // The view may report other things it runs without, so a text is allowed here as long as it
  // lacks these words.
  EXPECT_TRUE(degraded == nullptr || std::strstr(degraded, words) == nullptr);
  v.view->key_ranges[1].length = 1025;
  degraded = kestrin_enhanced_view_degraded(v.view, text, sizeof text);
  ASSERT_NE(degraded, nullptr);
  EXPECT_NE(std::strstr(degraded, words), nullptr);
}

// A lane that records the runs it is asked for; a run started is pending until `finish` draws its room.
struct Recording {
  struct Start {
    uint32_t frame, lane;
    uint8_t room;
    int parent;  // the parent's room, -1 for a run from the live game
    // The way from the parent, or from the live room, to the room run: 0 is up, 1 right, 2 down
    // and 3 left.
    uint32_t direction;
  };
  static int record(void *user, kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const uint8_t *,
                    uint32_t direction, kestrin_enhanced_entry *parent) {
    auto *self = static_cast<Recording *>(user);
    // The lane is not an argument; it is the one being served, so frame must call ev_lane_serve
    // before it schedules.
    self->starts.push_back({view->frame, view->jobs.served, entry->room, parent ? parent->room : -1, direction});
    // Two marks are needed. The entry's keeps the next lane from choosing the same room, and the
    // job's keeps this lane busy until finish clears both.
    entry->job_pending = 1;
    kestrin_enhanced_job &job = view->lanes[view->jobs.served].job;
    job = kestrin_enhanced_job{};
    job.pending = 1;
    // The job holds the entry's index in the cache, by which finish finds the room again.
    job.entry_index = static_cast<uint32_t>(ev_entry_index(view, entry));
    // Tells the scheduler that the run was started, so it stops looking for this lane.
    return 1;
  }
  explicit Recording(ScheduleView &view) : v(view) {
    kestrin_schedule_seam_starts(record, this);
    v.view->lane_count = 2;
  }
  // One frame: the plan built, each idle lane scheduled.
  void frame(bool primeable = true) {
    kestrin_enhanced_view *view = v.view;
    kestrin_enhanced_plan &p = v.plan();
    plan_runs(view, &p, view->observer.group, 0);
    // Written after plan_runs, so the test's choice is the one the lanes see.
    p.primeable = primeable ? 1 : 0;
    for (uint32_t lane = 0; lane < view->lane_count; ++lane) {
      ev_lane_serve(view, lane);
      if (!view->lanes[lane].job.pending) schedule_lane(view, &p, nullptr);
    }
    // Leaves lane 0 as the served one, whatever the number of lanes.
    ev_lane_serve(view, 0);
  }
  // Every pending run ends with its room drawn and settled.
  void finish() {
    // The result is the same state that ScheduleView::drawn sets up, so a finished room can be the
    // parent of the next one in the following frame.
    kestrin_enhanced_view *view = v.view;
    for (uint32_t lane = 0; lane < view->lane_count; ++lane) {
      kestrin_enhanced_job &job = view->lanes[lane].job;
      if (!job.pending) continue;
      kestrin_enhanced_entry &e = view->cache.entries[job.entry_index];
      e.job_pending = 0;
      e.has_picture = 1;
      e.settled_state = v.settled;
      e.settled_length = sizeof v.settled;
      e.accepted_frame = view->frame;
      job.pending = 0;
    }
  }
  ScheduleView &v;
  std::vector<Start> starts;
};

// Two lanes over 16 frames could make 32 starts, so stopping at 21 shows that the scheduler runs
// out of work. The 21 include the live room itself, which the near pass runs chained from a
// neighbour.
TEST(ScheduleLaneTest, TheLiveRingFirstThenChainedRoomsOneStartALaneAFrame) {
  ScheduleView v;
  Recording r(v);
  for (uint32_t f = 0; f < 16; ++f) {
    r.frame();
    r.finish();
    ++v.view->frame;
  }
  // Every room of the square but the far corners, which no pass takes while the window is centred on the
  // live room: no scroll of one room brings them in view.
  ASSERT_EQ(r.starts.size(), 21u);
  std::set<uint8_t> live_rooms;
  for (uint32_t i = 0; i < r.starts.size(); ++i) {
    const Recording::Start &s = r.starts[i];
    SCOPED_TRACE(std::to_string(i) + ": room " + std::to_string(s.room));
    if (i < 4) {
      EXPECT_EQ(s.parent, -1) << "the ring of four from the live game";
      live_rooms.insert(s.room);
    } else {
      EXPECT_NE(s.parent, -1) << "rooms further out chained from a settled neighbour";
    }
    for (uint32_t j = 0; j < i; ++j) {
      EXPECT_FALSE(r.starts[j].frame == s.frame && r.starts[j].lane == s.lane) << "one start a lane a frame";
      EXPECT_NE(r.starts[j].room, s.room) << "a drawn room is not run again";
    }
  }
  EXPECT_EQ(live_rooms, (std::set<uint8_t>{0x45, 0x56, 0x65, 0x54}));
  EXPECT_EQ(r.starts[0].lane, 0u);
  EXPECT_EQ(r.starts[1].lane, 1u);
  // Left and right are wholly shown, so they are taken before up and down: the first lane gets
  // 0x54 and the second 0x56 in the same frame.
  EXPECT_EQ(r.starts[0].room, 0x54);
  EXPECT_EQ(r.starts[0].direction, 3u);
  EXPECT_EQ(r.starts[1].room, 0x56);
  // (-2, 0) from (-1, 0) going left.
  const auto far_left = std::find_if(r.starts.begin(), r.starts.end(), [](const auto &s) { return s.room == 0x53; });
  ASSERT_NE(far_left, r.starts.end());
  EXPECT_EQ(far_left->parent, 0x54);
  EXPECT_EQ(far_left->direction, 3u);
}

// With an empty cache there is no settled neighbour to chain from either, so the lanes stay idle.
// Once priming is possible both lanes start in one frame.
TEST(ScheduleLaneTest, NothingStartsFromTheLiveGameWhileItCannotBePrimed) {
  ScheduleView v;
  Recording r(v);
  r.frame(false);
  EXPECT_TRUE(r.starts.empty());
  r.frame(true);
  EXPECT_EQ(r.starts.size(), 2u);
}

TEST(ScheduleLaneTest, AFailedRoomWaits300Frames) {
  ScheduleView v;
  Recording r(v);
  // Must follow the Recording, whose constructor sets two lanes. With one lane the single start at
  // frame 300 shows that the retried room goes ahead of the outer rooms.
  v.view->lane_count = 1;
  const uint32_t failed_at = v.view->frame;
  // With the other three of the ring drawn, the left room is the one that still needs the live
  // game.
  for (const uint8_t room : {uint8_t{0x45}, uint8_t{0x56}, uint8_t{0x65}}) v.drawn(room);
  kestrin_enhanced_entry *left = ev_take_slot(v.view, 0, 0x54, nullptr, 0);
  left->failed = 1;
  left->failure_frame = failed_at;
  v.view->frame = failed_at + 299;
  EXPECT_EQ(entry_wanting(v.view, left), 0);
  r.frame();
  for (const Recording::Start &s : r.starts) EXPECT_NE(s.room, 0x54);
  // The lane may have started a chained room in the meantime. That run has to end, or the lane
  // would be busy when the wait is over.
  r.finish();
  r.starts.clear();
  v.view->frame = failed_at + 300;
  EXPECT_EQ(entry_wanting(v.view, left), 1);
  r.frame();
  ASSERT_EQ(r.starts.size(), 1u);
  EXPECT_EQ(r.starts[0].room, 0x54);
  EXPECT_EQ(r.starts[0].parent, -1);
}

// The distance is measured in a straight line and compared as squares with 16 * 16 = 256: (11, 11)
// gives 242 and stays held, (12, 12) gives 288 and is released. A hold made with a fade also ends
// when the fade reaches 0, and moving 16 pixels releases it even during the fade.
TEST(ScheduleLaneTest, AHoldIsReleasedAt16PixelsOrWhenItsFadeIsOver) {
  struct Case {
    int32_t link_dx, link_dy;
    uint32_t faded;
    int32_t fade;
    int wanting;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 0, 0, 0}, {15, 0, 0, 0, 0}, {16, 0, 0, 0, 1}, {0, -16, 0, 0, 1}, {11, 11, 0, 0, 0}, {12, 12, 0, 0, 1},
      {0, 0, 1, 0, 1}, {0, 0, 1, 5, 0}, {16, 0, 1, 5, 1}, {0, 0, 0, 5, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.link_dx) + "," + std::to_string(c.link_dy) + " faded " + std::to_string(c.faded));
    // A new view for each case, because entry_wanting changes the entry it asks about.
    ScheduleView v;
    kestrin_enhanced_entry *e = ev_take_slot(v.view, 0, 0x54, nullptr, 0);
    e->held = 1;
    e->held_faded = c.faded;
    e->held_x = 100;
    e->held_y = 200;
    v.view->observation.link_x = 100 + c.link_dx;
    v.view->observation.link_y = 200 + c.link_dy;
    v.view->fade = c.fade;
    EXPECT_EQ(entry_wanting(v.view, e), c.wanting);
    // Asking is what releases the hold: the flag is cleared in the same call that answers 1.
    EXPECT_EQ(e->held, c.wanting ? 0u : 1u);
  }
}

// An entry without a picture wants a run, and a drawn one wants it when marked stale or for a
// rerun. A pending job stops it. Refreshes of objects alone also depend on deferral and on how
// long the game has been primeable, and repeated terrain refreshes on the time since the last
// drop.
TEST(ScheduleLaneTest, WhatAnEntryWants) {
  struct Case {
    const char *name;
    void (*set)(kestrin_enhanced_entry &, ScheduleView &);
    int wanting;
  };
  const Case cases[] = {
      {"new", [](kestrin_enhanced_entry &, ScheduleView &) {}, 1},
      {"pending", [](kestrin_enhanced_entry &e, ScheduleView &) { e.job_pending = 1; }, 0},
      {"drawn", [](kestrin_enhanced_entry &e, ScheduleView &) { e.has_picture = 1; }, 0},
      {"stale",
       [](kestrin_enhanced_entry &e, ScheduleView &) {
         e.has_picture = 1;
         e.refresh_pending = 1;
       },
       1},
      {"rerun",
       [](kestrin_enhanced_entry &e, ScheduleView &) {
         e.has_picture = 1;
         e.parent_run_wanted = 1;
       },
       1},
      {"objects deferred",
       [](kestrin_enhanced_entry &e, ScheduleView &v) {
         e.has_picture = e.refresh_pending = e.objects_only = 1;
         v.view->schedule.defer = 1;
       },
       0},
      {"objects, a steady game not yet",
       [](kestrin_enhanced_entry &e, ScheduleView &v) {
         // With objects_story set the game must have been primeable for 60 frames: 59 is refused
         // and 60 accepted.
         e.has_picture = e.refresh_pending = e.objects_only = e.objects_story = 1;
         v.view->schedule.primeable_frames = 59;
       },
       0},
      {"objects, steady",
       [](kestrin_enhanced_entry &e, ScheduleView &v) {
         e.has_picture = e.refresh_pending = e.objects_only = e.objects_story = 1;
         v.view->schedule.primeable_frames = 60;
       },
       1},
      {"objects, not primeable",
       [](kestrin_enhanced_entry &e, ScheduleView &) { e.has_picture = e.refresh_pending = e.objects_only = 1; }, 0},
      {"terrain refreshed a fourth time",
       [](kestrin_enhanced_entry &e, ScheduleView &v) {
         // After four drops the next refresh waits 300 frames from the last one: 299 is too soon.
         // A wanted parent rerun, two cases below, is not held back by this wait.
         e.has_picture = e.refresh_pending = e.terrain_refresh_due = 1;
         e.drops = 4;
         e.last_drop_frame = v.view->frame - 299;
       },
       0},
      {"terrain refreshed a fourth time, rerun",
       [](kestrin_enhanced_entry &e, ScheduleView &v) {
         e.has_picture = e.refresh_pending = e.terrain_refresh_due = e.parent_run_wanted = 1;
         e.drops = 4;
         e.last_drop_frame = v.view->frame - 299;
       },
       1},
      {"terrain refreshed 300 frames ago",
       [](kestrin_enhanced_entry &e, ScheduleView &v) {
         e.has_picture = e.refresh_pending = e.terrain_refresh_due = 1;
         e.drops = 4;
         e.last_drop_frame = v.view->frame - 300;
       },
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleView v;
    kestrin_enhanced_entry *e = ev_take_slot(v.view, 0, 0x54, nullptr, 0);
    c.set(*e, v);
    EXPECT_EQ(entry_wanting(v.view, e), c.wanting);
    // The schedule notes that something was put off just when deferral was the reason for the
    // refusal; the other refusals leave the mark at 0.
    EXPECT_EQ(v.view->schedule.deferred_seen, c.wanting == 0 && v.view->schedule.defer ? 1u : 0u);
  }
  ScheduleView v;
  EXPECT_EQ(entry_wanting(v.view, nullptr), 0);
}

// With the observer not started there is nothing to plan, and both counts must restart from 0.
// Otherwise the 60 steady frames could be made up of frames from before and after the break.
TEST(ScheduleLaneTest, LeavingTheMapZeroesThePrimeableCount) {
  ScheduleView v;
  v.view->schedule.primeable_frames = 17;
  v.view->cache.wanted_count = 9;
  v.view->observer.started = 0;
  ev_schedule_neighbours(v.view);
  EXPECT_EQ(v.view->schedule.primeable_frames, 0u);
  EXPECT_EQ(v.view->cache.wanted_count, 0u);
}

// A far corner needs a parent with a current key. When the parent's key is out of date the step
// asks for a rerun of the parent, but not before the core is settled, and just once until the key
// holds again; without the mark a key that stays out of date would ask again after each rerun.
TEST(ScheduleLaneTest, TheFarCornerRerunMarkIsSetOnce) {
  ScheduleView v;
  Recording r(v);
  kestrin_enhanced_plan &p = v.plan();
  plan_runs(v.view, &p, 0, 0);
  kestrin_enhanced_step corner{8, 0, 1, 0x37, 0, 0};  // (2, -2), from P = (2, -1) going up
  // Starts at 1 because the first room of the list is the live room. Room 0x57 is left out so that
  // the core is not yet settled at the first call.
  for (uint32_t i = 1; i < p.core_count; ++i) {
    if (p.list[i] != 0x57) v.drawn(p.list[i]);
  }
  kestrin_enhanced_entry *parent = v.drawn(0x47);
  parent->key_length = 5;  // not the live key's length: its key is not current
  EXPECT_EQ(run_step_now(v.view, &p, &corner), 0);
  EXPECT_EQ(parent->far_corner_mark, 0u) << "a core room not settled yet: no mark";
  v.drawn(0x57);
  EXPECT_EQ(run_step_now(v.view, &p, &corner), 0);
  EXPECT_EQ(parent->far_corner_mark, 1u);
  EXPECT_EQ(parent->parent_run_wanted, 1u);
  EXPECT_EQ(parent->parent_run_frame, v.view->frame);
  parent->parent_run_wanted = 0;  // re-made, its key still not current
  ++v.view->frame;
  EXPECT_EQ(run_step_now(v.view, &p, &corner), 0);
  EXPECT_EQ(parent->parent_run_wanted, 0u) << "marked once until its key holds again";
  // Length 0 matches the live key of this fake game, so the parent is current: the step starts the
  // corner's run and clears the mark, which allows a later rerun to be asked for.
  parent->key_length = 0;
  EXPECT_EQ(run_step_now(v.view, &p, &corner), 1);
  EXPECT_EQ(parent->far_corner_mark, 0u);
  ASSERT_EQ(r.starts.size(), 1u);
  EXPECT_EQ(r.starts[0].room, 0x37);
  EXPECT_EQ(r.starts[0].parent, 0x47);
  EXPECT_EQ(r.starts[0].direction, 0u);
}

// The view on the fixture world on mGBA at 480 x 270 with two ghosts, runs made on the main thread: standing in
// a room not visited before, the ring of four is run from the live game first, then the rooms further out are
// chained from it; each drawn room holds the layout the game loads there.
TEST(ScheduleWorldTest, TheNeighboursAreRunAndBecomeDrawableOverFrames) {
  using kestrin::test::world_room;
  constexpr uint8_t start = world_room(4, 3);
  kestrin::test::ViewWorld w{{.room = start, .x = 0x50, .y = 0x38}};
  ASSERT_TRUE(w.ready()) << w.error;
  kestrin_enhanced_view *view = w.view;
  kestrin_enhanced_view_set_size(view, uint64_t{270} << 32 | 480);
  ASSERT_EQ(kestrin_enhanced_view_set_ghosts(view, 2), 2u);
  kestrin_enhanced_view_set_sync_budget(view, 400);
  const std::vector<uint8_t> ring = {world_room(4, 2), world_room(5, 3), world_room(4, 4), world_room(3, 3)};
  const auto drawn = [&](uint8_t room) {
    const kestrin_enhanced_entry *e = ev_find_entry(view, 0, room);
    return e && e->has_picture;
  };
  std::vector<uint8_t> order;  // rooms in the order they became drawable
  for (int frame = 0; frame < 60; ++frame) {
    w.frame();
    for (uint32_t i = 0; i < view->cache_capacity; ++i) {
      const kestrin_enhanced_entry &e = view->cache.entries[i];
      // Several rooms can become drawable in one frame and are then added in cache order, which is
      // why the first four are compared as a set.
      if (e.in_use && e.has_picture && std::find(order.begin(), order.end(), e.room) == order.end()) {
        order.push_back(e.room);
      }
    }
  }
  ASSERT_GE(order.size(), 8u);
  EXPECT_EQ(std::set<uint8_t>(order.begin(), order.begin() + 4), std::set<uint8_t>(ring.begin(), ring.end()))
      << "the ring of four first";
  // Two columns left, up-left, down-right and two rows up: none of these touches the start room by
  // a side, so each has to come from a room already drawn.
  for (const uint8_t room : {world_room(2, 3), world_room(3, 2), world_room(5, 4), world_room(4, 1)}) {
    EXPECT_TRUE(drawn(room)) << "chained from a drawn neighbour: " << int{room};
  }
  for (const uint8_t room : order) {
    const kestrin_enhanced_entry *e = ev_find_entry(view, 0, room);
    const kestrin::test::WorldGrid layout = kestrin::test::world_layout(room);
    EXPECT_EQ(0, std::memcmp(e->tiles, layout.data(), layout.size())) << int{room};
  }
  for (uint32_t side = 0; side < 4; ++side) {
    // The entry is a cache index, checked against the capacity before it is used as one. Its sides
    // are numbered like the ring: up, right, down, left.
    ASSERT_LT(view->schedule.toward[side], view->cache_capacity) << side;
    EXPECT_EQ(view->cache.entries[view->schedule.toward[side]].room, ring[side]);
  }
  uint32_t started = 0, accepted = 0, failed = 0;
  kestrin_enhanced_view_ghost_counts(view, &started, &accepted, &failed);
  // As many results were accepted as rooms were drawn, so no room took a second accepted run, and
  // the live game below is still in its starting room.
  EXPECT_EQ(accepted, order.size());
  EXPECT_EQ(w.live.room(), start);
}

// The same on the ghosts' worker threads while the game walks through three rooms and stands: every composition
// schedules, the results come back over the frames, the neighbours of each room reached are drawn with the
// layouts the game loads there, and the live game goes exactly as it goes without the view.
TEST(ScheduleWorldWorkers, TwoWorkersDrawTheNeighboursWhileTheGameWalks) {
  using kestrin::test::world_room;
  kestrin::test::ViewWorld w{{.room = world_room(3, 3), .x = 0x50, .y = 0x38}, kestrin::test::with_alone};
  ASSERT_TRUE(w.ready()) << w.error;
  kestrin_enhanced_view *view = w.view;
  kestrin_enhanced_view_set_size(view, uint64_t{270} << 32 | 480);
  ASSERT_EQ(kestrin_enhanced_view_set_ghosts(view, 2), 2u);
  std::vector<uint8_t> keys;
  // Pairs of a number of frames and a key, 0 for standing still. The walk goes right, down and
  // left from (3, 3), by (4, 3) and (4, 4), to (3, 4). The last stand of 1030 frames is well over
  // the 300-frame waits of the scheduler.
  for (const auto &[frames, key] : std::vector<std::pair<int, uint8_t>>{{400, 0},
                                                                        {130, kestrin_key_right},
                                                                        {600, 0},
                                                                        {110, kestrin_key_down},
                                                                        {600, 0},
                                                                        {130, kestrin_key_left},
                                                                        {1030, 0}}) {
    keys.insert(keys.end(), static_cast<size_t>(frames), key);
  }
  ASSERT_EQ(keys.size(), 3000u);
  for (const uint8_t key : keys) {
    w.frame(key);
    // Frames run here far faster than in real play, so the standing frames give the worker threads
    // time to finish. About 2630 such frames add roughly half a second.
    if (key == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // the workers catch up
  }
  const uint8_t room = w.live.room();
  EXPECT_EQ(room, world_room(3, 4));
  for (uint32_t side = 0; side < 4; ++side) {
    uint8_t beside = 0;
    // Each side of the final room must exist on the map before its entry is looked up.
    ASSERT_EQ(ev_room_toward(view, room, side, &beside), 1);
    const kestrin_enhanced_entry *e = ev_find_entry(view, 0, beside);
    ASSERT_NE(e, nullptr) << side;
    EXPECT_EQ(e->has_picture, 1u) << side;
    EXPECT_EQ(view->schedule.toward[side], static_cast<uint32_t>(ev_entry_index(view, e)));
  }
  const kestrin::test::DrawnRooms drawn = kestrin::test::drawn_rooms(view);
  EXPECT_EQ(drawn.not_as_loaded, std::vector<uint8_t>{});
  EXPECT_GE(drawn.drawn, 20u);
  // At least one result came from a neighbour's settled state rather than from the live game.
  EXPECT_GT(kestrin_enhanced_view_chained_results(view), 0u);
  EXPECT_EQ(w.live.link_x(), w.alone->link_x());
  EXPECT_EQ(w.live.link_y(), w.alone->link_y());
  // Equal hashes of the work RAM catch a disturbance that leaves Link's position unchanged.
  EXPECT_EQ(kestrin_guest_live_wram_hash(w.live.guest), kestrin_guest_live_wram_hash(w.alone->guest));
}

}  // namespace
}  // namespace view_schedule_test
