// The dark checks over hand-built compositions (the compositor's own picture, pixels lit by hand where a check
// must see them) and the view's step that runs them.
#include "view/view_dark.h"

#include <gtest/gtest.h>

#include <vector>

#include "compose_scene.h"
#include "support/fake_guest.h"
#include "view/view.h"

namespace view_dark_test {
namespace {

using kestrin::test::ComposeScene;
using kestrin::test::solid;

constexpr uint32_t white = 0xFFFFFFFFu;

kestrin_enhanced_area dark_place(int32_t x, int32_t y, uint32_t w = 160, uint32_t h = 128) {
  return {x, y, nullptr, w, h, 1, 256, 0};
}

// A 480-wide band at the world's origin: the live screen over columns 0..159, the dark room D at 160..319 and
// the dark room E at 320..479; above and below the band nothing is drawn.
struct DarkScene : ComposeScene {
  DarkScene() : ComposeScene(480, 144) {
    c.screen_x = 0;
    c.screen_y = 0;
    areas = {dark_place(160, 0), dark_place(320, 0)};
  }
  void light(int32_t x, int32_t y) { out[static_cast<size_t>(16 + y) * 480 + static_cast<size_t>(x)] = white; }
  uint32_t lit() { return kestrin_enhanced_dark_lit(&c, out.data()); }
  uint32_t stray() { return kestrin_enhanced_dark_stray(&c, out.data()); }
};

TEST(DarkChecks, DarkPlacesComposedDarkAreNeitherLitNorStray) {
  DarkScene s;
  s.compose();
  EXPECT_EQ(s.lit(), 0u);
  EXPECT_EQ(s.stray(), 0u);
}

TEST(DarkChecks, OnlyTheProbedPixelsCount) {
  struct Case {
    const char *name;
    int32_t x, y;  // world pixel lit by hand
    uint32_t lit, stray;
  };
  // D spans 160..319 x 0..127: probed rows 11..116, every column 11..148 on rows 11, 64 and 116.
  const Case cases[] = {
      {"D's row 11", 200, 11, 1, 0},
      {"D's row 116", 300, 116, 1, 0},
      {"D's middle row", 200, 64, 1, 0},
      {"column 11 of another row", 171, 30, 1, 0},
      {"column 80", 240, 30, 1, 0},
      {"column 148", 308, 30, 1, 0},
      {"a column between the probes", 200, 30, 0, 0},
      {"the ragged edge's rows", 200, 5, 0, 0},
      {"the ragged edge's columns", 165, 64, 0, 0},
      {"the first row below nothing", 200, 0, 0, 1},
      {"the last row above nothing", 200, 127, 0, 1},
      {"the first column beside the live screen", 160, 30, 0, 0},
      {"the last column beside E", 319, 30, 0, 1},
      {"the first row's corner part", 165, 0, 0, 0},
      {"E's interior", 400, 64, 1, 0},
      {"E's last column beside nothing", 479, 64, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DarkScene s;
    s.compose();
    s.light(c.x, c.y);
    EXPECT_EQ(s.lit(), c.lit);
    EXPECT_EQ(s.stray(), c.stray);
  }
  DarkScene s;
  s.compose();
  for (int32_t x : {200, 210, 400}) s.light(x, 64);
  for (int32_t y : {0, 127}) s.light(250, y);
  EXPECT_EQ(s.lit(), 2u) << "each area counts once";
  EXPECT_EQ(s.stray(), 1u);
}

TEST(DarkChecks, WhatLiesOverAnAreaIsNotLookedAt) {
  // An earlier picture over D's interior.
  DarkScene front;
  const std::vector<uint32_t> picture = solid(0xFF336699u, 40, 40);
  front.areas.insert(front.areas.begin(), kestrin_enhanced_area{200, 40, picture.data(), 40, 40, 1, 0, 0});
  front.compose();
  EXPECT_EQ(front.at(210, 64), 0xFF336699u);
  EXPECT_EQ(front.lit(), 0u);
  front.light(171, 30);
  EXPECT_EQ(front.lit(), 1u) << "outside the picture in front D is probed";
  // An earlier area without a picture or veil takes no part: its place is D's.
  DarkScene none;
  none.areas.insert(none.areas.begin(), kestrin_enhanced_area{200, 40, nullptr, 40, 40, 1, 0, 0});
  none.compose();
  none.light(210, 64);
  EXPECT_EQ(none.lit(), 1u);
  // The live screen moved over D's left part.
  DarkScene live;
  live.c.screen_x = 100;
  live.compose();
  EXPECT_NE(live.at(200, 64), 0xFF000000u) << "the live screen shows there";
  EXPECT_EQ(live.lit(), 0u);
  EXPECT_EQ(live.stray(), 0u);
  // A shown part that leaves E out.
  DarkScene narrow;
  narrow.c.shown_width = 320;  // columns 80..399
  narrow.compose();
  narrow.light(420, 64);
  narrow.light(479, 64);
  EXPECT_EQ(narrow.lit(), 0u);
  EXPECT_EQ(narrow.stray(), 0u);
  narrow.light(390, 64);
  EXPECT_EQ(narrow.lit(), 1u);
}

TEST(DarkChecks, FramedFramesAndFades) {
  DarkScene framed;
  framed.c.mode = 1;
  framed.compose();
  EXPECT_EQ(framed.lit(), 0u) << "the framed picture has no dark areas";
  EXPECT_EQ(framed.stray(), 0u);
  DarkScene faded;
  faded.c.fade = 10;
  faded.compose();
  EXPECT_NE(faded.at(200, 64), 0xFF000000u) << "the dark is the fade's grey";
  EXPECT_EQ(faded.lit(), 0u);
  EXPECT_EQ(faded.stray(), 0u);
  faded.light(200, 64);
  EXPECT_EQ(faded.lit(), 1u);
}

TEST(DarkChecks, TheRaggedEdgeLightsOnlyBesideLightUnlessItsSideWasJudgedLit) {
  const std::vector<uint32_t> room = solid(0xFF2080C0u);
  // A hidden room with its picture beside the live screen: its left columns show the picture, nothing else.
  DarkScene edged;
  edged.c.edge = 1;
  edged.areas[0].pixels = room.data();
  edged.compose();
  uint32_t shown = 0;
  for (int32_t y = 0; y < 128; ++y) shown += edged.at(160, static_cast<uint32_t>(y)) != 0xFF000000u ? 1 : 0;
  EXPECT_EQ(shown, 128u) << "the edge shows the picture along the live screen";
  EXPECT_EQ(edged.lit(), 0u);
  EXPECT_EQ(edged.stray(), 0u);
  // Its left neighbour lit where the side is judged (rows 11, 64 and 116) but dark on rows 20..29: the edge
  // lights those rows too, beside darkness.
  DarkScene leak;
  leak.c.edge = 1;
  leak.c.screen_x = 100000;
  const std::vector<uint32_t> left = solid(0xFF406020u);
  leak.areas = {dark_place(152, 20, 8, 10), kestrin_enhanced_area{160, 0, room.data(), 160, 128, 1, 256, 0},
                kestrin_enhanced_area{0, 0, left.data(), 160, 128, 1, 0, 0}, dark_place(320, 0)};
  leak.compose();
  EXPECT_NE(leak.at(160, 25), 0xFF000000u);
  EXPECT_EQ(leak.lit(), 0u);
  EXPECT_EQ(leak.stray(), 1u);
}

// ---- The view's step.

TEST(DarkChecks, TheViewRunsThemOnWorldFramesWithAHiddenRoom) {
  kestrin::test::FakeGuest g;
  kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  ASSERT_NE(view, nullptr);
  ComposeScene s(256, 144);
  s.c.screen_x = 0;
  s.c.screen_y = 0;
  s.areas = {dark_place(160, 0)};
  s.c.areas = s.areas.data();
  s.c.area_count = 1;
  uint32_t *surface = kestrin_enhanced_view_surface(view);
  kestrin_enhanced_compose(s.core.data(), &s.c, surface);
  surface[(16 + 64) * 256 + 200] = white;
  surface[16 * 256 + 200] = white;
  const auto run = [&](int mode, int loaded) {
    ev_check_dark(view, &s.c, mode, loaded);
    return std::pair{kestrin_enhanced_view_dark_lit(view), kestrin_enhanced_view_dark_stray(view)};
  };
  using Counts = std::pair<uint32_t, uint32_t>;
  view->hidden.hidden_count = 1;
  EXPECT_EQ(run(0, 0), Counts(0, 0)) << "the check is off";
  EXPECT_EQ(kestrin_enhanced_view_check_dark(view, 5), 1);
  EXPECT_EQ(run(0, 0), Counts(1, 1));
  EXPECT_EQ(run(1, 0), Counts(1, 1)) << "a framed frame keeps the last counts";
  view->hidden.hidden_count = 0;
  EXPECT_EQ(run(0, 1), Counts(1, 1)) << "no room hidden";
  view->hidden.hidden_count = 2;
  EXPECT_EQ(run(0, 1), Counts(0, 0)) << "the band was loaded from the live screen";
  EXPECT_EQ(kestrin_enhanced_view_check_dark(view, 0), 0);
  EXPECT_EQ(kestrin_enhanced_view_check_dark(nullptr, 1), 0);
  EXPECT_EQ(kestrin_enhanced_view_dark_lit(nullptr), 0u);
  EXPECT_EQ(kestrin_enhanced_view_dark_stray(nullptr), 0u);
  kestrin_enhanced_view_stop(view);
}

}  // namespace
}  // namespace view_dark_test
