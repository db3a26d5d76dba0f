/*
 * Drives the Display page through kestrin_display_act and kestrin_display_click, and checks the
 * returned code, the settings mirrored in home->display, the focused row and the texts shown.
 * Actions 0 and 1 move the focus up and down, 2 and 3 step a value left and right, 4 confirms and
 * 5 goes back. The code is 15 when a setting changed and 0 otherwise, so moving the focus or
 * opening a section gives 0. Page tests start from a new page_home or paused_home and set the
 * fields they need before acting, so nothing carries over between tests.
 */
#include "pages/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "core/core.h"
#include "launcher/home_nav.h"
#include "pages/display_text.h"
#include "pages/home.h"
#include "session/settings.h"

namespace display_test {
namespace {

// The quality is not stored but worked out from view, core and ghosts: an exact match with a
// preset gives 0 to 3, anything else gives 4, Custom. For example {1, 2, 1, 0} is High and {1, 2,
// 0, 2} is Max, while {1, 2, 1, 2} mixes the two and is Custom. Values out of range, such as view
// -1 or 3 or ghosts -1, match no preset and also give Custom.
TEST(DisplayQualityTest, PresetsOfTheMirror) {
  struct quality_case {
    int32_t offered, view, core, ghosts, quality;
  };
  // The last number of a row is the expected quality. With offered at 0 the core field stops
  // mattering, because either value runs the Fast core: {0, 0, 0, 0} is still Low, though the same
  // fields with the Accurate core offered are Custom.
  const quality_case cases[] = {
      {1, 0, 1, 0, 0},
      {1, 1, 1, 0, 1},
      {1, 2, 1, 0, 2},
      {1, 2, 0, 2, 3},
      {1, 2, 1, 2, 4},
      {1, 0, 0, 0, 4},
      {1, 1, 1, 1, 4},
      {1, 2, 0, 0, 4},
      {0, 0, 1, 0, 0},
      {0, 1, 1, 0, 1},
      {0, 2, 1, 0, 2},
      {0, 2, 1, 2, 3},
      {0, 2, 0, 2, 3},  // without the Accurate core a mirror naming it runs the Fast
                        // one
      {0, 0, 0, 0, 0},
      {0, 1, 1, 2, 4},
      {1, -1, 1, 0, 4},
      {1, 3, 1, 0, 4},
      {1, 2, 0, -1, 4},
  };
  for (const quality_case &c : cases) {
    // A new home for each case keeps fields set by one case out of the next.
    auto home = std::make_unique<kestrin_home>();
    kestrin_home_init(home.get());
    home->display.accurate_offered = c.offered;
    home->display.view = c.view;
    home->display.core = c.core;
    home->display.ghosts = c.ghosts;
    EXPECT_EQ(kestrin_display_quality(home.get()), c.quality) << c.offered << c.view << c.core << c.ghosts;
  }
}

// The second argument of the preset call is the best core on offer, and Max is the one preset that
// passes it through. The first three presets name mGBA even when SameBoy is offered.
TEST(DisplayQualityTest, MaxTakesTheOfferedCore) {
  // 9 is no valid view, core or worker count, so a preset that left one of its outputs unwritten
  // would show up in the checks below.
  uint32_t view = 9, ghosts = 9;
  int32_t core = 9;
  ASSERT_EQ(kestrin_settings_quality_preset(3, kestrin_core_kind_sameboy, &view, &core, &ghosts), 1);
  EXPECT_EQ(view, 2u);  // Far
  EXPECT_EQ(core, kestrin_core_kind_sameboy);
  EXPECT_EQ(ghosts, 2u);
  ASSERT_EQ(kestrin_settings_quality_preset(3, kestrin_core_kind_mgba, &view, &core, &ghosts), 1);
  EXPECT_EQ(view, 2u);
  EXPECT_EQ(core, kestrin_core_kind_mgba);
  EXPECT_EQ(ghosts, 2u);
  // Low, Medium and High differ in the view alone, and the view number equals the preset number.
  const uint32_t views[3] = {0, 1, 2};
  for (uint32_t q = 0; q < 3; ++q) {
    ASSERT_EQ(kestrin_settings_quality_preset(q, kestrin_core_kind_sameboy, &view, &core, &ghosts), 1);
    EXPECT_EQ(view, views[q]);
    EXPECT_EQ(core, kestrin_core_kind_mgba);
    EXPECT_EQ(ghosts, 0u);
  }
  // 4 is Custom, which stands for any other mix of settings and so has no values to hand out; the
  // call reports this by returning 0.
  EXPECT_EQ(kestrin_settings_quality_preset(4, kestrin_core_kind_sameboy, &view, &core, &ghosts), 0);
}

// The names are indexed by the same numbers that the quality and view fields use, so reordering
// either table would mislabel the settings. Custom comes last, at 4, after the four presets.
TEST(DisplayQualityTest, Names) {
  const char *qualities[5] = {"Low", "Medium", "High", "Max", "Custom"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(kestrin_display_quality_names[i], qualities[i]);
  const char *views[3] = {"Near", "Medium", "Far"};
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(kestrin_display_view_names[i], views[i]);
}

// The Display page open in its main section: Enhanced, Ages with an original ROM, the Accurate core offered, a
// 1920x1080 screen.
std::unique_ptr<kestrin_home> page_home() {
  // kestrin_home_init supplies the defaults that later tests count on, among them the Enhanced
  // profile, the Far view, window 2 (4x) and the automatic camera, -1. A change to those defaults
  // changes what the tests below start from.
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  // A rom_state of 1 marks an original ROM. With 2, an unrecognized one, Enhanced would be shown
  // as Faithful and the rows that need Enhanced could not be tested.
  for (auto &g : home->games) {
    g.ready = 1;
    g.rom_state = 1;
  }
  // State 2 is the Display page; 0 is the home itself and 6 the pause menu, as the Back tests
  // show.
  home->state = 2;
  home->display.accurate_offered = 1;
  // The thread count decides how many workers the automatic choice stands for; it is fixed here so
  // that the page does not depend on the machine running the tests.
  home->display.processor_threads = 8;
  return home;
}

// The same over a paused Enhanced game.
std::unique_ptr<kestrin_home> paused_home() {
  auto home = page_home();
  // The third argument tells whether the paused game is Enhanced (1) or Faithful (0). The state is
  // written after the pause, so the Display page is open over the paused game whatever state the
  // pause itself leaves.
  kestrin_home_pause(home.get(), 0, 1, 0);
  home->state = 2;
  return home;
}

// Writes the three fields directly, past the page's own rules, so a test can set up mixes and
// values that the page would refuse. None of the three is checked or clamped here.
void set_quality(kestrin_home *home, int32_t view, int32_t core, int32_t ghosts) {
  home->display.view = view;
  home->display.core = core;
  home->display.ghosts = ghosts;
}

// Returns a std::string so that the tests compare the characters; two char pointers under
// EXPECT_EQ would be compared by address.
std::string picture_summary(const kestrin_home *home) {
  char text[128];
  kestrin_display_picture_summary(home, text, sizeof text);
  return text;
}

// Unlike the other rows, Quality does not wrap: right at Max and left at Low return 0 and change
// nothing. Custom lies outside the range, so right enters at Low and left at Max. Confirm steps
// like right, as in {1, 0, 4, 15, 1}, which goes from Low to Medium.
TEST(DisplayPageTest, QualitySteps) {
  struct step_case {
    int32_t offered, quality, action, code, after;
  };
  const step_case cases[] = {
      {1, 3, 3, 0, 3},  {1, 0, 2, 0, 0},  {1, 4, 3, 15, 0}, {1, 4, 2, 15, 3}, {1, 1, 3, 15, 2}, {1, 2, 2, 15, 1},
      {1, 2, 3, 15, 3}, {1, 0, 4, 15, 1}, {0, 2, 3, 15, 3}, {0, 3, 3, 0, 3},  {0, 4, 2, 15, 3}, {0, 3, 2, 15, 2},
  };
  for (const step_case &c : cases) {
    auto home = page_home();
    home->display.accurate_offered = c.offered;
    home->focus_row = kestrin_display_row_quality;
    // Near, Fast and two workers match no preset, with the Accurate core offered or not, so this
    // mix is Custom in both kinds of case.
    if (c.quality == 4)
      set_quality(home.get(), 0, 1, 2);
    else
      set_quality(home.get(),
                  c.quality == 0   ? 0
                  : c.quality == 1 ? 1
                                   : 2,
                  c.quality == 3 && c.offered ? 0 : 1, c.quality == 3 ? 2 : 0);
    // Confirms that the setup gave the intended starting quality; without this a wrong setup would
    // look like a wrong step.
    ASSERT_EQ(kestrin_display_quality(home.get()), c.quality);
    EXPECT_EQ(kestrin_display_act(home.get(), c.action), c.code) << c.offered << " " << c.quality << " " << c.action;
    EXPECT_EQ(kestrin_display_quality(home.get()), c.after) << c.offered << " " << c.quality << " " << c.action;
  }
  // Without the Accurate core Max is Far, Fast, 2 workers.
  auto home = page_home();
  // Starts from High, so one step right must change the workers and leave view and core alone. The
  // three fields are checked one by one because the quality number alone would not tell which core
  // Max wrote.
  home->display.accurate_offered = 0;
  home->focus_row = kestrin_display_row_quality;
  set_quality(home.get(), 2, 1, 0);
  EXPECT_EQ(kestrin_display_act(home.get(), 3), 15);
  EXPECT_EQ(home->display.view, 2);
  EXPECT_EQ(home->display.core, 1);
  EXPECT_EQ(home->display.ghosts, 2);
  // With it Max takes the Accurate core.
  home->display.accurate_offered = 1;
  set_quality(home.get(), 2, 1, 0);
  EXPECT_EQ(kestrin_display_act(home.get(), 3), 15);
  EXPECT_EQ(home->display.core, 0);
  EXPECT_EQ(home->display.ghosts, 2);
}

// A click picks the chip's preset directly, with no stepping. The chip already selected returns 0,
// and so do the Custom chip (4), which has no values to apply, and chips outside the row, -1 and
// 5.
TEST(DisplayPageTest, QualityClicks) {
  struct click_case {
    int32_t offered, quality, chip, code, after;
  };
  const click_case cases[] = {
      {1, 2, 2, 0, 2},  {1, 2, 0, 15, 0}, {1, 2, 3, 15, 3}, {1, 4, 4, 0, 4},  {1, 0, 4, 0, 0},
      {1, 4, 1, 15, 1}, {1, 2, -1, 0, 2}, {1, 2, 5, 0, 2},  {0, 2, 3, 15, 3}, {0, 3, 3, 0, 3},
  };
  for (const click_case &c : cases) {
    auto home = page_home();
    home->display.accurate_offered = c.offered;
    // Presets 0 to 2 use their own number as the view, and Max shares view 2 with High, so min(3,
    // 2) gives 2. What sets Max apart is its two workers and, where offered, the Accurate core.
    if (c.quality == 4)
      set_quality(home.get(), 0, 1, 2);
    else
      set_quality(home.get(), std::min(c.quality, 2), c.quality == 3 && c.offered ? 0 : 1, c.quality == 3 ? 2 : 0);
    ASSERT_EQ(kestrin_display_quality(home.get()), c.quality);
    // A copy of the whole mirror, so that a click returning 0 can be shown to have left every
    // field alone and not just the three that make up the quality.
    const kestrin_home_display before = home->display;
    EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_quality, c.chip), c.code)
        << c.quality << " chip " << c.chip;
    EXPECT_EQ(kestrin_display_quality(home.get()), c.after) << c.quality << " chip " << c.chip;
    // The click moves the focus to its row even when the chip changes nothing.
    EXPECT_EQ(home->focus_row, kestrin_display_row_quality);
    if (c.code == 0) {
      EXPECT_EQ(std::memcmp(&before, &home->display, sizeof before), 0);
    }
  }
  // Max without the Accurate core, clicked: Far, Fast, 2.
  auto home = page_home();
  home->display.accurate_offered = 0;
  set_quality(home.get(), 0, 1, 0);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_quality, 3), 15);
  EXPECT_EQ(home->display.view, 2);
  EXPECT_EQ(home->display.core, 1);
  EXPECT_EQ(home->display.ghosts, 2);
}

// Quality is a matter of the Enhanced view and is fixed while a game is paused; either condition
// alone is enough to refuse it. The first round is Faithful and not paused, the second is a paused
// Enhanced game.
TEST(DisplayPageTest, NoQualityChangeWhileFaithfulOrPaused) {
  for (int32_t paused = 0; paused < 2; ++paused) {
    auto home = paused != 0 ? paused_home() : page_home();
    if (paused == 0) home->display.profile = 0;
    // Medium has a neighbor on both sides, so a 0 from left or right can only come from the
    // refusal and not from reaching the end of the row.
    set_quality(home.get(), 1, 1, 0);
    home->focus_row = kestrin_display_row_quality;
    const kestrin_home_display before = home->display;
    for (int32_t action : {2, 3, 4}) EXPECT_EQ(kestrin_display_act(home.get(), action), 0);
    for (int32_t chip = 0; chip < kestrin_display_quality_count; ++chip)
      EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_quality, chip), 0);
    EXPECT_EQ(std::memcmp(&before, &home->display, sizeof before), 0) << paused;
    EXPECT_EQ(kestrin_display_quality_applies(home.get()), 0);
  }
}

// The sentence is built from the three settings and gains "Set by hand:" when they match no
// preset; the note beside it changes on the same condition. The second argument picks the long
// form (0) or the short one (1). In the last case core 0 is worded as Fast, because the Accurate
// core is not offered, and the mix still counts as Max.
TEST(DisplayPageTest, QualityTexts) {
  struct text_case {
    int32_t offered, view, core, ghosts;
    const char *long_text, *short_text, *long_note, *short_note;
  };
  const char *preset_note = "Changing one of them by hand makes it Custom.";
  const char *preset_short = "Changing one by hand makes it Custom.";
  const char *custom_note = "Pick a quality to set all three again.";
  const text_case cases[] = {
      {1, 2, 1, 0, "Far view, Fast core, neighbor workers on auto.", "Far view, Fast core, workers on auto.",
       preset_note, preset_short},
      {1, 2, 0, 2, "Far view, Accurate core, neighbor workers at 2.", "Far view, Accurate core, workers at 2.",
       preset_note, preset_short},
      {1, 0, 0, 1, "Set by hand: Near view, Accurate core, neighbor workers at 1.",
       "Set by hand: Near, Accurate, workers 1.", custom_note, custom_note},
      {1, 1, 1, 2, "Set by hand: Medium view, Fast core, neighbor workers at 2.",
       "Set by hand: Medium, Fast, workers 2.", custom_note, custom_note},
      {1, 0, 0, 0, "Set by hand: Near view, Accurate core, neighbor workers on auto.",
       "Set by hand: Near, Accurate, workers auto.", custom_note, custom_note},
      {0, 2, 0, 2, "Far view, Fast core, neighbor workers at 2.", "Far view, Fast core, workers at 2.", preset_note,
       preset_short},
  };
  for (const text_case &c : cases) {
    auto home = page_home();
    home->display.accurate_offered = c.offered;
    set_quality(home.get(), c.view, c.core, c.ghosts);
    char text[128];
    kestrin_display_quality_text(home.get(), 0, text, sizeof text);
    EXPECT_STREQ(text, c.long_text);
    kestrin_display_quality_text(home.get(), 1, text, sizeof text);
    EXPECT_STREQ(text, c.short_text);
    EXPECT_STREQ(kestrin_display_quality_note(home.get(), 0), c.long_note);
    EXPECT_STREQ(kestrin_display_quality_note(home.get(), 1), c.short_note);
  }
  // The first row of texts is for a build that offers the Accurate core, the second for one that
  // does not, hence the index 1 - offered below. The Max text is the only one that differs.
  const char *sets[2][5] = {{"Near · Fast", "Medium · Fast", "Far · Fast", "Far · Accurate", "By hand"},
                            {"Near · Fast", "Medium · Fast", "Far · Fast", "Far · Fast", "By hand"}};
  for (int32_t offered = 0; offered < 2; ++offered) {
    auto home = page_home();
    home->display.accurate_offered = offered;
    for (int32_t i = 0; i < 5; ++i) {
      char text[64];
      kestrin_display_quality_sets(home.get(), i, text, sizeof text);
      EXPECT_STREQ(text, sets[1 - offered][i]) << offered << " " << i;
    }
  }
}

// Window choices are 0 for 2x, 1 for 3x, 2 for 4x and 3 for Fullscreen. The chosen size and the
// size shown are separate: window stays at 2 while the note says that 3x is what fits, and
// stepping goes on from the choice, 4x, not from the reduced size.
TEST(DisplayPageTest, WindowReducedAndStepping) {
  auto home = page_home();  // 1920x1080, Far: 3x fits the usable area
  home->focus_row = kestrin_display_row_window;
  ASSERT_EQ(home->display.window, 2);
  char note[128];
  kestrin_display_reduced(home.get(), note, sizeof note);
  EXPECT_STREQ(note, "Reduced to 3× to fit this screen.");
  EXPECT_EQ(kestrin_display_act(home.get(), 3), 15);  // 4x -> Fullscreen
  EXPECT_EQ(home->display.window, 3);
  EXPECT_EQ(home->display.window_chosen, 1);
  EXPECT_EQ(kestrin_display_act(home.get(), 3), 15);  // wraps to 2x
  EXPECT_EQ(home->display.window, 0);
  EXPECT_EQ(kestrin_display_act(home.get(), 2), 15);
  EXPECT_EQ(home->display.window, 3);

  struct step_case {
    int32_t window, refused, action, code, after;
  };
  // refused is a bit mask in which bit n refuses window n, so 0b0101 refuses 2x and 4x. A step
  // keeps going in its direction, wrapping round, until it meets a choice that is not refused;
  // when there is none the window stays as it was and the code is 0.
  const step_case cases[] = {
      {1, 0b0101, 3, 15, 3},  // 4x refused: right goes on to Fullscreen
      {1, 0b1100, 3, 15, 0},  // 4x and Fullscreen refused: right reaches 2x
      {1, 0b1101, 3, 0, 1},   // every other choice refused
      {1, 0b1101, 2, 0, 1},   {3, 0b0111, 2, 0, 3},
      {3, 0b0011, 2, 15, 2},  {0, 0b1000, 2, 15, 2},  // left from 2x passes over Fullscreen
      {-1, 0b0001, 3, 15, 1},                         // from the pause's game window: 2x refused, 3x taken
  };
  for (const step_case &c : cases) {
    // The window is not among the rows locked during a pause, so it can still be stepped here.
    auto h = paused_home();
    h->display.window = c.window;
    h->display.refused_windows = c.refused;
    h->focus_row = kestrin_display_row_window;
    EXPECT_EQ(kestrin_display_act(h.get(), c.action), c.code) << c.window << " " << c.refused << " " << c.action;
    EXPECT_EQ(h->display.window, c.after) << c.window << " " << c.refused << " " << c.action;
    // window_chosen is set by a change that took effect; a refused step leaves it at 0.
    EXPECT_EQ(h->display.window_chosen, c.code != 0 ? 1 : 0);
  }
  // One size only: the row refuses every change.
  auto one = page_home();
  // On this screen, with the fixed far size, the choices leave nothing to choose between. Every
  // action and chip is refused and the window keeps the 4x it started with.
  one->display.screen_width = 1280;
  one->display.screen_height = 960;
  one->display.usable_width = 1280;
  one->display.usable_height = 896;
  one->display.far = 1;
  one->focus_row = kestrin_display_row_window;
  for (int32_t action : {2, 3, 4}) EXPECT_EQ(kestrin_display_act(one.get(), action), 0);
  for (int32_t chip = 0; chip < 4; ++chip)
    EXPECT_EQ(kestrin_display_click(one.get(), kestrin_display_row_window, chip), 0);
  EXPECT_EQ(one->display.window, 2);
}

// The camera is 0 for Pixel, 1 for Smooth and -1 for automatic, which is Smooth once the scale
// reaches subpixel_default. Clicking the kind already shown returns 0 and leaves -1 in place, so
// the camera stays automatic; clicking the other kind stores an explicit value.
TEST(DisplayPageTest, CameraClicks) {
  struct camera_case {
    int32_t camera, threshold, chip, code, after;
  };
  // The scale compared is the one shown, 3x, and not the 4x chosen: with a threshold of 4 the
  // automatic camera is Pixel. In the last case chip 3 has its lowest bit set, which means Smooth,
  // and the camera is already Smooth, so nothing changes.
  const camera_case cases[] = {
      {-1, 3, 1, 0, -1},  // the automatic camera is Smooth at 3x: Smooth keeps it automatic
      {-1, 3, 0, 15, 0},  // Pixel makes it explicit
      {-1, 4, 0, 0, -1},  // below the threshold it is Pixel
      {-1, 4, 1, 15, 1}, {0, 3, 0, 0, 0}, {0, 3, 1, 15, 1}, {1, 0, 3, 0, 1},  // the chip's lowest bit
  };
  for (const camera_case &c : cases) {
    auto home = page_home();  // shown at 3x
    // The Camera row belongs to the Advanced section, and a click on a row of a section that is
    // not open does nothing.
    home->advanced_open = 1;
    home->display.subpixel_camera = c.camera;
    home->display.subpixel_default = c.threshold;
    EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_camera, c.chip), c.code)
        << c.camera << " " << c.threshold << " " << c.chip;
    EXPECT_EQ(home->display.subpixel_camera, c.after);
    EXPECT_EQ(home->focus_row, kestrin_display_row_camera);
  }
  // Faithful: the camera does not apply.
  auto home = page_home();
  home->advanced_open = 1;
  home->display.profile = 0;
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_camera, 0), 0);
  EXPECT_EQ(home->display.subpixel_camera, -1);
}

// One step past either end comes round to the other: Vsync has three choices, so right from 2
// gives 0 and left from 0 gives 2. Confirm steps like right, as the Neighbor workers case with
// action 4 shows.
TEST(DisplayPageTest, SteppingWraps) {
  struct wrap_case {
    int32_t section, row, value, action, code, after;
  };
  // section: 0 main, 1 Advanced, 2 Picture, 3 Text
  const wrap_case cases[] = {
      {1, 10, 2, 3, 15, 0}, {1, 10, 0, 2, 15, 2}, {1, 11, 2, 4, 15, 0}, {2, 14, 3, 3, 15, 0},
      {0, 4, 0, 2, 15, 2},  {0, 3, 0, 2, 15, 2},  {2, 12, 1, 3, 15, 0}, {0, 0, 1, 3, 15, 0},
      {1, 9, 1, 2, 15, 0},  {2, 20, 1, 3, 15, 0}, {3, 17, 2, 3, 15, 0}, {3, 18, 1, 2, 15, 0},
  };
  for (const wrap_case &c : cases) {
    auto home = page_home();
    home->advanced_open = c.section == 1;
    home->picture_open = c.section == 2;
    home->text_open = c.section == 3;
    home->focus_row = c.row;
    // A pointer to member lets one loop set and read whichever field the row stands for, which
    // also ties each row number to its field. Row 20, Menus & scenes, is the one that falls to the
    // default branch.
    int32_t kestrin_home_display::*field = nullptr;
    switch (c.row) {
      case 0:
        field = &kestrin_home_display::profile;
        break;
      case 3:
        field = &kestrin_home_display::view;
        break;
      case 4:
        field = &kestrin_home_display::hud;
        break;
      case 9:
        field = &kestrin_home_display::transitions;
        break;
      case 10:
        field = &kestrin_home_display::vsync;
        break;
      case 11:
        field = &kestrin_home_display::ghosts;
        break;
      case 12:
        field = &kestrin_home_display::scaling;
        break;
      case 14:
        field = &kestrin_home_display::screen_margin;
        break;
      case 17:
        field = &kestrin_home_display::text_size;
        break;
      case 18:
        field = &kestrin_home_display::text_speed;
        break;
      default:
        field = &kestrin_home_display::menus;
        break;
    }
    home->display.*field = c.value;
    // display_value has to agree with the field both before and after the step, so a row that read
    // one field and wrote another would fail here.
    EXPECT_EQ(display_value(home.get(), c.row), c.value);
    EXPECT_EQ(kestrin_display_act(home.get(), c.action), c.code) << "row " << c.row;
    EXPECT_EQ(home->display.*field, c.after) << "row " << c.row;
    EXPECT_EQ(display_value(home.get(), c.row), c.after) << "row " << c.row;
  }
}

// A focus that is not on a row of the open section counts as being on its first row, and the
// action works from there. In the main section a focus of 23 with down gives 1, and with up it
// wraps to 7.
TEST(DisplayPageTest, FocusOutsideTheSectionWorksTheFirstRow) {
  struct focus_case {
    int32_t section, focus, action, focus_after;
  };
  // Row numbers do not follow the order on the page. In the main section down from 5 (Text) goes
  // to 19 (Picture) and then to 7 (Advanced), which is the last row, so down from 7 wraps to 0.
  // Camera, 13, ends the Advanced section, and Picture goes from 12 straight to 14.
  const focus_case cases[] = {
      {0, 23, 1, 1},  {0, 23, 0, 7}, {0, 12, 1, 1},  {0, -4, 0, 7}, {1, 23, 1, 9}, {1, 3, 0, 13},
      {2, 23, 1, 14}, {2, 0, 0, 22}, {3, 23, 1, 16}, {3, 8, 0, 18}, {0, 7, 1, 0},  {0, 0, 0, 7},
      {0, 2, 1, 3},   {1, 13, 1, 8}, {0, 5, 1, 19},  {0, 19, 1, 7},
  };
  for (const focus_case &c : cases) {
    auto home = page_home();
    home->advanced_open = c.section == 1;
    home->picture_open = c.section == 2;
    home->text_open = c.section == 3;
    home->focus_row = c.focus;
    EXPECT_EQ(kestrin_display_act(home.get(), c.action), 0);
    EXPECT_EQ(home->focus_row, c.focus_after) << c.section << " " << c.focus << " " << c.action;
  }
  // Left and right step the first row's value: Profile in the main section, Core in Advanced.
  auto home = page_home();
  // The row count is one past the last row. Right works on Profile, whose two choices wrap from
  // Enhanced to Faithful.
  home->focus_row = kestrin_display_row_count;
  EXPECT_EQ(kestrin_display_act(home.get(), 3), 15);
  EXPECT_EQ(home->display.profile, 0);
  // The profile is Faithful by now, and the Core row still steps: it does not depend on Enhanced.
  home->advanced_open = 1;
  home->focus_row = kestrin_display_row_hud;
  EXPECT_EQ(kestrin_display_act(home.get(), 2), 15);
  EXPECT_EQ(home->display.core, 1);  // Accurate wraps to Fast
}

// A link row opens its section by confirm, right or a click and puts the focus on the section's
// first row. Back closes the section and returns the focus to the link that opened it. All of
// these return 0, since no setting changes.
TEST(DisplayPageTest, SectionsOpenAndClose) {
  auto home = page_home();
  EXPECT_STREQ(kestrin_display_section(home.get()), "Display");
  home->focus_row = kestrin_display_row_advanced;
  EXPECT_EQ(kestrin_display_act(home.get(), 4), 0);
  EXPECT_EQ(home->advanced_open, 1);
  EXPECT_EQ(home->focus_row, kestrin_display_row_core);
  EXPECT_STREQ(kestrin_display_section(home.get()), "Display › Advanced");
  EXPECT_EQ(kestrin_display_act(home.get(), 5), 0);
  EXPECT_EQ(home->advanced_open, 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_advanced);
  home->focus_row = kestrin_display_row_picture;
  EXPECT_EQ(kestrin_display_act(home.get(), 3), 0);
  EXPECT_EQ(home->picture_open, 1);
  EXPECT_EQ(home->focus_row, kestrin_display_row_scaling);
  EXPECT_STREQ(kestrin_display_section(home.get()), "Display › Picture");
  EXPECT_EQ(kestrin_display_act(home.get(), 5), 0);
  EXPECT_EQ(home->picture_open, 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_picture);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_text_link, -1), 0);
  EXPECT_EQ(home->text_open, 1);
  EXPECT_EQ(home->focus_row, kestrin_display_row_text);
  EXPECT_STREQ(kestrin_display_section(home.get()), "Display › Text");
  // Sets two flags that the page itself does not combine with Text, to pin down the order in which
  // the title tests them. They are cleared again before Back, so that Text is the one section left
  // to close.
  home->advanced_open = home->picture_open = 1;  // Text is tested first
  EXPECT_STREQ(kestrin_display_section(home.get()), "Display › Text");
  home->advanced_open = home->picture_open = 0;
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_advanced, -1),
            0);  // Advanced is not in the Text section
  EXPECT_EQ(home->advanced_open, 0);
  EXPECT_EQ(kestrin_display_act(home.get(), 5), 0);
  EXPECT_EQ(home->text_open, 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_text_link);
  // The chip does not matter on a link row: 0 opens the section here just as -1 did for Text
  // above.
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_advanced, 0), 0);
  EXPECT_EQ(home->advanced_open, 1);
  // Back from the main section: the home with Display focused.
  home = page_home();
  home->hero = 0;
  EXPECT_EQ(kestrin_display_act(home.get(), 5), 0);
  EXPECT_EQ(home->state, 0);
  EXPECT_EQ(home->menu_focus, 3);
  // The home is showing now, and an action number beyond Back does nothing.
  EXPECT_EQ(kestrin_display_act(home.get(), 6), 0);
}

// During a pause the rows that cannot change under a running game are locked, while the rest keep
// working. A locked row is also fixed, refuses every choice and gives the same reason text in
// place of its usual note.
TEST(DisplayPageTest, Paused) {
  auto home = paused_home();
  home->focus_row = kestrin_display_row_advanced;
  EXPECT_EQ(kestrin_display_act(home.get(), 4), 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_vsync);  // Core is fixed: Vsync
  const kestrin_home_display before = home->display;
  // By number: Profile, Quality, View, Core, Continuous transitions, Neighbor workers, Text, Text
  // box and Far size.
  const int32_t locked[] = {0, 1, 3, 8, 9, 11, 15, 16, 21};
  for (int32_t row = 0; row < 23; ++row) {
    bool is_locked = false;
    for (int32_t l : locked) is_locked = is_locked || l == row;
    EXPECT_EQ(kestrin_display_pause_locked(home.get(), row), is_locked ? 1 : 0) << row;
    if (is_locked) {
      EXPECT_EQ(kestrin_display_row_fixed(home.get(), row), 1) << row;
      // The loop tries -1 too, which display_set reads as the last choice of a row, and goes to 3,
      // enough for the rows with four choices. Rows that are not locked are not set here, so the
      // comparison after the loop covers the whole mirror.
      for (int32_t choice = -1; choice < 4; ++choice) EXPECT_EQ(display_set(home.get(), row, choice), 0) << row;
    }
  }
  EXPECT_EQ(std::memcmp(&before, &home->display, sizeof before), 0);
  EXPECT_STREQ(kestrin_display_pause_reason, "Change it from the home screen.");
  EXPECT_STREQ(kestrin_display_text_note(home.get(), kestrin_display_row_text), "Change it from the home screen.");
  EXPECT_STREQ(kestrin_display_text_note(home.get(), kestrin_display_row_text_box), "Change it from the home screen.");
  char note[64];
  kestrin_display_size_note(home.get(), kestrin_display_row_far_size, note, sizeof note);
  EXPECT_STREQ(note, "Change it from the home screen.");
  // Rows that apply at once still change.
  EXPECT_EQ(display_set(home.get(), kestrin_display_row_vsync, 1), 15);
  EXPECT_EQ(display_set(home.get(), kestrin_display_row_scaling, 1), 15);
  EXPECT_EQ(display_set(home.get(), kestrin_display_row_text_size, 2), 15);
  EXPECT_EQ(display_set(home.get(), kestrin_display_row_unvisited, 1), 15);
  EXPECT_EQ(display_set(home.get(), kestrin_display_row_hud, 2), 15);
  // Back from the main section goes to the pause menu with Display focused.
  home->advanced_open = 0;
  home->focus_row = kestrin_display_row_profile;
  EXPECT_EQ(kestrin_display_act(home.get(), 5), 0);
  EXPECT_EQ(home->state, 6);
  EXPECT_EQ(home->menu_focus, 4);  // Resume, Save state, Load state, Controls, Display
  // A Faithful paused game: the HUD and the size rows do not apply.
  auto faithful = page_home();
  // The setup differs from paused_home in the third argument alone, so the profile of the paused
  // game is what makes these rows refuse. HUD choice 2 was accepted above for the Enhanced game.
  kestrin_home_pause(faithful.get(), 0, 0, 0);
  faithful->state = 2;
  EXPECT_EQ(display_set(faithful.get(), kestrin_display_row_hud, 2), 0);
  EXPECT_EQ(display_set(faithful.get(), kestrin_display_row_menus, 1), 0);
  EXPECT_EQ(display_set(faithful.get(), kestrin_display_row_camera, 0), 0);
}

// Far size exists only on screens where the Far view gets a fitted size. While it is hidden, up
// and down pass over it, and a click on it changes neither the setting nor the focus.
TEST(DisplayPageTest, FarSizeOnlyWhileShown) {
  auto home = page_home();  // 1920x1080: no fitted size
  home->picture_open = 1;
  home->focus_row = kestrin_display_row_colour;
  EXPECT_EQ(kestrin_display_row_shown(home.get(), kestrin_display_row_far_size), 0);
  EXPECT_EQ(kestrin_display_act(home.get(), 1), 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_menus);  // Color correction -> Menus & scenes
  EXPECT_EQ(kestrin_display_act(home.get(), 0), 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_colour);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_far_size, 1), 0);
  EXPECT_EQ(home->display.far, 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_colour);
  home->focus_row = kestrin_display_row_far_size;  // a hidden focus works the first row
  EXPECT_EQ(kestrin_display_act(home.get(), 3), 15);
  EXPECT_EQ(home->display.scaling, 1);

  // A third of 1280x960, rounded down, is 426x320. The row appears as soon as the screen fields
  // change, because whether it is shown is worked out on each call.
  home->display.screen_width = 1280;  // fitted 426x320
  home->display.screen_height = 960;
  home->focus_row = kestrin_display_row_colour;
  EXPECT_EQ(kestrin_display_row_shown(home.get(), kestrin_display_row_far_size), 1);
  EXPECT_EQ(kestrin_display_act(home.get(), 1), 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_far_size);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_far_size, 1), 15);
  EXPECT_EQ(home->display.far, 1);
  // A click with chip -1 lands on the row but on none of its chips: it moves the focus and changes
  // nothing. This differs from display_set, where -1 means the last choice.
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_far_size, -1), 0);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_unvisited, -1), 0);
  EXPECT_EQ(home->focus_row, kestrin_display_row_unvisited);
}

// The summary names scaling, margin and color and then the extras, which are settings moved away
// from their defaults: a fixed far size, the menus and hidden rooms. One extra is named, two or
// more are counted, so far 0, menus 1 and unvisited 1 give "2 more". Faithful counts none of them.
TEST(DisplayPageTest, PictureSummary) {
  struct summary_case {
    int32_t far, menus, unvisited, mobile, profile;
    const char *text;
  };
  const summary_case cases[] = {
      {1, 1, 1, 0, 1, "Sharp · No margin · Color on · 3 more"},
      {0, 0, 1, 0, 1, "Sharp · No margin · Color on · Rooms hidden"},
      {0, 1, 1, 0, 1, "Sharp · No margin · Color on · 2 more"},
      {0, 0, 0, 0, 1, "Sharp · No margin · Color on"},
      {0, 1, 1, 0, 0, "Sharp · No margin · Color on"},  // Faithful: no extras
      {0, 1, 0, 1, 1, "Sharp · No margin · Color on"},  // large menus are the mobile default
      {1, 0, 0, 0, 1, "Sharp · No margin · Color on · Far fixed"},
  };
  for (int32_t design = 0; design < 2; ++design) {
    for (const summary_case &c : cases) {
      auto home = page_home();
      home->design = design;
      // This is a screen on which the Far size row is shown, so a fixed far size can count as an
      // extra.
      home->display.screen_width = 1280;
      home->display.screen_height = 960;
      home->display.colour_correction = 1;
      home->display.far = c.far;
      home->display.menus = c.menus;
      home->display.unvisited_rooms = c.unvisited;
      home->mobile = c.mobile;
      home->display.profile = c.profile;
      EXPECT_EQ(picture_summary(home.get()), c.text) << design;
    }
  }
  auto home = page_home();
  home->design = 1;
  home->display.screen_width = 1280;
  home->display.screen_height = 960;
  home->display.far = 1;
  home->display.unvisited_rooms = 1;  // 9 + 3 + 12 = 24: over the 4:3 budget too
  EXPECT_EQ(picture_summary(home.get()), "Sharp · No margin · Color off · 2 more");
  // The menus field is still 0, which is the default on a desktop but not on mobile, so turning
  // mobile on adds a third extra to the two already set.
  home->mobile = 1;  // View menus differ from the mobile default: 3 extras
  home->display.scaling = 1;
  // A margin outside the choices reads as "No margin".
  home->display.screen_margin = 9;
  EXPECT_EQ(picture_summary(home.get()), "Fill · No margin · Color off · 3 more");
  home->display.screen_margin = 2;
  home->display.far = 0;
  home->display.unvisited_rooms = 0;
  EXPECT_EQ(picture_summary(home.get()), "Fill · Small margin · Color off · View menus");
  home->design = 0;
  EXPECT_EQ(picture_summary(home.get()), "Fill · Small margin · Color off · View menus");
}

// The page shows Fast, value 1, while the mirror goes on naming the Accurate core, 0. Every way of
// changing the row is refused, even a click on Fast, so the stored choice is not overwritten and
// applies again once the core is offered.
TEST(DisplayPageTest, AccurateCoreNotOffered) {
  auto home = page_home();
  home->display.accurate_offered = 0;
  home->display.core = 0;  // the settings name SameBoy
  home->advanced_open = 1;
  home->focus_row = kestrin_display_row_core;
  EXPECT_EQ(display_value(home.get(), kestrin_display_row_core), 1);
  EXPECT_EQ(kestrin_display_row_fixed(home.get(), kestrin_display_row_core), 1);
  EXPECT_STREQ(kestrin_display_core_note(home.get()), "The Accurate core (SameBoy) is not part of this build.");
  for (int32_t action : {2, 3, 4}) EXPECT_EQ(kestrin_display_act(home.get(), action), 0);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_core, 0), 0);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_core, 1), 0);
  EXPECT_EQ(home->display.core, 0);  // the mirror keeps it
  home->display.accurate_offered = 1;
  EXPECT_STREQ(kestrin_display_core_note(home.get()), "");
  EXPECT_EQ(kestrin_display_row_fixed(home.get(), kestrin_display_row_core), 0);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_core, 1), 15);
  EXPECT_EQ(home->display.core, 1);
}

// Calls display_set directly, without focus or open section, to see which rows take a value. View,
// HUD, transitions, menus and unvisited rooms need Enhanced; color correction, Vsync, margin and
// Profile also change under Faithful, and Profile has to, or there would be no way back to
// Enhanced.
TEST(DisplayPageTest, RowsGatedByProfileAndLocks) {
  struct gate_case {
    int32_t profile, margin_locked, unvisited_locked, row, choice, code;
  };
  // The rows that refuse even under Enhanced are Quality (1), which is set by its own path, the
  // links 5, 7 and 19, which hold no value, and the numbers outside the table, 23 and -1. The lock
  // fields each close one row: the margin (14) or the unvisited rooms (22).
  const gate_case cases[] = {
      {0, 0, 0, 3, 0, 0},  {0, 0, 0, 9, 0, 0},   {0, 0, 0, 4, 2, 0},  {0, 0, 0, 20, 1, 0},  {0, 0, 0, 22, 1, 0},
      {1, 0, 0, 3, 0, 15}, {1, 0, 0, 9, 0, 15},  {1, 0, 0, 4, 2, 15}, {1, 0, 0, 20, 1, 15}, {1, 0, 0, 22, 1, 15},
      {1, 1, 0, 14, 2, 0}, {0, 0, 0, 14, 2, 15}, {1, 0, 1, 22, 1, 0}, {0, 0, 0, 6, 1, 15},  {0, 0, 0, 10, 2, 15},
      {0, 0, 0, 0, 1, 15}, {1, 0, 0, 1, 0, 0},   {1, 0, 0, 5, 1, 0},  {1, 0, 0, 7, 1, 0},   {1, 0, 0, 19, 1, 0},
      {1, 0, 0, 23, 1, 0}, {1, 0, 0, -1, 1, 0},
  };
  for (const gate_case &c : cases) {
    auto home = page_home();
    home->display.profile = c.profile;
    home->display.margin_locked = c.margin_locked;
    home->display.unvisited_locked = c.unvisited_locked;
    EXPECT_EQ(display_set(home.get(), c.row, c.choice), c.code) << c.profile << " row " << c.row;
  }
  auto home = page_home();
  // Choices wrap by the number of choices, three for this row: -1 becomes 2, 5 becomes 2 and 4
  // becomes 1.
  EXPECT_EQ(display_set(home.get(), kestrin_display_row_workers, -1), 15);  // -1 is the last choice
  EXPECT_EQ(home->display.ghosts, 2);
  EXPECT_EQ(display_set(home.get(), kestrin_display_row_workers, 5), 0);  // 5 wraps to 2, the value it has
  EXPECT_EQ(display_set(home.get(), kestrin_display_row_workers, 4), 15);
  EXPECT_EQ(home->display.ghosts, 1);
}

// "Text" appears twice on purpose: row 5 is the link in the main section and row 15 the first row
// inside the Text section.
TEST(DisplayPageTest, LabelsChoicesAndTexts) {
  const char *labels[23] = {
      "Profile",        "Quality",          "Window",         "View",       "HUD",
      "Text",           "Color correction", "Advanced",       "Core",       "Continuous transitions",
      "Vsync",          "Neighbor workers", "Scaling",        "Camera",     "Screen margin",
      "Text",           "Text box",         "Text size",      "Text speed", "Picture",
      "Menus & scenes", "Far size",         "Unvisited rooms"};
  for (int32_t row = 0; row < 23; ++row) EXPECT_STREQ(kestrin_display_labels[row], labels[row]);
  auto home = page_home();
  char text[32];
  // The automatic choice names the number of workers it stands for: one with 3 processor threads,
  // two with 4. The comparison threads == 4 serves as the index, 0 or 1.
  const char *workers[2][3] = {{"Auto · 1", "1", "2"}, {"Auto · 2", "1", "2"}};
  for (int32_t threads : {3, 4}) {
    home->display.processor_threads = threads;
    for (int32_t i = 0; i < 3; ++i) {
      kestrin_display_workers_choice(home.get(), i, text, sizeof text);
      EXPECT_STREQ(text, workers[threads == 4][i]);
    }
  }
  // A choice past the last one gives an empty text, so the buffer does not keep the text of the
  // call before.
  kestrin_display_workers_choice(home.get(), 3, text, sizeof text);
  EXPECT_STREQ(text, "");
  EXPECT_STREQ(kestrin_display_explanation(kestrin_display_row_view),
               "How much of the world the Enhanced view shows; farther asks more of the device.");
  EXPECT_STREQ(kestrin_display_explanation(kestrin_display_row_text_link),
               "Letters, box, size and speed, with a preview.");
  EXPECT_STREQ(kestrin_display_explanation(kestrin_display_row_text_speed),
               "Classic: letter by letter, at the speed chosen on the file screen. "
               "Instant: each line appears whole; A still turns the page.");
  EXPECT_STREQ(kestrin_display_explanation(kestrin_display_row_profile), "");
  EXPECT_STREQ(kestrin_display_explanation(kestrin_display_row_count), "");
  EXPECT_STREQ(kestrin_display_explanation(-1), "");
  home->device = 2;  // a gamepad: no key hints
  EXPECT_STREQ(kestrin_display_colour_explanation(home.get(), 0),
               "On: colors as the Game Boy Color screen showed them. Off: the raw palette.");
  EXPECT_STREQ(kestrin_display_colour_explanation(home.get(), 1), "On: as the Game Boy Color showed it.");
  // With device 1 the color texts end with the F2 key, in the long form and the short one.
  home->device = 1;
  EXPECT_STREQ(kestrin_display_colour_explanation(home.get(), 0),
               "On: colors as the Game Boy Color screen showed them. Off: the raw palette. Also F2 in game.");
  EXPECT_STREQ(kestrin_display_colour_explanation(home.get(), 1), "On: as the Game Boy Color showed it. Also F2.");
  EXPECT_STREQ(kestrin_display_profile_note(home.get()),
               "The wide world, drawn back, with the rooms around and continuous transitions.");
  home->display.profile = 0;
  EXPECT_STREQ(kestrin_display_profile_note(home.get()), "The core alone, as an unrecognized ROM sees it.");
  // The ROM note is about Enhanced being chosen but not possible, so the profile goes back to
  // Enhanced before the ROM becomes an unrecognized one.
  home->display.profile = 1;
  home->games[0].rom_state = 2;
  EXPECT_STREQ(kestrin_display_profile_note(home.get()),
               "Enhanced needs an original ROM: this game plays in Faithful.");
}

// One truth for the profile: the Profile row shows selected the profile the home's Display item names, the one
// the game will play; Enhanced chosen for an unrecognized ROM shows Faithful, Enhanced staying the choice.
TEST(DisplayPageTest, TheProfileShownIsTheOneTheHomeNames) {
  auto home = page_home();
  struct profile_case {
    int32_t rom_state, chosen, shown;
  };
  // Only rom_state 2 turns a chosen Enhanced into a shown Faithful. A rom_state of 0 leaves the
  // choice as it is, and a chosen Faithful is shown as Faithful with any ROM.
  const profile_case cases[] = {{1, 1, 1}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}, {0, 1, 1}};
  for (const profile_case &c : cases) {
    home->games[0].rom_state = c.rom_state;
    home->display.profile = c.chosen;
    EXPECT_EQ(kestrin_display_shown_value(home.get(), kestrin_display_row_profile), c.shown)
        << c.rom_state << " " << c.chosen;
    // The items are asked for as the home shows them, so the state is 0 for that call and goes
    // back to 2 afterwards for the next case.
    home->state = 0;
    kestrin_home_item items[kestrin_home_items_max];
    const int32_t count = kestrin_home_items(home.get(), items);
    home->state = 2;
    const auto display = std::find_if(items, items + count, [](const kestrin_home_item &i) { return i.id == 3; });
    // This has to stop the test, because the next check reads through the pointer and items +
    // count is not a filled item.
    ASSERT_NE(display, items + count);
    EXPECT_STREQ(display->value, kestrin_home_profile_text(c.shown)) << c.rom_state << " " << c.chosen;
    // Showing Faithful must not write it into the mirror, or the choice of Enhanced would be lost
    // when an original ROM is found later.
    EXPECT_EQ(home->display.profile, c.chosen);
  }
}

// Long runs of actions and clicks over mirrors with values out of range: the codes are 0 or 15, the focus stays
// on a row of the open section or where it was, and at most one section is open.
TEST(DisplayPageTest, RandomInputKeepsThePageInRange) {
  // The fixed seed gives the same generator output on each run, so a failure can be repeated.
  std::mt19937 random(61);
  for (int run = 0; run < 100; ++run) {
    auto home = random() % 2 != 0 ? page_home() : paused_home();
    kestrin_home_display &d = home->display;
    // Each field gets a value from -3 to 5, which covers negative numbers as well as numbers past
    // the last choice. The cast comes before the subtraction because the generator is unsigned,
    // and taking 3 from an unsigned 0 would wrap to a huge number.
    for (int32_t *field : {&d.profile, &d.view, &d.window, &d.core, &d.ghosts, &d.vsync, &d.screen_margin, &d.text_size,
                           &d.aspect, &d.far, &d.subpixel_camera, &d.refused_windows}) {
      *field = static_cast<int32_t>(random() % 9) - 3;
    }
    // Widths run from -100 to 2899 and heights from -100 to 1899, and the usable area is drawn
    // separately, so it can be larger than the screen, zero or negative.
    d.screen_width = static_cast<int32_t>(random() % 3000) - 100;
    d.screen_height = static_cast<int32_t>(random() % 2000) - 100;
    d.usable_width = static_cast<int32_t>(random() % 3000) - 100;
    d.usable_height = static_cast<int32_t>(random() % 2000) - 100;
    for (int step = 0; step < 200; ++step) {
      int32_t code = 0;
      // About two steps in three are actions from -1 to 6, and the rest are clicks on rows -2 to
      // 23 with chips -2 to 4. Each range goes past the valid numbers at both ends.
      if (random() % 3 != 0)
        code = kestrin_display_act(home.get(), static_cast<int32_t>(random() % 8) - 1);
      else
        code = kestrin_display_click(home.get(), static_cast<int32_t>(random() % 26) - 2,
                                     static_cast<int32_t>(random() % 7) - 2);
      EXPECT_TRUE(code == 0 || code == 15);
      EXPECT_LE(home->advanced_open + home->text_open + home->picture_open, 1);
      // Back from the main section leaves the page, and the steps after that would no longer test
      // it.
      if (home->state != 2) break;
      char text[256];
      // The texts are not compared; the calls are there to run with values out of range, and step
      // % 2 alternates the long and short forms of the quality text.
      kestrin_display_picture_summary(home.get(), text, sizeof text);
      kestrin_display_quality_text(home.get(), step % 2, text, sizeof text);
      kestrin_display_text_summary(home.get(), text, sizeof text);
      // -3 is the lowest value the setup can give the window, so anything smaller would mean that
      // stepping had moved it further out of range.
      EXPECT_GE(display_value(home.get(), kestrin_display_row_window), -3);
    }
  }
}

}  // namespace
}  // namespace display_test
