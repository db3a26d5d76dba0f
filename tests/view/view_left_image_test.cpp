// The kept left image on a view over the fake core: the busy period's start keeps the room being left (the live
// capture, hand-made here) as the left image, and the world's areas draw it until it no longer belongs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "core/core.h"
#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_capture.h"
#include "view/view_compose.h"
#include "view/view_handoff.h"
#include "view/view_render.h"
#include "view/view_scroll.h"

namespace {

using kestrin::test::FakeGuest;

constexpr uint8_t lcdc = 0x93;  // display, objects, unsigned tiles, background

struct LeftImageView {
  LeftImageView() {
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    rooms = std::make_unique<kestrin_ghost_rooms>();
    view->map.rooms = rooms.get();
    view->neighbour_objects = 1;
    view->observer.started = 1;
    kestrin_enhanced_observation &o = view->observation;
    o.small_rooms = 1;
    o.playing = 1;
    o.epoch = 16;
    std::mt19937 random(11);
    for (uint8_t &b : g.fake->vram) b = static_cast<uint8_t>(random());
    for (uint8_t &b : g.fake->bg_palette) b = static_cast<uint8_t>(random());
    ev_refresh_colours(view);
  }
  ~LeftImageView() { kestrin_enhanced_view_stop(view); }
  LeftImageView(const LeftImageView &) = delete;
  LeftImageView &operator=(const LeftImageView &) = delete;

  void stand(uint8_t group, uint8_t room) {
    view->observer.group = view->observation.group = group;
    view->observer.room = view->observation.room = room;
  }
  // The live capture of the room Link stands in, as the last frame at rest left it.
  void capture_here() {
    const kestrin_ppu_line line{lcdc, 0x10, 0x08, 0, 0};
    ASSERT_EQ(ev_scroll_keep_capture(view, &line, g.fake->bg_palette), 0);
    kestrin_enhanced_view_capture &c = view->capture;
    c.registers = line;
    c.render_pending = 1;
    c.valid = 1;
    c.group = view->observer.group;
    c.room = view->observer.room;
    c.x = (c.room & 15) * 160;
    c.y = (c.room >> 4) * 128;
    c.epoch = view->observation.epoch;
    c.colours = view->colours_built_for;
  }
  void busy(bool on, uint32_t direction = 1) {
    view->observation.not_at_rest = view->observation.in_transition = on ? 1 : 0;
    view->observation.direction = direction;
  }
  // Step 9 as the composition calls it, the band at (x, y).
  void note_busy(int32_t x = 0, int32_t y = 0) {
    ev_note_busy(view, ev_source_is_scroll_source(view), view->capture.group, view->capture.room, x, y);
  }
  kestrin_enhanced_entry &routed_entry() {
    kestrin_enhanced_entry &e = view->cache.entries[3];
    e.in_use = e.routed = 1;
    e.routing_key_length = 0;
    e.group = view->observer.group;
    e.room = 0x50;
    return e;
  }

  FakeGuest g;
  std::unique_ptr<kestrin_ghost_rooms> rooms;
  kestrin_enhanced_view *view = nullptr;
};

TEST(LeftImageTest, TheFirstBusyFrameKeepsTheScrollSourceAsTheLeftImageAndItsEndTeachesTheRouting) {
  struct Case {
    const char *name;
    uint32_t objects;
    bool scroll_source;
    uint8_t group;
    bool kept, routed_dropped, taught;
  };
  const Case cases[] = {
      {"objects on, a scroll source", 1, true, 0, true, true, true},
      {"objects on, no scroll source: nothing remembered", 1, false, 0, false, false, false},
      {"objects off, a scroll source", 0, true, 0, false, true, true},
      {"objects off, no scroll source", 0, false, 0, false, true, false},
      {"objects on, a scroll source in a dungeon group", 1, true, 4, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LeftImageView m;
    m.view->neighbour_objects = c.objects;
    m.rooms->routine[c.group][0x34] = 1;
    m.stand(c.group, 0x34);
    m.capture_here();
    m.view->capture.valid = c.scroll_source ? 1 : 0;
    const kestrin_enhanced_entry &routed = m.routed_entry();
    m.busy(true);
    m.note_busy(100, 60);
    const kestrin_kept_left_image &k = m.view->handoff.kept;
    ASSERT_EQ(k.valid != 0, c.kept);
    EXPECT_EQ(routed.in_use == 0, c.routed_dropped);
    EXPECT_EQ(m.view->composed.source_at_start != 0, c.scroll_source && c.routed_dropped);
    if (c.kept) {
      const kestrin_rgb555_rows area = ev_source_area(m.view);
      EXPECT_EQ(std::memcmp(k.rgb555, area.words, sizeof k.rgb555), 0) << "the source area's picture";
      EXPECT_EQ(k.room, 0x34);
      EXPECT_EQ(k.x, 4 * 160);
      EXPECT_EQ(k.y, 3 * 128);
      EXPECT_EQ(k.epoch, 16u);
      EXPECT_EQ(k.colour_generation, m.view->colours_built_for);
      EXPECT_EQ(std::memcmp(k.vram, m.view->scroll.kept.vram, sizeof k.vram), 0);
      EXPECT_EQ(std::memcmp(k.bg_palettes, m.view->scroll.kept.palettes, sizeof k.bg_palettes), 0);
      EXPECT_EQ(k.registers.scy, 0x10);
    }
    m.note_busy();  // the direction is noted
    m.busy(false);
    m.stand(c.group, 0x72);
    m.note_busy();
    EXPECT_EQ(m.view->map.routing[c.group][0x34] != 0, c.taught);
  }
}

TEST(LeftImageTest, NoLeftImageWithoutTheScrollsKeptVideoStateOrWhileTheCameraFollowsTheScroll) {
  LeftImageView m;
  m.stand(0, 0x34);
  m.capture_here();
  m.view->scroll.kept.kept = 0;
  m.busy(true);
  m.note_busy();
  EXPECT_EQ(m.view->handoff.kept.valid, 0u) << "no kept video state";

  LeftImageView n;
  n.stand(0, 0x34);
  n.capture_here();
  n.view->observation.follows_scroll = 1;
  n.busy(true);
  n.note_busy();
  EXPECT_EQ(n.view->handoff.kept.valid, 0u) << "the camera follows the game's scroll";
}

}  // namespace
