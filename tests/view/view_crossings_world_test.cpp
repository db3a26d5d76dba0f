// What a player sees in the Enhanced view on mGBA over the fixture world with everything on that the world drives
// (its status bar with items in the wide bar, the host-drawn wide text box, objects, sprites, the area name,
// animated tiles, Link walking 3/4 pixel a frame, two ghosts, neighbour objects and the sub-pixel camera), held
// frame by frame against the mosaic of every room at rest from a run without the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "guest/guest_text_box.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "support/world_mosaic.h"
#include "support/world_neighbours.h"
#include "view/view.h"
#include "view/view_handoff.h"
#include "view/view_render.h"
#include "view/view_subpixel.h"
#include "view/view_text_box.h"

namespace view_crossings_world_test {
namespace {

using kestrin::test::world_room;
using kestrin::test::WorldStart;

constexpr int32_t width = 480, height = 270;
constexpr uint32_t wide_box = 192;

WorldStart everything_bar(uint8_t room) {
  WorldStart start;
  start.room = room;
  start.x = 0x50;
  start.y = 0x38;
  start.status_bar = start.text_box = true;
  start.speed = 0xC0;
  start.objects = start.sprites = start.part = start.animated_tiles = true;
  start.area_name = 90;
  start.items = start.host_text = true;
  return start;
}

// The view as the session sets it up for the world: 480 x 270, two ghosts, neighbour objects, the sub-pixel
// camera, the wide bar and the wide text box.
struct EverythingWorld : kestrin::test::ViewWorld {
  explicit EverythingWorld(const WorldStart &s) : ViewWorld(s), start(s) {}
  bool ready() {
    if (!start_view()) return false;
    kestrin_enhanced_view_set_size(view, uint64_t{height} << 32 | width);
    if (kestrin_enhanced_view_set_ghosts(view, 2) != 2) return fail("two ghosts refused");
    if (sync_budget) kestrin_enhanced_view_set_sync_budget(view, sync_budget);
    kestrin_enhanced_view_set_neighbour_objects(view, 1);
    kestrin_enhanced_view_set_subpixel(view, 1);
    kestrin_enhanced_view_set_hud(view, 2);
    if (kestrin_guest_arm_wide_text_box(live.guest, wide_box, 1) != 0) return fail("the wide box refused");
    kestrin_enhanced_view_set_text_box(view, wide_box, 2);
    if (!settle()) return false;
    // The cold start: compositions until every neighbour the band meets is drawn. The ghosts' threads may be
    // slow on a busy machine, so the bound is the wall clock rather than a count of frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (step() == 0 && kestrin::test::world_shown_neighbours_drawn(view, live.room())) return true;
    }
    return fail("the neighbours were not drawn");
  }
  bool fail(const char *what) {
    error = what;
    return false;
  }
  // One frame and its composition; the composition's mode (0 the world).
  int32_t step(uint8_t keys = 0) {
    live.frame(keys);
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    return mode;
  }
  bool at_rest() { return live.transition_state() == 2 && live.scroll_mode() == 1; }
  // Walks into each room in turn, standing `rest` frames in each; `each` after every composition.
  bool walk(const std::vector<uint8_t> &rooms, int rest, const std::function<void(int32_t mode)> &each) {
    for (const uint8_t next : rooms) {
      int frames = 0;
      while (!(live.room() == next && at_rest())) {
        if (++frames > 400) return fail("the walk lost its way");
        each(step(at_rest() ? kestrin::test::world_keys_toward(live, live.room(), next) : 0));
      }
      for (int i = 0; i < rest; ++i) each(step());
    }
    return true;
  }
  uint32_t image() { return kestrin::test::world_animation_image(live.core, start); }

  WorldStart start;
  uint32_t sync_budget = 0;  // nonzero: the ghosts' runs are made on the main thread, so many frames a composition
};

// The sprites' solid colour in the view's colours: Link, the enemies, the part and the area name draw it.
uint32_t red(const kestrin_enhanced_view *view) { return view->colours[kestrin::test::world_sprite_colour]; }

// The image of the tile animation the view shows this frame (the live tiles, or the scroll's animation).
uint32_t shown_image(EverythingWorld &w) {
  return kestrin::test::world_animation_image(ev_shown_vram(w.view, 0), w.start);
}

// The world with the mosaic of its rooms at rest, to hold the compositions to.
struct MosaicWorld : EverythingWorld {
  explicit MosaicWorld(const WorldStart &s) : EverythingWorld(s), mosaic(s) {}
  bool ready() { return mosaic.ok() ? EverythingWorld::ready() : fail(mosaic.error.c_str()); }
  // The last composition against the mosaic at the image of the animation it shows; the sprites' colour is left
  // out unless `excused` is given, which then decides alone.
  kestrin::test::MosaicDifference difference(const kestrin::test::MosaicExcuse &excused = {}) {
    const uint32_t r = red(view);
    return kestrin::test::mosaic_difference(
        mosaic, view, shown_image(*this), excused ? excused : [r](int32_t, int32_t, uint32_t c) { return c == r; });
  }
  kestrin::test::WorldMosaic mosaic;
};

std::string box_of(const kestrin::test::MosaicDifference &d) {
  return "(" + std::to_string(d.left) + ", " + std::to_string(d.top) + ")-(" + std::to_string(d.right) + ", " +
         std::to_string(d.bottom) + ")";
}

// The area name's four sprites in the OAM the live screen shows (their tiles 0x28-0x2E side by side), as band
// rectangles at their world places: playfield x = OAM x - 8, and the same 256 px to the left, where an OAM x wraps.
struct BandRect {
  int32_t x, y, w, h;
  bool holds(int32_t column, int32_t row) const { return column >= x && column < x + w && row >= y && row < y + h; }
};
std::vector<BandRect> banner_world_places(EverythingWorld &w) {
  std::vector<BandRect> places;
  const kestrin::test::WorldOam oam = w.live.oam();
  const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(w.view);
  // Tile 0x28 is the enemy's shadow too: the banner's is the one with its second sprite 8 px right of it.
  const auto second_right_of = [&](uint8_t y, uint8_t x) {
    for (size_t k = 0; k < 40; ++k) {
      if (oam[4 * k] == y && oam[4 * k + 1] == static_cast<uint8_t>(x + 8) && oam[4 * k + 2] == 0x2A) return true;
    }
    return false;
  };
  for (size_t i = 0; i < 40; ++i) {
    const uint8_t y = oam[4 * i], x = oam[4 * i + 1], tile = oam[4 * i + 2];
    if (y == 0 || tile < 0x28 || tile > 0x2F || (tile == 0x28 && !second_right_of(y, x))) continue;
    for (const int32_t px : {x - 8, x - 264}) {
      places.push_back(
          {px + o->scroll_x - w.view->composed.last_x, y - 32 + o->scroll_y - w.view->composed.last_y, 8, 16});
    }
  }
  return places;
}

// Whether a band pixel lies where a room's part stands (its two poses: world_part_x - 8 to + 8, 16 px down from
// world_part_y - 16, the second 4 px higher): the part stands in the band rows of the area name's world place.
bool on_a_part(const kestrin_enhanced_view *view, int32_t column, int32_t row) {
  const int32_t x = (view->composed.last_x + column) % 160, y = (view->composed.last_y + row) % 128;
  return x >= kestrin::test::world_part_x - 8 && x < kestrin::test::world_part_x + 8 &&
         y >= kestrin::test::world_part_y - 20 && y < kestrin::test::world_part_y;
}

// The area name fixed to the view: its x stretched to the view's width, (0x58 - 16) x 480 / 160 + 16 = 232, its
// four sprites from 16 px left of it; band row its y less 8.
constexpr BandRect centred_banner{232 - 16, kestrin::test::world_area_name_y - 8, 32, 16};

// The area name through crossings right, left and down: on every world composition while the live screen shows
// it, the banner stands whole at its centred place and nowhere else (not at its world place over the room
// being left, nor 256 px to the right of it where its OAM x wraps), the first frame at rest included.
TEST(CrossingsOnTheFixtureWorld, TheAreaNameStaysCentredThroughEveryCrossing) {
  MosaicWorld w(everything_bar(world_room(2, 2)));
  ASSERT_TRUE(w.ready()) << w.error;
  int frame = 0;
  uint32_t checked = 0, after_crossings = 0;
  bool was_busy = false;
  ASSERT_TRUE(w.walk({world_room(3, 2), world_room(2, 2), world_room(2, 3)}, 100, [&](int32_t mode) {
    ++frame;
    const bool busy = kestrin_enhanced_view_observation(w.view)->not_at_rest != 0;
    const bool first_at_rest = was_busy && !busy;
    was_busy = busy;
    const std::vector<BandRect> places = banner_world_places(w);
    if (mode != 0 || places.empty() || !w.live.byte(kestrin::test::world_area_name)) return;
    ++checked;
    after_crossings += first_at_rest ? 1 : 0;
    const uint32_t r = red(w.view);
    const uint32_t *surface = kestrin_enhanced_view_surface(w.view);
    uint32_t banner = 0;
    for (int32_t y = 0; y < centred_banner.h; ++y) {
      for (int32_t x = 0; x < centred_banner.w; ++x)
        banner += surface[size_t(centred_banner.y + y + 16) * width + size_t(centred_banner.x + x)] == r ? 1 : 0;
    }
    EXPECT_EQ(banner, 512u) << "frame " << frame << (first_at_rest ? " (first at rest)" : "");
    const auto d = w.difference([&](int32_t c, int32_t row, uint32_t colour) {
      if (centred_banner.holds(c, row) || (colour == r && on_a_part(w.view, c, row))) return true;
      for (const BandRect &p : places) {
        if (p.holds(c, row)) return false;
      }
      return true;  // the other sprites; only the banner's places are held to the mosaic
    });
    EXPECT_EQ(d.pixels, 0u) << "frame " << frame << (first_at_rest ? " (first at rest)" : "") << ": the banner at "
                            << box_of(d);
  })) << w.error;
  EXPECT_GT(checked, 100u);
  EXPECT_GE(after_crossings, 2u);
}

// The wide bar through crossings down and up: the area name and the objects that slide over the game's bar as its
// screen scrolls are not the bar's, and no piece of them is carried into the wide bar's parts (its 16 rows show
// no sprite colour).
TEST(CrossingsOnTheFixtureWorld, TheWideBarCarriesOnlyTheBarsOwnSprites) {
  EverythingWorld w(everything_bar(world_room(2, 2)));
  ASSERT_TRUE(w.ready()) << w.error;
  int frame = 0;
  uint32_t placed = 0;
  ASSERT_TRUE(w.walk({world_room(2, 3), world_room(2, 2), world_room(2, 3)}, 20, [&](int32_t mode) {
    ++frame;
    if (mode != 0 || !w.view->bar.placement_active) return;
    ++placed;
    const uint32_t r = red(w.view);
    const uint32_t *surface = kestrin_enhanced_view_surface(w.view);
    uint32_t reds = 0;
    for (size_t i = 0; i < size_t{16} * width; ++i) reds += surface[i] == r ? 1 : 0;
    EXPECT_EQ(reds, 0u) << "frame " << frame << (w.at_rest() ? " at rest" : " scrolling");
  })) << w.error;
  EXPECT_GT(placed, 100u);
}

// Texts in a room: from the first frame after the text closes the composed band is the rooms' at rest, with
// neither the game's half-erased box nor a piece of the wide box.
TEST(CrossingsOnTheFixtureWorld, NoBoxIsShownOnceTheTextCloses) {
  MosaicWorld w(everything_bar(world_room(2, 2)));
  ASSERT_TRUE(w.ready()) << w.error;
  uint32_t shown = 0, closed = 0;
  for (int text = 0; text < 3; ++text) {
    bool showing = false;
    for (int i = 0; i < 60; ++i) {
      const int32_t mode = w.step(i == 0 ? kestrin_key_a : 0);
      ASSERT_EQ(mode, 0);
      const bool box = w.view->text_box.shown.flag != 0;
      shown += box ? 1 : 0;
      if (box) showing = true;
      if (!showing || w.live.byte(kestrin::test::world_text_timer) != 0 || box) continue;
      ++closed;
      const auto d = w.difference();
      EXPECT_EQ(d.pixels, 0u) << "text " << text << ", frame " << i << ": " << box_of(d);
    }
  }
  EXPECT_GE(shown, 90u);
  EXPECT_GT(closed, 60u);
}

// The wide box's text is legible: the guest's lines draw with background palettes 3 and 4, and the box shows at
// least two of their colours (ink on paper) once its glyphs are revealed.
TEST(CrossingsOnTheFixtureWorld, TheWideBoxShowsItsGlyphsInkOnPaper) {
  EverythingWorld w(everything_bar(world_room(2, 2)));
  ASSERT_TRUE(w.ready()) << w.error;
  for (int i = 0; i < 30; ++i) w.step();
  std::map<uint32_t, uint32_t> text_colours;  // the view's colour of palettes 3 and 4 -> pixels of the box
  for (uint32_t p = 3; p <= 4; ++p) {
    for (uint32_t c = 0; c < 4; ++c) text_colours[w.view->colours[kestrin::test::world_background_colour(p, c)]] = 0;
  }
  uint32_t shown = 0;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(w.step(i == 0 ? kestrin_key_a : 0), 0);
    const kestrin_enhanced_text_shown &box = w.view->text_box.shown;
    if (!box.flag) continue;
    ++shown;
    const uint32_t *surface = kestrin_enhanced_view_surface(w.view);
    for (int32_t y = 0; y < box.box.height; ++y) {
      for (int32_t x = 0; x < box.box.width; ++x) {
        const auto it = text_colours.find(surface[size_t(box.y + y) * width + size_t(box.x + x)]);
        if (it != text_colours.end()) ++it->second;
      }
    }
  }
  EXPECT_GT(shown, 20u);
  uint32_t seen = 0;
  for (const auto &[colour, pixels] : text_colours) seen += pixels > 0 ? 1 : 0;
  EXPECT_GE(seen, 2u) << "the glyphs' colours are one";
}

// The sub-pixel camera with the bar's item sprites in OAM (the game writes them there itself, after the copy of
// its shadow OAM): walking steadily across the room at 3/4 pixel a frame, Link's sprites are cut out into the
// sprite layer on most frames, his OAM entries inside its rectangle, and a frame without a layer while the band
// moves is counted as refused.
TEST(CrossingsOnTheFixtureWorld, LinksSpriteLayerFormsBesideTheBarsItems) {
  EverythingWorld w(everything_bar(world_room(2, 2)));
  ASSERT_TRUE(w.ready()) << w.error;
  uint32_t apart_before = 0, refused_before = 0;
  kestrin_enhanced_view_subpixel_counts(w.view, nullptr, &apart_before, &refused_before);
  uint32_t layered = 0, moved = 0;
  for (int i = 0; i < 80; ++i) {
    ASSERT_EQ(w.step(i < 40 ? kestrin_key_left : kestrin_key_right), 0);
    const kestrin_subpixel_state &s = w.view->subpixel;
    if (!s.band_shift_x && !s.band_shift_y && !s.layer_shift_x && !s.layer_shift_y) continue;
    ++moved;
    if (!s.layer_width || !s.layer_height) continue;
    ++layered;
    // Link's two sprites (tiles 0x70 and 0x72 of bank 1) lie in the layer: screen x = OAM x - 8 at view column
    // scroll_x - camera x + that, band row y - 32 + scroll_y - camera y, the layer's y counting the bar's 16 lines.
    const kestrin::test::WorldOam oam = w.live.oam();
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(w.view);
    for (size_t e = 0; e < 40; ++e) {
      if ((oam[4 * e + 2] & 0xFC) != 0x70 || !(oam[4 * e + 3] & 0x08) || oam[4 * e] == 0) continue;
      const int32_t x = oam[4 * e + 1] - 8 + o->scroll_x - w.view->composed.last_x;
      const int32_t y = oam[4 * e] - 32 + o->scroll_y - w.view->composed.last_y + 16;
      EXPECT_TRUE(x >= s.layer_x && x + 8 <= s.layer_x + s.layer_width && y >= s.layer_y &&
                  y + 16 <= s.layer_y + s.layer_height)
          << "step " << i << ": Link's entry " << e << " at (" << x << ", " << y << ")";
    }
  }
  uint32_t apart = 0, refused = 0;
  kestrin_enhanced_view_subpixel_counts(w.view, nullptr, &apart, &refused);
  EXPECT_GT(moved, 40u);
  EXPECT_GE(layered, moved * 3 / 4) << "of " << moved << " frames the band moved by a fraction";
  EXPECT_EQ(apart - apart_before, layered);
  EXPECT_LE(refused - refused_before, moved - layered);
}

// The camera over a steady walk: Link walking right across a room at 3/4 pixel a frame, the presented band (the
// camera's position with the band's sub-pixel shift) steps by the same amount every frame once it has caught up,
// and Link stays at one place on the band.
TEST(CrossingsOnTheFixtureWorld, ASteadyWalkGivesASteadyCamera) {
  WorldStart start = everything_bar(world_room(2, 2));
  start.x = 0x18;
  EverythingWorld w(start);
  ASSERT_TRUE(w.ready()) << w.error;
  std::vector<int32_t> steps, on_band;
  int32_t last = 0;
  for (int i = 0; i < 150; ++i) {
    ASSERT_EQ(w.step(kestrin_key_right), 0);
    ASSERT_TRUE(w.at_rest());
    const int32_t presented = w.view->composed.last_x * 256 + w.view->subpixel.band_shift_x;
    if (i > 0) steps.push_back(presented - last);
    last = presented;
    on_band.push_back(static_cast<int32_t>(w.live.link_x()) + 2 * 160 * 256 - presented);
  }
  // After 60 frames of catching up: every step within a quarter pixel of the others, Link within a pixel.
  const auto spread = [](const std::vector<int32_t> &v, size_t from) {
    const auto [low, high] = std::minmax_element(v.begin() + static_cast<ptrdiff_t>(from), v.end());
    return *high - *low;
  };
  EXPECT_LE(spread(steps, 60), 64) << "the presented camera's step (1/256 px)";
  EXPECT_LE(spread(on_band, 60), 256) << "Link's place on the band (1/256 px)";
}

// The band's vertical extent at the map's edges: in the bottom row with Link at the room's lower edge the band
// stops at the map's bottom, as it stops at its top in the top row with Link at the upper edge (no black strip
// beyond either), and a text shown there has its wide box over the world.
TEST(CrossingsOnTheFixtureWorld, TheBandStopsAtTheMapsTopAndBottomAlike) {
  EverythingWorld w(everything_bar(world_room(2, 4)));
  ASSERT_TRUE(w.ready()) << w.error;
  const int32_t map_bottom = kestrin::test::world_rows * 128;
  int32_t below = 0, above = 0;
  uint32_t boxes = 0;
  const auto stand = [&](uint8_t keys, int frames, bool text) {
    for (int i = 0; i < frames; ++i) {
      const bool at_edge = (keys == kestrin_key_down && (w.live.link_y() >> 8) >= kestrin::test::world_edge_bottom) ||
                           (keys == kestrin_key_up && (w.live.link_y() >> 8) <= kestrin::test::world_edge_near);
      ASSERT_EQ(w.step(at_edge ? (text && i % 60 == 0 ? kestrin_key_a : 0) : keys), 0);
      const int32_t top = w.view->composed.last_y, bottom = top + static_cast<int32_t>(w.view->band_height);
      below = std::max(below, bottom - map_bottom);
      above = std::max(above, -top);
      const kestrin_enhanced_text_shown &box = w.view->text_box.shown;
      if (!box.flag) continue;
      ++boxes;
      EXPECT_LE(top + box.y - 16 + box.box.height, map_bottom) << "the wide box below the map, frame " << i;
    }
  };
  ASSERT_TRUE(w.walk({world_room(2, 5)}, 0, [](int32_t) {})) << w.error;
  stand(kestrin_key_down, 400, true);
  ASSERT_TRUE(w.walk({world_room(2, 4), world_room(2, 3), world_room(2, 2), world_room(2, 1), world_room(2, 0)}, 0,
                     [](int32_t) {}))
      << w.error;
  stand(kestrin_key_up, 400, false);
  EXPECT_EQ(below, above) << "band rows beyond the map: below it in the bottom row, above it in the top row";
  EXPECT_EQ(below, 0);
  EXPECT_GT(boxes, 20u);
}

// The game names its tile-animation routine: the view counts the steps the game takes, so that neighbours keep
// the live room's phase when two game frames pass between compositions (the host catching up). At rest the band
// matches the mosaic in the live room's image of the animation.
TEST(CrossingsOnTheFixtureWorld, NeighboursKeepTheLiveAnimationsPhaseWhenCompositionsSkipFrames) {
  MosaicWorld w(everything_bar(world_room(2, 2)));
  ASSERT_TRUE(w.ready()) << w.error;
  char degraded[256];
  EXPECT_EQ(kestrin_enhanced_view_degraded(w.view, degraded, sizeof degraded), nullptr) << degraded;
  for (int i = 0; i < 60; ++i) {
    w.live.frame();
    ASSERT_EQ(w.step(), 0);
    const auto d = w.difference();
    ASSERT_EQ(d.pixels, 0u) << "composition " << i << ": " << box_of(d);
  }
}

// The cold start with the ghosts' runs made on the main thread, a few ghost frames a composition, so that the
// neighbours come at known frames and before the live tracker has seen the animated tile change twice: a neighbour
// captured by a ghost, whose streams ran for frames of the ghost's own (from the live game, or from a neighbour's
// state kept frames earlier), is drawn in the live room's image of the animation from its first picture on.
TEST(CrossingsOnTheFixtureWorld, ANewNeighbourShowsTheLiveAnimationsImageFromItsFirstPicture) {
  for (const uint32_t budget : {40u, 20u}) {
    MosaicWorld w(everything_bar(world_room(2, 2)));
    w.sync_budget = budget;
    ASSERT_TRUE(w.ready()) << w.error;
    const uint32_t tile =
        (kestrin::test::world_background_tiles(w.start) - 0x8000u) / 16u + kestrin::test::world_animated_tile;
    const bool marked = (w.view->render.live_animated[tile / 8] >> (tile % 8) & 1) != 0;
    EXPECT_FALSE(marked) << "budget " << budget << ": the tracker knew the animated tile before the neighbours came";
    uint32_t images[2] = {};
    for (int i = 0; i < 4 * kestrin::test::world_tile_frames; ++i) {
      if (i > 0) {
        ASSERT_EQ(w.step(), 0);
      }
      ++images[shown_image(w) & 1];
      const auto d = w.difference();
      EXPECT_EQ(d.pixels, 0u) << "budget " << budget << ", composition " << i << ": " << box_of(d);
    }
    EXPECT_GT(images[0], 0u);
    EXPECT_GT(images[1], 0u);
  }
}

// Back in a room after a crossing, the room just left is drawn from the picture its last live frame kept (its
// objects as they were): at rest its animated tile goes on in step with the live room's, as the mosaic shows it
// in the live image, on every frame of a rest longer than the animation's cycle; across and down.
TEST(CrossingsOnTheFixtureWorld, TheRoomJustLeftKeepsTheLiveAnimationAtRest) {
  MosaicWorld w(everything_bar(world_room(2, 2)));
  ASSERT_TRUE(w.ready()) << w.error;
  for (const uint8_t room : {world_room(3, 2), world_room(2, 3)}) {
    uint32_t at_rest = 0, held = 0;
    int frame = 0;
    ASSERT_TRUE(w.walk({room, world_room(2, 2)}, 8 * kestrin::test::world_tile_frames, [&](int32_t mode) {
      ++frame;
      if (mode != 0 || !w.at_rest() || w.live.room() != world_room(2, 2)) return;
      ++at_rest;
      held += w.view->handoff.kept.valid ? 1 : 0;
      const auto d = w.difference();
      EXPECT_EQ(d.pixels, 0u) << "room " << int{room} << ", frame " << frame << ": " << box_of(d);
    })) << w.error;
    EXPECT_GE(at_rest, 8u * kestrin::test::world_tile_frames);
    EXPECT_GE(held, at_rest / 2) << "the left image was not held: the test does not see it";
  }
}

// A room beyond the eight neighbours (two columns away) that the band meets as the camera pans is drawn on every
// world composition that shows it: it is asked for while the band is still short of it, also while the rooms around
// the live one are being made. The ghosts' runs are made on the main thread, two ghost frames a composition (ghosts
// slower than the game, as on a busy machine), and Link sets off toward it at the cold start's end.
TEST(CrossingsOnTheFixtureWorld, ARoomBeyondTheNeighboursIsDrawnWhenTheBandFirstMeetsIt) {
  WorldStart start = everything_bar(world_room(1, 2));
  start.x = 0x18;
  EverythingWorld w(start);
  w.sync_budget = 2;
  ASSERT_TRUE(w.ready()) << w.error;
  const uint8_t beyond = world_room(3, 2);
  uint32_t checked = 0, shown = 0, black = 0;
  int frame = 0;
  ASSERT_TRUE(w.walk({world_room(2, 2)}, 0, [&](int32_t mode) {
    ++frame;
    if (mode != 0) return;
    ++checked;
    const kestrin_enhanced_view_frame &f = w.view->composed;
    if (!ev_shown_meets(w.view, f.last_x, f.last_y, 3 * 160, 2 * 128, 160, 128, 0)) return;
    ++shown;
    if ((f.rooms_drawn[beyond / 8] >> (beyond % 8) & 1) == 0 && ++black <= 3)
      ADD_FAILURE() << "frame " << frame << " in room " << int{w.live.room()} << ": room " << int{beyond}
                    << " shown black";
  })) << w.error;
  EXPECT_EQ(black, 0u);
  EXPECT_GT(shown, 20u) << "the band met the room two columns away";
  EXPECT_GT(checked, shown);
}

}  // namespace
}  // namespace view_crossings_world_test
