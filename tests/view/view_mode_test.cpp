// The view's mode and band on synthetic journals: world or framed, per-line effects, shakes, the window layer,
// menus, F3 and the live screen kept at its place until its picture is one colour.
#include "view/view_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_guest.h"

namespace view_mode_test {
namespace {

using kestrin::test::FakeGuest;

constexpr uint8_t scy_reg = 0x42, scx_reg = 0x43;
constexpr int32_t camera_x = 0x30, camera_y = 0x20, offset_x = 4, offset_y = 2;

// A journal of one frame: the band's scroll written in the vertical blank, then changes from given lines.
struct Journal {
  std::vector<kestrin_guest_journal_entry> entries;
  Journal &vblank(int32_t dx, int32_t dy) {
    entries.push_back({150, 1, scx_reg, static_cast<uint8_t>(camera_x + offset_x + dx)});
    entries.push_back({150, 1, scy_reg, static_cast<uint8_t>(camera_y + offset_y - 16 + dy)});
    return *this;
  }
  // A horizontal-blank write on line - 1: it acts from `line` on.
  Journal &scx_from(uint8_t line, int32_t dx) {
    entries.push_back({static_cast<uint8_t>(line - 1), 0, scx_reg, static_cast<uint8_t>(camera_x + offset_x + dx)});
    return *this;
  }
};

struct ModeView {
  ModeView() {
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    kestrin_enhanced_observation &o = view->observation;
    view->observer.started = 1;
    o.playing = 1;
    o.small_rooms = 1;
    o.camera_x = camera_x;
    o.camera_y = camera_y;
    o.screen_offset_x = offset_x;
    o.screen_offset_y = offset_y;
    inputs.lcdc = 0x83;
    inputs.wy = 0;
    inputs.wx = 7;
    inputs.menu = 0xFF;
    inputs.window_line = -1;
  }
  ~ModeView() { kestrin_enhanced_view_stop(view); }
  int choose(const Journal &journal, int world_allowed = 1) {
    inputs.journal = journal.entries.data();
    inputs.journal_count = journal.entries.size();
    return ev_choose_mode_with(view, &inputs, world_allowed);
  }
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
  kestrin_enhanced_mode_inputs inputs{};
};

TEST(ViewModeTest, DecisionsOnSyntheticJournals) {
  struct Case {
    const char *name;
    Journal journal;
    uint32_t shaking;
    uint8_t lcdc, wy, wx;
    int framed;
    uint32_t differ, per_line, shakes;
  };
  const Case cases[] = {
      {"every band line at the game's scroll", Journal().vblank(0, 0), 0, 0x83, 0, 7, 0, 0, 0, 0},
      {"a shake two pixels across", Journal().vblank(2, 0), 1, 0x83, 0, 7, 0, 1, 0, 1},
      {"a uniform 4 is no shake", Journal().vblank(4, 0), 1, 0x83, 0, 7, 1, 0, 0, 0},
      {"two across without a shake counter", Journal().vblank(2, 0), 0, 0x83, 0, 7, 1, 0, 0, 0},
      {"SCX changed at line 80", Journal().vblank(0, 0).scx_from(80, 3), 0, 0x83, 0, 7, 0, 1, 1, 0},
      {"the window at WY 100, WX 7", Journal().vblank(0, 0), 0, 0xA3, 100, 7, 1, 0, 0, 0},
      {"the window at WX 167 is off screen", Journal().vblank(0, 0), 0, 0xA3, 100, 167, 0, 0, 0, 0},
      {"the window at WY 144 is off screen", Journal().vblank(0, 0), 0, 0xA3, 144, 7, 0, 0, 0, 0},
      {"no scroll written: lines agree", Journal(), 0, 0x83, 0, 7, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModeView m;
    m.inputs.shaking = c.shaking;
    m.inputs.lcdc = c.lcdc;
    m.inputs.wy = c.wy;
    m.inputs.wx = c.wx;
    EXPECT_EQ(m.choose(c.journal), c.framed);
    EXPECT_EQ(m.view->mode.lines_differ, c.differ);
    EXPECT_EQ(m.view->mode.per_line_effect, c.per_line);
    EXPECT_EQ(m.view->counters.shake_frames, c.shakes);
    EXPECT_EQ(m.view->mode.framed_wait, 0u);
  }
}

TEST(ViewModeTest, TheLineTablesHoldEachLinesDifferences) {
  ModeView m;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0).scx_from(80, 3)), 0);
  EXPECT_EQ(m.view->mode.dx[0], 0);
  EXPECT_EQ(m.view->mode.dx[80 - 16 - 1], 0);
  EXPECT_EQ(m.view->mode.dx[80 - 16], 3);
  EXPECT_EQ(m.view->mode.dx[127], 3);
  EXPECT_EQ(m.view->mode.dy[127], 0);
  EXPECT_EQ(m.view->mode.shake_history, 0u);
}

TEST(ViewModeTest, ARecentShakeCountsForFourDecisions) {
  ModeView m;
  m.inputs.shaking = 1;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 0);
  m.inputs.shaking = 0;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.choose(Journal().vblank(0, -1)), 0) << i;
  EXPECT_EQ(m.view->counters.shake_frames, 4u);
  EXPECT_EQ(m.choose(Journal().vblank(0, -1)), 1);  // the history has moved past its low four bits
  EXPECT_EQ(m.view->counters.shake_frames, 4u);
}

TEST(ViewModeTest, MenusAndScreensThatAreAlwaysFramed) {
  ModeView m;
  m.g.game.tables.full_menus[0] = 3;
  m.g.game.tables.overlay_menus[12] = 9;
  m.inputs.menu = 0xFF;  // no menu: nothing tested
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 0);
  m.inputs.menu = 3;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 1);
  m.inputs.menu = 9;  // an overlay menu needs its window record at line 0 or 144 and below
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 0);
  m.inputs.window_line = 144;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 1);
  m.inputs.lcdc = 0x03;  // with the display off only the first eleven count
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 0);
  m.inputs.lcdc = 0x83;
  m.inputs.menu = 0xFF;
  m.inputs.fade = 1;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 1);
  m.inputs.fade = 0;
  m.inputs.screen_mode = 5;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 1);
  m.inputs.screen_mode = 0;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0), 0), 1);  // the world not allowed
}

TEST(ViewModeTest, F3FramesEveryCaseAndClearsTheWait) {
  ModeView m;
  m.view->framed_only = 1;
  m.view->mode.framed_wait = 1;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 1);
  EXPECT_EQ(m.view->mode.framed_wait, 0u);
  m.view->mode.framed_wait = 1;
  EXPECT_EQ(m.choose(Journal().vblank(5, 0)), 1);  // drawn off the camera
  EXPECT_EQ(m.view->mode.framed_wait, 0u);
  m.view->mode.framed_wait = 1;
  m.view->observation.not_at_rest = 1;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 1);
  EXPECT_EQ(m.view->mode.framed_wait, 0u);
}

TEST(ViewModeTest, AnAreaDrawnOffTheCameraIsFramedAndCounted) {
  ModeView m;
  EXPECT_EQ(m.choose(Journal().vblank(0, 8)), 1);
  EXPECT_EQ(m.view->counters.off_camera_frames, 1u);
  m.view->observation.playing = 0;
  EXPECT_EQ(m.choose(Journal().vblank(0, 8)), 1);
  EXPECT_EQ(m.view->counters.off_camera_frames, 2u);
}

TEST(ViewModeTest, BusyOffTheGridWaitsInPlace) {
  ModeView m;
  m.view->observation.not_at_rest = 1;  // busy without a transition, in another room than the observer's
  m.view->observation.room = 1;
  EXPECT_EQ(m.choose(Journal().vblank(0, 0)), 1);
  EXPECT_EQ(m.view->mode.framed_wait, 1u);
}

// The live screen after a world frame: its picture shows the room while a menu opens, then fades to black.
TEST(ViewModeTest, AMenuKeepsTheBandUntilThePictureIsOneColour) {
  ModeView m;
  kestrin_enhanced_view *view = m.view;
  view->observation.scroll_x = 1000;
  view->observation.scroll_y = 600;
  std::vector<uint32_t> live(160 * 144, 0xFF000000u);
  live[500] = 0xFFFFFFFFu;
  kestrin_enhanced_composition composition{};
  ASSERT_EQ(m.choose(Journal().vblank(0, 0)), 0);
  composition.mode = 0;
  EXPECT_EQ(ev_load_band(view, &composition, 1, 900, 550, live.data()), 0);
  EXPECT_EQ(view->mode.band_source, 1u);
  EXPECT_EQ(view->mode.band_x, 100);
  EXPECT_EQ(view->mode.band_y, 66);
  view->composed.last_world = 1;

  // The game opens a menu: it leaves play for game state 1 while its picture still shows the room.
  view->observation.playing = 0;
  view->observation.state_one = 1;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(m.choose(Journal().vblank(0, 0)), 1);
    EXPECT_EQ(view->mode.framed_wait, 1u);
    composition = kestrin_enhanced_composition{};
    composition.mode = 1;
    EXPECT_EQ(ev_load_band(view, &composition, 1, 0, 0, live.data()), 1);
    EXPECT_EQ(view->mode.band_loaded, 1u);
    EXPECT_EQ(composition.mode, 0);
    EXPECT_EQ(composition.screen_x, 100);
    EXPECT_EQ(composition.screen_y, 50);
    view->composed.last_world = 0;
  }
  live[500] = 0xFF000000u;  // one colour: the band waits no more
  ASSERT_EQ(m.choose(Journal().vblank(0, 0)), 1);
  composition = kestrin_enhanced_composition{};
  composition.mode = 1;
  EXPECT_EQ(ev_load_band(view, &composition, 1, 0, 0, live.data()), 0);
  EXPECT_EQ(view->mode.band_loaded, 0u);
  EXPECT_EQ(view->mode.band_source, 0u);
  EXPECT_EQ(composition.mode, 1);
  EXPECT_EQ(view->counters.band_loads, 3u);
  EXPECT_EQ(view->counters.band_waits, 1u);
}

}  // namespace
}  // namespace view_mode_test
