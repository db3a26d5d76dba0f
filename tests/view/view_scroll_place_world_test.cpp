// Where the live screen lies in the world while the game scrolls from one small room to the next, on mGBA with the
// fixture world: the game keeps its camera and Link in the coordinates of the room being left until the scroll
// ends, so the observation places the live screen from that room's origin, and the view draws it there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/core.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view.h"

namespace view_scroll_place_world_test {
namespace {

using kestrin::test::ViewWorld;
using kestrin::test::world_room;
using kestrin::test::WorldStart;

constexpr int32_t room_width = 160, room_height = 128, screen_pixels = room_width * room_height;

// The room part of the game's screen (its rows 16 to 143).
using RoomPicture = std::vector<uint32_t>;

RoomPicture room_part(const uint32_t *core) { return {core + 16 * room_width, core + 16 * room_width + screen_pixels}; }

// A room the game showed whole at rest, at its world place.
struct KnownRoom {
  int32_t x, y;
  RoomPicture picture;
};

// One frame of the scroll: the game's picture and the live screen's place as the view had them.
struct ScrollFrame {
  RoomPicture screen;
  int32_t scroll_x, scroll_y;
  bool drawn_there;  // the view's surface shows the game's picture at that place
};

// The game's pixels at world (x, y) from the known rooms; false when no known room lies there.
bool known_pixel(const std::vector<KnownRoom> &rooms, int32_t x, int32_t y, uint32_t *pixel) {
  for (const KnownRoom &r : rooms) {
    if (x >= r.x && x < r.x + room_width && y >= r.y && y < r.y + room_height) {
      *pixel = r.picture[(y - r.y) * room_width + (x - r.x)];
      return true;
    }
  }
  return false;
}

struct Crossing {
  const char *what;
  uint8_t room, x, y, keys, entered;
};

class ScrollPlaceWorld : public ViewWorld {
 public:
  explicit ScrollPlaceWorld(const Crossing &c) : ViewWorld(start_of(c)) {}

  static WorldStart start_of(const Crossing &c) {
    WorldStart start;  // no objects, no sprites: below the status bar the screen is the rooms' background alone
    start.status_bar = true;
    start.room = c.room;
    start.x = c.x;
    start.y = c.y;
    return start;
  }
  // One frame with these keys, then a composition; whether the surface shows the game's picture at the live
  // screen's place (at least half of it inside the surface).
  bool frame_drawn_there(uint8_t keys) {
    live.frame(keys);
    int32_t mode = -1, band_x = 0, band_y = 0;
    const uint32_t *surface = kestrin_enhanced_view_compose(view, &mode, &band_x, &band_y);
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    const uint32_t *core = kestrin_core_pixels(live.core);
    if (mode != 0 || surface == nullptr) return false;
    int32_t inside = 0;
    for (int32_t y = 0; y < room_height; ++y) {
      for (int32_t x = 0; x < room_width; ++x) {
        const int32_t column = o->scroll_x + x - band_x, row = o->scroll_y + y - band_y + 16;
        if (column < 0 || column >= width || row < 16 || row >= height) continue;
        if (surface[row * width + column] != core[(y + 16) * room_width + x]) return false;
        ++inside;
      }
    }
    return inside >= screen_pixels / 2;
  }

  static constexpr int32_t width = 480, height = 270;
};

// Link walks out of a room across each of its four edges. Every frame of the game's scroll, and the first at rest
// after it, the game's picture equals the two rooms (as the game showed each at rest) at the live screen's world
// place, and the view's surface shows that picture there.
TEST(ScrollPlaceOnTheFixtureWorld, TheLiveScreenLiesWhereTheGamesPictureShowsTheTwoRoomsThroughTheScroll) {
  const Crossing crossings[] = {
      {"right", world_room(1, 1), 0x90, 0x38, kestrin_key_right, world_room(2, 1)},
      {"left", world_room(2, 1), 0x10, 0x38, kestrin_key_left, world_room(1, 1)},
      {"down", world_room(1, 1), 0x50, 0x70, kestrin_key_down, world_room(1, 2)},
      {"up", world_room(1, 2), 0x50, 0x10, kestrin_key_up, world_room(1, 1)},
  };
  for (const Crossing &c : crossings) {
    SCOPED_TRACE(c.what);
    ScrollPlaceWorld w(c);
    ASSERT_TRUE(w.ready()) << w.error;
    w.view->lane_count = 0;  // no ghost runs: the live screen alone matters here
    kestrin_enhanced_view_set_size(w.view, uint64_t{ScrollPlaceWorld::height} << 32 | ScrollPlaceWorld::width);
    kestrin_enhanced_view_set_zoom_out(w.view, 1);
    for (int frame = 0; frame < 4; ++frame) w.frame_drawn_there(0);
    std::vector<KnownRoom> rooms{
        {(c.room & 15) * room_width, (c.room >> 4) * room_height, room_part(kestrin_core_pixels(w.live.core))}};

    // From the busy period's first frame to the first at rest after it.
    std::vector<ScrollFrame> scroll;
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(w.view);
    for (int frame = 0; frame < 300 && (scroll.empty() || o->not_at_rest); ++frame) {
      const bool there = w.frame_drawn_there(scroll.empty() ? c.keys : 0);
      if (o->not_at_rest || !scroll.empty())
        scroll.push_back({room_part(kestrin_core_pixels(w.live.core)), o->scroll_x, o->scroll_y, there});
    }
    ASSERT_EQ(w.live.room(), c.entered);
    ASSERT_EQ(o->not_at_rest, 0);
    for (int frame = 0; frame < 4; ++frame) w.frame_drawn_there(0);
    rooms.push_back(
        {(c.entered & 15) * room_width, (c.entered >> 4) * room_height, room_part(kestrin_core_pixels(w.live.core))});
    EXPECT_EQ(o->scroll_x, rooms[1].x);
    EXPECT_EQ(o->scroll_y, rooms[1].y);

    uint32_t moved = 0;
    for (size_t i = 0; i < scroll.size(); ++i) {
      const ScrollFrame &f = scroll[i];
      uint32_t unknown = 0, differing = 0;
      for (int32_t y = 0; y < room_height; ++y) {
        for (int32_t x = 0; x < room_width; ++x) {
          uint32_t want = 0;
          if (!known_pixel(rooms, f.scroll_x + x, f.scroll_y + y, &want)) {
            ++unknown;
          } else if (f.screen[y * room_width + x] != want) {
            ++differing;
          }
        }
      }
      EXPECT_EQ(unknown, 0u) << "frame " << i << " at " << f.scroll_x << "," << f.scroll_y;
      EXPECT_EQ(differing, 0u) << "frame " << i << " at " << f.scroll_x << "," << f.scroll_y;
      EXPECT_TRUE(f.drawn_there) << "frame " << i;
      moved += f.scroll_x != rooms[0].x || f.scroll_y != rooms[0].y ? 1 : 0;
    }
    // The scroll moves 4 pixels a frame: 40 frames across, 32 down.
    const bool across = c.keys == kestrin_key_right || c.keys == kestrin_key_left;
    EXPECT_EQ(moved, across ? 40u : 32u);
  }
}

}  // namespace
}  // namespace view_scroll_place_world_test
