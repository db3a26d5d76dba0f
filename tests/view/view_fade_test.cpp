// The view's fade level in force and the live screen's washed-out tests, measured in each composition.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_tint.h"

namespace view_fade_test {
namespace {

using kestrin::test::FakeGuest;

// Checks the fade level the view measures by comparing the background palettes shown with the
// palettes the game means to show, and the washed-out tests built on it. A fixture fills both
// palette sets on a fake guest; each composition then measures the level afresh and updates the
// run of wholly washed-out screens. The table test sets the level by hand instead and asks the
// washed-out functions directly.
constexpr uint16_t buffer_at = 0xC200, fade_variable_at = 0xC0F0;

// Writes one colour to all 32 entries, five bits a channel and low byte first. Channels must stay
// within 0 to 31, or they spill into the next one.
void fill(uint8_t *block, int r, int g, int b) {
  const uint16_t v = static_cast<uint16_t>(r | g << 5 | b << 10);
  for (int i = 0; i < 32; ++i) {
    block[2 * i] = static_cast<uint8_t>(v);
    block[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

struct FadeView {
  FadeView() {
    g.game.tables.palette_buffer = uint32_t{buffer_at} << 16;
    g.game.tables.fade_variable = uint32_t{fade_variable_at} << 16;
    fill(g.at(buffer_at), 12, 14, 16);  // the palettes the game means to show
    fill(g.fake->bg_palette, 12, 14, 16);
    fill(g.fake->obj_palette, 10, 10, 10);
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  }
  ~FadeView() { kestrin_enhanced_view_stop(view); }
  int32_t compose() {
    int32_t mode = -1;
    kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
    return mode;
  }
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

TEST(ViewFadeTest, EachCompositionKeepsTheGamesFadeLevel) {
  FadeView v;
  ASSERT_NE(v.view, nullptr);
  // A stale level, so that the 0 after composing shows it was measured anew.
  v.view->fade = 9;
  v.compose();
  EXPECT_EQ(v.view->fade, 0);
  // Three steps above the buffer's 12, 14, 16 in every channel, hence level 3.
  fill(v.g.fake->bg_palette, 15, 17, 19);
  v.compose();
  EXPECT_EQ(v.view->fade, 3);
  EXPECT_EQ(ev_track_fade(v.view), 3);
  // All black reads as -32, not as the channel differences of -12, -14 and -16.
  fill(v.g.fake->bg_palette, 0, 0, 0);
  v.compose();
  EXPECT_EQ(v.view->fade, -32);
  v.g.game.tables.palette_buffer = kestrin_guest_absent;
  v.compose();
  EXPECT_EQ(v.view->fade, 0) << "without the game's palette buffer";
}

TEST(ViewFadeTest, WashedOutAtTheViewsFadeLevel) {
  struct Case {
    const char *name;
    int32_t fade;
    int sprite, background;  // every channel of colours 1-3 of the object palettes, of the background palettes
    int washed, whole;
  };
  const Case cases[] = {
      {"white at 29", 29, 29, 30, 1, 1}, {"white sprites over an ordinary background", 29, 29, 12, 1, 0},
      {"white at 28", 28, 31, 31, 0, 0}, {"sprites at 28", 31, 28, 31, 0, 0},
      {"black at -30", -30, 2, 0, 1, 1}, {"black at -29", -29, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FadeView v;
    fill(v.g.fake->obj_palette, c.sprite, c.sprite, c.sprite);
    fill(v.g.fake->bg_palette, c.background, c.background, c.background);
    // No composition may follow here, since it would replace this level.
    v.view->fade = c.fade;
    EXPECT_EQ(ev_washed_out(v.view), c.washed);
    EXPECT_EQ(kestrin_enhanced_view_washed_out(v.view), c.washed);
    EXPECT_EQ(ev_washed_out_whole(v.view), c.whole);
  }
}

TEST(ViewFadeTest, TheFadedRunCountsScreensWashedOutWholeUnlessTheGameFades) {
  FadeView v;
  fill(v.g.fake->bg_palette, 31, 31, 31);  // faded all white: 31
  fill(v.g.fake->obj_palette, 31, 30, 29);
  for (int32_t frame = 1; frame <= 10; ++frame) {
    v.compose();
    EXPECT_EQ(v.view->fade, 31);
    // The run stops at 8, so frames 9 and 10 still read 8.
    EXPECT_EQ(v.view->composed.faded_run, std::min(frame, 8)) << frame;
  }
  *v.g.at(fade_variable_at) = 1;
  v.compose();
  EXPECT_EQ(v.view->composed.faded_run, 0) << "the game's own fade holds the run";
  *v.g.at(fade_variable_at) = 0;
  v.compose();
  // The run restarts from 1 because the game's fade cleared it.
  EXPECT_EQ(v.view->composed.faded_run, 1);
  fill(v.g.fake->obj_palette, 12, 12, 12);
  v.compose();
  EXPECT_EQ(v.view->composed.faded_run, 0) << "sprites not washed out";
}

}  // namespace
}  // namespace view_fade_test
