// The Enhanced view over the fixture world on mGBA, as the view's world tests set it up:
//
//   kestrin::test::ViewWorld w({.room = world_room(3, 3)}, kestrin::test::with_alone);
//   ASSERT_TRUE(w.ready()) << w.error;   // built, every run settled, the view started with ghosts
//   kestrin_enhanced_view_set_ghosts(w.view, 2);
//   w.frame(kestrin_key_right);           // the keys on every run, then a composition
//   EXPECT_EQ(w.live.room(), w.alone->room());
//
// The live run is the one the view watches; the optional `alone` run takes the same keys without a view, so a test
// can show the view leaves the game as it goes. The steps of `ready` are there one by one for tests that start the
// view before the world settles, or settle without the shown palettes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/fixture_world.h"

struct kestrin_enhanced_view;

namespace kestrin::test {

// Which runs a view world has beside the live one.
enum ViewWorldRuns { live_only, with_alone };

class ViewWorld {
 public:
  explicit ViewWorld(const WorldStart &start = {}, ViewWorldRuns runs = live_only);
  ~ViewWorld();  // stops the view before the runs go
  ViewWorld(const ViewWorld &) = delete;
  ViewWorld &operator=(const ViewWorld &) = delete;

  // The world built and every run on its core; else `error` says what failed, and no step runs.
  bool ok() const;
  // Every run settled in normal play, then its palette buffer given the colours it shows (a buffer left as the
  // world keeps it reads as a fade to the view, and a capture of it as blank). False with `error` set.
  bool settle();
  // The view started over the live run, with the world's ROM image for its ghosts, or with none. False with
  // `error` set.
  bool start_view(bool ghosts = true);
  // settle, then start_view: the view's usual start on the world.
  bool ready();
  // The crossing tests' start: the view started with ghosts (whose lanes run no job when `ghost_runs` is false),
  // zoomed out and with neighbour objects on, then every run settled and four compositions at rest. False with
  // `error` set.
  bool ready_to_cross(bool ghost_runs = true);
  // One frame with these keys on every run, then one composition once the view runs.
  void frame(uint8_t keys = 0);

  FixtureWorld world;
  WorldRun live;
  std::unique_ptr<WorldRun> alone;  // null without with_alone
  kestrin_enhanced_view *view = nullptr;
  std::string error;  // the first failure: of the build, or of a step
};

// Link by the right edge of room (1, 1), with the rooms' enemies and his sprites: the crossing tests' world.
WorldStart crossing_start();

// The rooms the view's cache holds drawn (entries in use with a picture) and, in the order of the cache, those
// whose tiles are not the layout the fixture world's game loads there.
struct DrawnRooms {
  uint32_t drawn = 0;
  std::vector<uint8_t> not_as_loaded;
};
DrawnRooms drawn_rooms(const kestrin_enhanced_view *view);

}  // namespace kestrin::test
