// One composition: the camera held in a routed zone, the band loaded from the live screen, the game's wave, and
// the bookkeeping that teaches routing at the end of a transition.
#include "view/view_compose.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/core.h"
#include "support/fake_guest.h"
#include "view/view_map.h"

namespace view_compose_test {
namespace {

using kestrin::test::FakeGuest;

struct ComposeView {
  ComposeView() {
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    rooms = std::make_unique<kestrin_ghost_rooms>();
    view->map.rooms = rooms.get();
    view->observer.started = 1;
    view->observation.small_rooms = 1;
    view->observation.playing = 1;
  }
  ~ComposeView() { kestrin_enhanced_view_stop(view); }
  void stand(uint8_t room) { view->observer.room = view->observation.room = room; }
  FakeGuest g;
  std::unique_ptr<kestrin_ghost_rooms> rooms;
  kestrin_enhanced_view *view = nullptr;
};

TEST(ViewComposeTest, TheCameraIsHeldInARoutedZoneOnlyWhenTheBandIsWide) {
  struct Case {
    const char *name;
    int32_t shown_width;
    uint32_t last_world, in_transition;
    uint8_t room;
    uint32_t direction;
    int held;
  };
  const Case cases[] = {
      {"toward a side the map does not know, shown 320", 320, 1, 1, 0x3F, 1, 1},
      {"the same at a shown width of 256", 256, 1, 1, 0x3F, 1, 0},
      {"after a framed composition", 320, 0, 1, 0x3F, 1, 0},
      {"without a transition", 320, 1, 0, 0x3F, 1, 0},
      {"toward a room the map knows", 320, 1, 1, 0x3F, 3, 0},
      {"outside a routed zone", 320, 1, 1, 0x3E, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ComposeView m;
    m.rooms->routine[0][0x3F] = 1;  // self-routed, and its exits were seen to lead elsewhere
    m.view->map.routing[0][0x3F] = 2;
    m.stand(c.room);
    m.view->shown_width = c.shown_width;
    m.view->composed.last_world = c.last_world;
    m.view->observation.in_transition = c.in_transition;
    m.view->observation.direction = c.direction;
    EXPECT_EQ(ev_world_held(m.view), c.held);
  }
}

TEST(ViewComposeTest, AWaveDuringATransitionIsAppliedAndCountedAsContinued) {
  ComposeView m;
  constexpr uint16_t effect_at = 0xC0F0, phase_at = 0xC0F1, wave_at = 0xC100;
  m.g.game.tables.effect_flags = uint32_t{effect_at} << 16;
  m.g.game.tables.wave_phase = uint32_t{phase_at} << 16;
  m.g.game.tables.wave_table = uint32_t{wave_at} << 16;
  *m.g.at(effect_at) = 0x40;
  *m.g.at(phase_at) = 3;
  for (int i = 0; i < 128; ++i) *m.g.at(static_cast<uint16_t>(wave_at + i)) = static_cast<uint8_t>(i - 64);
  m.view->observation.camera_y = 20;
  m.view->observation.in_transition = 1;
  kestrin_enhanced_composition composition{};
  ev_line_offsets(m.view, &composition, 0);
  ASSERT_EQ(composition.line_dx, m.view->composed.wave);
  // Entry i: the table at (i + phase + scroll - 16) mod 128.
  EXPECT_EQ(composition.line_dx[0], 7 - 64);
  EXPECT_EQ(composition.line_dx[124], ((124 + 7) % 128) - 64);
  ASSERT_NE(composition.line_dy, nullptr);
  EXPECT_EQ(composition.line_dy[5], 0);
  EXPECT_EQ(m.view->composed.wave_continues, 1u);
  EXPECT_EQ(m.view->composed.sway, 1u);
  EXPECT_EQ(kestrin_enhanced_view_wave_frames(m.view), 1u);
  EXPECT_EQ(kestrin_enhanced_view_continued_wave_frames(m.view), 1u);

  // The wave goes on after the transition while the game keeps it up, and stops with the effect bit.
  m.view->observation.in_transition = 0;
  composition = kestrin_enhanced_composition{};
  ev_line_offsets(m.view, &composition, 0);
  EXPECT_EQ(kestrin_enhanced_view_continued_wave_frames(m.view), 2u);
  *m.g.at(effect_at) = 0;
  composition = kestrin_enhanced_composition{};
  ev_line_offsets(m.view, &composition, 0);
  EXPECT_EQ(composition.line_dx, nullptr);
  EXPECT_EQ(m.view->composed.wave_continues, 0u);
  EXPECT_EQ(kestrin_enhanced_view_wave_frames(m.view), 2u);
}

TEST(ViewComposeTest, ARasterEffectWithoutAWaveShiftsByTheMedianWhenTheRoomIsWhole) {
  ComposeView m;
  m.view->mode.lines_differ = 1;
  m.view->mode.per_line_effect = 1;
  m.view->observation.wide = 1;
  m.view->observation.room_y = 128;
  for (int i = 0; i < 128; ++i) m.view->mode.dy[i] = static_cast<int16_t>(i < 40 ? -2 : 5);
  kestrin_enhanced_composition composition{};
  ev_line_offsets(m.view, &composition, 128);
  EXPECT_EQ(composition.line_dx, m.view->mode.dx);
  EXPECT_EQ(composition.line_dy, m.view->mode.dy);
  EXPECT_EQ(m.view->composed.shake_offset, 5);
  EXPECT_EQ(kestrin_enhanced_view_sway_frames(m.view), 1u);
  // Only the lines that show the room count: with the room's first line at band line 100, 28 lines of -2.
  m.view->observation.room_y = 228;
  for (int i = 0; i < 128; ++i) m.view->mode.dy[i] = static_cast<int16_t>(i < 100 ? 5 : -2);
  ev_line_offsets(m.view, &composition, 128);
  EXPECT_EQ(m.view->composed.shake_offset, -2);
}

TEST(ViewComposeTest, TheEndOfATransitionTeachesTheRoutingOfTheRoomLeft) {
  ComposeView m;
  m.rooms->routine[0][0x34] = 1;
  m.stand(0x34);
  m.view->observation.not_at_rest = 1;
  m.view->observation.in_transition = 1;
  m.view->observation.direction = 1;
  ev_note_busy(m.view, 1, 0, 0x34, 0, 0);  // the busy period begins with the scroll source of room 0x34
  ev_note_busy(m.view, 1, 0, 0x34, 0, 0);  // ... goes on: the direction is noted
  m.view->observation.not_at_rest = 0;
  m.view->observation.in_transition = 0;
  m.stand(0x72);
  ev_note_busy(m.view, 1, 0, 0x72, 0, 0);
  EXPECT_EQ(m.view->map.routing[0][0x34], 2);
  EXPECT_EQ(ev_routes_elsewhere(m.view, 0, 0x34), 1);
  // Without a scroll source at the start nothing is learnt.
  ComposeView n;
  n.rooms->routine[0][0x34] = 1;
  n.stand(0x34);
  n.view->observation.not_at_rest = n.view->observation.in_transition = 1;
  n.view->observation.direction = 1;
  ev_note_busy(n.view, 0, 0, 0x34, 0, 0);
  ev_note_busy(n.view, 0, 0, 0x34, 0, 0);
  n.view->observation.not_at_rest = n.view->observation.in_transition = 0;
  n.stand(0x72);
  ev_note_busy(n.view, 0, 0, 0x72, 0, 0);
  EXPECT_EQ(n.view->map.routing[0][0x34], 0);
}

TEST(ViewComposeTest, AComposedFrameOnAnIdleGameIsFramedAndCentred) {
  FakeGuest g;
  kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  kestrin_enhanced_view_set_zoom_out(view, 1);
  int32_t mode = -1, x = -1, y = -1;
  uint32_t *surface = kestrin_enhanced_view_compose(view, &mode, &x, &y);
  EXPECT_EQ(surface, kestrin_enhanced_view_surface(view));
  EXPECT_EQ(mode, 1);  // game state 0: not in play
  EXPECT_EQ(view->frame, 1u);
  EXPECT_EQ(view->composed.last_world, 0u);
  uint32_t rect[4];
  ASSERT_EQ(kestrin_enhanced_view_framed_crop(view, rect), 1);
  EXPECT_EQ(rect[0], 160u);
  EXPECT_EQ(rect[1], 63u);
  kestrin_enhanced_view_stop(view);
}

}  // namespace
}  // namespace view_compose_test
