/*
 * Checks the sizes, scales and notes that the Display page works out from a home's display fields,
 * without laying out a page. Tables of cases write those fields on a home from sized_home and
 * compare the answers with numbers that can be worked out by hand. The view and the screen's shape
 * give the picture's surface; the window choice, the scaling and the margin then give its scale,
 * and the texts are made from both. Some tests also ask the session or the presentation for the
 * same size, so that the page cannot name one size while the game is shown at another.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pages/home.h"
#include "pages/display.h"
#include "platform/safe_area.h"
#include "platform/sdl_backend.h"
#include "session/session_options.h"
#include "view/compositor.h"

namespace display_sizes_test {
namespace {

// A home on the Display page: Enhanced, the Far view, a 4x window, Sharp, on a screen of w x h with the usable
// area 64 pixels shorter.
std::unique_ptr<kestrin_home> sized_home(int32_t w, int32_t h) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  home->state = 2;
  home->display.screen_width = w;
  home->display.screen_height = h;
  home->display.usable_width = w;
  // On a screen 0 or 1 high this comes out negative, -64 or -63, so the smallest cases also try
  // the code with a usable area below zero.
  home->display.usable_height = h - 64;
  return home;
}

// Despite its name it gives the surface of whatever view and profile the home has, which is Far
// only as long as a test leaves them alone. It joins the numbers with a plain x, where the page's
// own texts have ×.
std::string far_surface(const kestrin_home *home) {
  int32_t w = 0, h = 0;
  kestrin_display_surface(home, &w, &h);
  return std::to_string(w) + "x" + std::to_string(h);
}

// Serves the functions that write a note from the home alone. The buffer is not cleared
// beforehand, so the function has to write an end even for an empty note.
std::string text_of(void (*f)(const kestrin_home *, char *, size_t), const kestrin_home *home) {
  char text[256];
  f(home, text, sizeof text);
  return text;
}

// The same for the notes that also need a row, whose functions do not fit the pointer type above.
std::string size_note(const kestrin_home *home, int32_t row) {
  char text[256];
  kestrin_display_size_note(home, row, text, sizeof text);
  return text;
}

// A scale of 0 means that nothing was fitted and the far size comes back as it was given.
// Otherwise the size is the part of the screen that one such scale fills.
TEST(DisplaySizesTest, FarFitReportsItsScale) {
  struct fit_case {
    uint32_t far_w, far_h;
    uint64_t long_side, short_side;
    uint32_t w, h, scale;
  };
  // At 3× a 1280x960 screen shows 1280 / 3 by 960 / 3, which gives 426×320. On 1240x1080 the third
  // of the width is 413 and the expected width 412. A 1920x1080 screen already takes 480×270 four
  // times exactly, so there is nothing to fit, and sizes of 0 or 1 leave the far size alone.
  const fit_case cases[] = {
      {480, 360, 1280, 960, 426, 320, 3},  {480, 360, 1240, 1080, 412, 360, 3}, {480, 270, 1920, 1080, 480, 270, 0},
      {480, 360, 1280, 1024, 480, 360, 0}, {480, 360, 1600, 1200, 480, 360, 0}, {480, 270, 0, 0, 480, 270, 0},
      {480, 360, 1, 1, 480, 360, 0},
  };
  for (const fit_case &c : cases) {
    // The scale starts at 99 so that the expected 0 has to be written by the function and cannot
    // be left over.
    uint32_t w = 0, h = 0, scale = 99;
    kestrin_enhanced_far_fit(c.far_w, c.far_h, c.long_side, c.short_side, &w, &h, &scale);
    EXPECT_EQ(w, c.w) << c.long_side << "x" << c.short_side;
    EXPECT_EQ(h, c.h) << c.long_side << "x" << c.short_side;
    EXPECT_EQ(scale, c.scale) << c.long_side << "x" << c.short_side;
    uint32_t w2 = 0, h2 = 0;
    kestrin_enhanced_far_fit(c.far_w, c.far_h, c.long_side, c.short_side, &w2, &h2);  // without the scale
    EXPECT_EQ(w2, c.w);
    EXPECT_EQ(h2, c.h);
  }
}

TEST(DisplaySizesTest, FittedFarRule) {
  struct far_case {
    int32_t w, h, loss, aspect, far;
    const char *surface;
    int32_t shown;
    const char *note;      // the Far size row's note
    const char *far_note;  // the far note
  };
  const char *same = "Same on this screen.";
  // The row is shown where Fitted and Fixed would differ, whichever of the two is chosen: with
  // Fixed chosen the surface is 480x360, the row's note still names both sizes, and only the far
  // note is empty. A forced shape takes the choice away. A screen without a positive width and
  // height counts as 16:9.
  const far_case cases[] = {
      {1280, 960, 0, 0, 0, "426x320", 1, "Here Fitted is 426×320 at 3×; Fixed is 480×360 at 2×.",
       "Far fits this screen: 426×320 at 3×."},
      {1240, 1080, 0, 0, 0, "412x360", 1, "Here Fitted is 412×360 at 3×; Fixed is 480×360 at 2×.",
       "Far fits this screen: 412×360 at 3×."},
      {1920, 1080, 0, 0, 0, "480x270", 0, same, ""},
      {1280, 1024, 0, 0, 0, "480x360", 0, same, ""},
      {1600, 1200, 0, 0, 0, "480x360", 0, same, ""},
      {1280, 960, 960, 0, 0, "426x320", 1, "Here Fitted is 426×320 at 3×; Fixed is 480×360 at 2×.",
       "Far fits this screen: 426×320 at 3×."},  // a band as tall as the screen is ignored
      {1280, 960, 5000, 0, 0, "426x320", 1, "Here Fitted is 426×320 at 3×; Fixed is 480×360 at 2×.",
       "Far fits this screen: 426×320 at 3×."},
      {1280, 960, 200, 0, 0, "480x360", 0, same, ""},  // the band leaves 1280x760: nothing fits
      {1280, 960, -50, 0, 0, "426x320", 1, "Here Fitted is 426×320 at 3×; Fixed is 480×360 at 2×.",
       "Far fits this screen: 426×320 at 3×."},  // a negative loss counts as 0
      {1280, 960, 0, 0, 1, "480x360", 1, "Here Fitted is 426×320 at 3×; Fixed is 480×360 at 2×.", ""},
      {1280, 960, 0, 1, 0, "480x270", 0, same, ""},  // forced 16:9
      {1280, 960, 0, 2, 0, "480x360", 0, same, ""},  // forced 4:3
      {1920, 1080, 0, 2, 0, "480x360", 0, same, ""},
      {1240, 1080, 0, 1, 0, "480x270", 0, same, ""},
      {0, 0, 0, 0, 0, "480x270", 0, same, ""},
      {0, 960, 0, 0, 0, "480x270", 0, same, ""},
      {-1280, 960, 0, 0, 0, "480x270", 0, same, ""},
      {1, 1, 0, 0, 0, "480x360", 0, same, ""},
      {960, 1280, 0, 0, 0, "426x320", 1, "Here Fitted is 426×320 at 3×; Fixed is 480×360 at 2×.",
       "Far fits this screen: 426×320 at 3×."},  // portrait
  };
  for (const far_case &c : cases) {
    auto home = sized_home(c.w, c.h);
    home->display.screen_margin = 2;
    // The loss is stored under the margin choice made in the line above. Under another index it
    // would belong to a margin that is not chosen.
    home->display.band_losses[2] = c.loss;
    home->display.aspect = c.aspect;
    home->display.far = c.far;
    const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " loss " + std::to_string(c.loss) +
                           " aspect " + std::to_string(c.aspect) + " far " + std::to_string(c.far);
    EXPECT_EQ(far_surface(home.get()), c.surface) << at;
    EXPECT_EQ(kestrin_display_far_size_shown(home.get()), c.shown) << at;
    EXPECT_EQ(size_note(home.get(), kestrin_display_row_far_size), c.note) << at;
    EXPECT_EQ(text_of(kestrin_display_far_note, home.get()), c.far_note) << at;
    char view_size[32];
    kestrin_display_view_size(home.get(), 2, view_size, sizeof view_size);
    // The helper's x is exchanged for the page's ×, which is longer in bytes; replacing one
    // character by a string allows for that.
    std::string expected = c.surface;
    expected.replace(expected.find('x'), 1, "×");
    EXPECT_EQ(std::string(view_size), expected) << at;
    // Profile 1 has to name the same size as the view, because the home keeps the Far view.
    // Profile 0 is 160×144 on every screen of the table, also on the impossible ones.
    kestrin_profile_size(home.get(), 1, view_size, sizeof view_size);
    EXPECT_EQ(std::string(view_size), expected) << at;
    kestrin_profile_size(home.get(), 0, view_size, sizeof view_size);
    EXPECT_STREQ(view_size, "160×144");

    // The session plays the size the page names, whenever the page fits the far view to the screen.
    if (c.aspect == 0 && c.far == 0 && c.w > 0 && c.h > 0) {
      // The session's fields are unsigned, so the condition above keeps out screens of 0 or less:
      // -1280 would turn into a very large width. A negative loss is turned into 0 for the same
      // reason, which is also how the page counts it.
      kestrin_session_options options{};
      options.screen_width = static_cast<uint32_t>(c.w);
      options.screen_height = static_cast<uint32_t>(c.h);
      options.margin_height = static_cast<uint32_t>(c.loss > 0 ? c.loss : 0);
      // The shape is taken from the screen's size by the platform's own function, so the page and
      // the session are compared on the same reading of it.
      options.view_4_3 = static_cast<uint32_t>(kestrin_sdl_size_is_4_3(c.w, c.h));
      uint32_t w = 0, h = 0;
      kestrin_session_view_size(&options, 2, &w, &h);
      EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), c.surface) << at;
    }
  }
}

// Each view has one surface for 16:9 and one for 4:3, and the aspect can force either against the
// screen's own shape.
TEST(DisplaySizesTest, ViewSurfacesByShape) {
  struct view_case {
    int32_t w, h, aspect, view, profile;
    const char *surface;
    int32_t four_three;
  };
  // Aspect 1 forces 16:9 and 2 forces 4:3, so a 1920x1080 screen can show the Near view as
  // 213x160. A view outside 0 to 2 is taken as the nearest one: 7 gives Far and -3 gives Near.
  // Faithful stays at 160x144 whatever the view.
  const view_case cases[] = {
      {1920, 1080, 0, 0, 1, "256x144", 0}, {1920, 1080, 0, 1, 1, "384x216", 0}, {1280, 960, 0, 0, 1, "213x160", 1},
      {1280, 960, 0, 1, 1, "320x240", 1},  {1920, 1080, 2, 0, 1, "213x160", 1}, {1280, 960, 1, 1, 1, "384x216", 0},
      {1920, 1080, 0, 2, 0, "160x144", 0}, {1920, 1080, 0, 7, 1, "480x270", 0}, {1920, 1080, 0, -3, 1, "256x144", 0},
      {0, 0, 0, 0, 1, "256x144", 0},
  };
  for (const view_case &c : cases) {
    auto home = sized_home(c.w, c.h);
    home->display.aspect = c.aspect;
    home->display.view = c.view;
    home->display.profile = c.profile;
    EXPECT_EQ(far_surface(home.get()), c.surface) << c.w << "x" << c.h << " view " << c.view;
    EXPECT_EQ(kestrin_display_screen_4_3(home.get()), c.four_three) << c.w << "x" << c.h;
  }
  // A game that can only play Faithful shows 160x144 whatever the chosen profile.
  auto home = sized_home(1920, 1080);
  home->hero = 0;
  home->games[0].rom_state = 2;
  EXPECT_EQ(kestrin_display_played_profile(home.get()), 0);
  EXPECT_EQ(far_surface(home.get()), "160x144");
  // Only the ROM's state changes on the same home, and the Enhanced size is back: the chosen
  // profile was set aside for the game and not overwritten.
  home->games[0].rom_state = 1;
  EXPECT_EQ(kestrin_display_played_profile(home.get()), 1);
  EXPECT_EQ(far_surface(home.get()), "480x270");
}

TEST(DisplaySizesTest, OneSizeFor) {
  struct one_case {
    int32_t w, h, uw, uh, only, sw, sh, one;
  };
  // On 1280x960 a 480x360 picture fits twice into the 896 usable lines and twice into the whole
  // screen, so there is one size. With 1366x700 usable on a 1920x1080 screen the window reaches 2×
  // and fullscreen 4×, so there are more. A surface side of 0 or less answers 0, while a 0x0
  // screen with a real surface answers 1.
  const one_case cases[] = {
      {1920, 1080, 1920, 1016, 0, 480, 270, 0},  // 3x fits the usable area
      {1280, 960, 1280, 896, 0, 480, 360, 1},    // 2x on the usable area and 2x on the screen
      {1920, 1080, 1920, 1016, 0, 160, 144, 0},
      {1920, 1080, 1366, 700, 0, 480, 270, 0},
      {480, 270, 400, 200, 0, 480, 270, 1},
      {1920, 1080, 1920, 1016, 1, 480, 270, 1},
      {1920, 1080, 1920, 1016, 0, 0, 270, 0},
      {1920, 1080, 1920, 1016, 0, 480, -1, 0},
      {0, 0, 0, 0, 0, 480, 270, 1},
      {1, 1, 1, 1, 0, 160, 144, 1},
  };
  for (const one_case &c : cases) {
    // Replaces the usable area that sized_home derived from the screen, since the answer depends
    // on both.
    auto home = sized_home(c.w, c.h);
    home->display.usable_width = c.uw;
    home->display.usable_height = c.uh;
    home->display.fullscreen_only = c.only;
    EXPECT_EQ(kestrin_display_one_size_for(&home->display, c.sw, c.sh), c.one) << c.w << "x" << c.h << " " << c.sw;
  }
  // Without a display there is nothing to compare, and the answer is 0 and not 1.
  EXPECT_EQ(kestrin_display_one_size_for(nullptr, 480, 270), 0);
}

TEST(DisplaySizesTest, WindowTexts) {
  struct window_case {
    int32_t profile, choice;
    const char *chip, *size;
    int32_t scale;
  };
  // The size is the surface times the scale. Faithful in fullscreen has 1080 / 144 = 7.5, of which
  // Sharp uses 7: 1120×1008. The 4× chip names 1920×1080 although such a window would not fit the
  // usable 1016 lines; the reduction is told by another note. Choices outside 0 to 3 get empty
  // texts but still a scale.
  const window_case cases[] = {
      {1, 0, "2×", "960×540", 2},
      {1, 1, "3×", "1440×810", 3},
      {1, 2, "4×", "1920×1080", 4},
      {1, 3, "Fullscreen", "4× · 1920×1080", 4},
      {0, 3, "Fullscreen", "7× · 1120×1008", 7},
      {0, 0, "2×", "320×288", 2},
      {1, 4, "", "", 4},
      {1, -1, "", "", 4},
  };
  for (const window_case &c : cases) {
    auto home = sized_home(1920, 1080);
    home->display.profile = c.profile;
    char chip[32], size[32];
    // One length is passed for both buffers, so the two have to be of the same size.
    kestrin_display_window_texts(home.get(), c.choice, chip, size, sizeof chip);
    EXPECT_STREQ(chip, c.chip) << c.choice;
    EXPECT_STREQ(size, c.size) << c.choice;
    EXPECT_EQ(kestrin_display_scale(home.get(), c.choice), c.scale) << c.choice;
  }
  auto home = sized_home(1920, 1080);
  // Faithful 320×288, Near 512×288, Medium 768×432, Far 960×540; 4x: 640×576 .. 1920×1080.
  EXPECT_EQ(kestrin_display_window_size_length(home.get(), 0), 7);
  // The length counts characters and not bytes: "1920×1080" is 9, though × takes two bytes in
  // UTF-8. Fullscreen has the scale in front, as in "4× · 1920×1080", which makes 14.
  EXPECT_EQ(kestrin_display_window_size_length(home.get(), 2), 9);
  EXPECT_EQ(kestrin_display_window_size_length(home.get(), 3), 14);
  // A choice that does not exist has no text, and so its length is 0.
  EXPECT_EQ(kestrin_display_window_size_length(home.get(), 5), 0);
  char cut[6];
  // Both texts go into the same six bytes. What they say is of no interest here, only that the
  // last one written ends inside the buffer.
  kestrin_display_window_texts(home.get(), 3, cut, cut, sizeof cut);
  EXPECT_LT(std::string(cut).size(), sizeof cut);  // cut, terminated
}

TEST(DisplaySizesTest, ScalingSizes) {
  struct scaling_case {
    int32_t w, h, view, profile;
    const char *sharp, *fill;
  };
  // On 1366x768 the 480×270 picture has a scale of 2.84: Sharp uses 2 for 960×540, and Fill gives
  // 1365×768, cut to whole pixels. On 1280x960 the fitted 426×320 comes to 1278×960 in both ways.
  // On a 0x0 screen Sharp stays at 1×, while Fill shrinks to nothing.
  const scaling_case cases[] = {
      {1920, 1080, 2, 1, "1920×1080", "1920×1080"},
      {1920, 1080, 0, 0, "1120×1008", "1200×1080"},
      {1366, 768, 2, 1, "960×540", "1365×768"},
      {1280, 960, 2, 1, "1278×960", "1278×960"},
      {0, 0, 2, 1, "480×270", "0×0"},
  };
  for (const scaling_case &c : cases) {
    auto home = sized_home(c.w, c.h);
    home->display.view = c.view;
    home->display.profile = c.profile;
    char text[32];
    // The scaling asked about is passed in, so both sizes come from one home and do not depend on
    // the scaling it has chosen.
    kestrin_display_scaling_size(home.get(), 0, text, sizeof text);
    EXPECT_STREQ(text, c.sharp) << c.w << "x" << c.h;
    kestrin_display_scaling_size(home.get(), 1, text, sizeof text);
    EXPECT_STREQ(text, c.fill) << c.w << "x" << c.h;
  }
}

TEST(DisplaySizesTest, ReducedNote) {
  struct reduced_case {
    int32_t w, h, far, window, refused;
    const char *note;
  };
  // A 4× window of the 480×270 view needs 1080 lines and the usable area has 1016, so 3× is shown
  // and the note says so; the 3× choice needs no such word. In the last case, Fixed on 1280x960,
  // one size is all there is, and the note names Scaling instead.
  const reduced_case cases[] = {
      {1920, 1080, 0, 2, 0, "Reduced to 3× to fit this screen."},
      {1920, 1080, 0, 2, 1, "Reduced to 3× to fit this screen; smaller ones from the home screen."},
      {1920, 1080, 0, 1, 0, ""},
      {1920, 1080, 0, 1, 3, "Smaller windows change from the home screen."},
      {1920, 1080, 0, 3, 0, ""},
      {1920, 1080, 0, -1, 0, ""},
      {1920, 1080, 0, 3, 16, ""},  // a bit beyond the four choices
      {1280, 960, 1, 2, 0, "One size only here; Scaling in Picture can fill the screen."},
  };
  for (const reduced_case &c : cases) {
    auto home = sized_home(c.w, c.h);
    home->display.far = c.far;
    home->display.window = c.window;
    // The refused windows are bits, one for each choice: 1 is the first choice, 3 the first two.
    // The 16 in the table is bit 4, past the last choice, and must not bring up a note.
    home->display.refused_windows = c.refused;
    EXPECT_EQ(text_of(kestrin_display_reduced, home.get()), c.note) << c.window << " " << c.refused;
  }
}

// The scales of one arrangement of the mirror.
struct scale_case {
  int32_t w, h, usable_w, usable_h, view, window, scaling, margin, loss, game_w, game_h;
  // The shown scale leaves the margin out and the band scale takes it in. The camera's is the band
  // scale cut to a whole number and never below 1: 7.5 gives 7, and 0 gives 1.
  double shown, band;
  int32_t camera_scale;
};

TEST(DisplaySizesTest, ShownBandAndCameraScales) {
  const scale_case cases[] = {
      // window 4x on a 1920x1080 screen: 3x fits the usable area
      {1920, 1080, 1920, 1016, 2, 2, 0, 0, 0, 0, 0, 3, 3, 3},
      {1920, 1080, 1920, 1016, 2, 0, 0, 0, 0, 0, 0, 2, 2, 2},
      // fullscreen: Sharp a whole scale, Fill a real
      {1920, 1080, 1920, 1016, 2, 3, 0, 0, 0, 0, 0, 4, 4, 4},
      {1920, 1080, 1920, 1016, 0, 3, 1, 0, 0, 0, 0, 7.5, 7.5, 7},
      {1920, 1080, 1920, 1016, 0, 3, 0, 0, 0, 0, 0, 7, 7, 7},
      // the pause's game window; without its size the window counts as 1x
      {1920, 1080, 1920, 1016, 2, -1, 0, 0, 0, 1440, 810, 3, 3, 3},
      {1920, 1080, 1920, 1016, 2, -1, 0, 0, 0, 0, 0, 1, 1, 1},
      {1920, 1080, 1920, 1016, 2, -5, 0, 0, 0, 0, 0, 1, 1, 1},
      // the margin's band: the screen (not whole) in fullscreen, Sharp takes the whole part
      {1920, 1080, 1920, 1016, 2, 3, 0, 2, 100, 0, 0, 4, 3, 3},
      {1920, 1080, 1920, 1016, 2, 3, 1, 2, 100, 0, 0, 4, 980.0 / 270, 3},
      // a window (whole): 1440x810 less 100 gives 2x
      {1920, 1080, 1920, 1016, 2, 1, 0, 2, 100, 0, 0, 3, 2, 2},
      // a band over half the area is not kept clear
      {1920, 1080, 1920, 1016, 2, 0, 0, 2, 300, 0, 0, 2, 2, 2},
      // no loss, or a margin choice outside 0..3
      {1920, 1080, 1920, 1016, 2, 3, 0, 2, 0, 0, 0, 4, 4, 4},
      {1920, 1080, 1920, 1016, 2, 3, 0, 7, 100, 0, 0, 4, 4, 4},
      {1920, 1080, 1920, 1016, 2, 3, 0, 2, -100, 0, 0, 4, 4, 4},
      // Fill over the pause's game window where more than one size fits (whole)
      {1920, 1080, 1920, 1016, 2, -1, 1, 2, 100, 1440, 810, 3, 2, 2},
      // Fill where one size fits: the screen, not whole
      {1280, 960, 1280, 896, 2, 2, 1, 2, 100, 0, 0, 1280.0 / 480, 860.0 / 360, 2},
      // the usable area fits 1x: the camera has no effect
      {1920, 1080, 900, 500, 2, 0, 0, 0, 0, 0, 0, 1, 1, 1},
      // a 0x0 screen
      {0, 0, 0, 0, 2, 3, 1, 0, 0, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 2, 3, 0, 2, 100, 0, 0, 1, 1, 1},
      {1, 1, 1, 1, 2, 3, 1, 2, 100, 0, 0, 1.0 / 480, 1.0 / 480, 1},
  };
  for (const scale_case &c : cases) {
    auto home = sized_home(c.w, c.h);
    kestrin_home_display &d = home->display;
    d.usable_width = c.usable_w;
    d.usable_height = c.usable_h;
    // Keeps the Far view at its fixed size, so that the 1280x960 cases divide by 480 and 360 and
    // not by the fitted 426 and 320.
    d.far = 1;
    d.view = c.view;
    d.window = c.window;
    d.scaling = c.scaling;
    d.screen_margin = c.margin;
    // The table also has a margin choice of 7, which is no index of the four losses. Its loss is
    // not stored, and the expected scales are those without a margin.
    if (c.margin >= 0 && c.margin <= 3) d.band_losses[c.margin] = c.loss;
    d.game_window_width = c.game_w;
    d.game_window_height = c.game_h;
    const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " window " + std::to_string(c.window) +
                           " scaling " + std::to_string(c.scaling) + " loss " + std::to_string(c.loss);
    // Scales that are not whole are written as divisions in the table, such as 980.0 / 270 for a
    // screen of 1080 less 100, so they can be compared as doubles without a rounded constant.
    EXPECT_DOUBLE_EQ(kestrin_display_shown_scale(home.get()), c.shown) << at;
    EXPECT_DOUBLE_EQ(kestrin_display_band_scale(home.get()), c.band) << at;
    EXPECT_EQ(kestrin_display_camera_scale(home.get()), c.camera_scale) << at;
    // The note is tied to the band scale and not to the shown one: a picture shown larger still
    // gets it when the margin leaves room for less than 2×.
    const bool no_effect = c.band < 2;
    EXPECT_STREQ(kestrin_display_camera_note(home.get()),
                 no_effect ? "No effect at this size: the view fills the screen at 1×." : "")
        << at;
  }
}

// The running game was fitted with the margin it started with, so while it is paused the far
// surface has to follow that one and not the margin now chosen on the page.
TEST(DisplaySizesTest, RunningMarginFitsTheFarViewWhilePaused) {
  auto home = sized_home(1280, 960);
  home->display.screen_margin = 0;
  // Only entry 2 has a loss, so each size below tells which margin was read. With 400 gone from
  // 960 there are 560 lines left, nothing can be fitted, and the view stays at 480x360.
  home->display.band_losses[2] = 400;
  EXPECT_EQ(far_surface(home.get()), "426x320");
  home->paused = 1;
  home->paused_profile = 1;
  // The value is the margin choice plus one, so 3 reads entry 2 of the losses and 0 is free to
  // mean that none is given.
  home->display.running_margin = 3;  // the running game keeps the Small margin
  EXPECT_EQ(far_surface(home.get()), "480x360");
  home->display.running_margin = 0;  // none given: the chosen one
  EXPECT_EQ(far_surface(home.get()), "426x320");
  // The band scale follows the chosen margin, not the running one.
  home->display.window = 3;
  home->display.far = 1;
  home->display.running_margin = 3;
  // The chosen margin is 0 here and has no loss, so the whole 960 lines count: 960 / 360 is 2.67,
  // and Sharp uses 2.
  EXPECT_DOUBLE_EQ(kestrin_display_band_scale(home.get()), 2);
  home->display.screen_margin = 2;
  EXPECT_DOUBLE_EQ(kestrin_display_band_scale(home.get()), 1);  // 560 / 360: 1 whole
}

TEST(DisplaySizesTest, AutomaticCamera) {
  struct camera_case {
    int32_t window, camera, threshold, in_force;
  };
  // A camera of -1 is automatic and comes on when the shown scale reaches the threshold: at 3× it
  // is on for 3 and off for 4. A setting of 0 or 1 holds whatever the threshold, and an unknown
  // one such as 5 counts as off.
  const camera_case cases[] = {
      {2, -1, 0, 1}, {2, -1, 3, 1}, {2, -1, 4, 0}, {0, -1, 3, 0},
      {0, -1, 2, 1}, {2, 0, 0, 0},  {2, 1, 9, 1},  {2, 5, 0, 0},
  };
  for (const camera_case &c : cases) {
    auto home = sized_home(1920, 1080);
    home->display.window = c.window;  // 4x shows at 3x; 2x at 2x
    home->display.subpixel_camera = c.camera;
    home->display.subpixel_default = c.threshold;
    EXPECT_EQ(kestrin_display_camera(home.get()), c.in_force) << c.window << " " << c.camera << " " << c.threshold;
  }
}

TEST(DisplaySizesTest, Diagram) {
  struct diagram_case {
    int32_t w, h, window, scaling, game_w, game_h;
    double box_w, box_h, out_w, out_h;
    const char *caption;
  };
  // The drawn size is the picture's share of the screen, put on the box and rounded: 1440 of 1920
  // gives 324 of 432, and 810 of 1080 gives 182.25, so 182. The caption keeps the real pixels.
  // With window -1 the pause's game window decides: 1280x720 holds 480×270 twice, so the caption
  // says 960×540.
  const diagram_case cases[] = {
      {1920, 1080, 2, 0, 0, 0, 432, 243, 324, 182, "1440×810 on a 1920×1080 screen"},
      {1920, 1080, 3, 1, 0, 0, 432, 243, 432, 243, "1920×1080 on a 1920×1080 screen"},
      {1920, 1080, -1, 0, 1440, 810, 432, 243, 324, 182, "1440×810 on a 1920×1080 screen"},
      // a game window of no whole multiple shows the picture at the whole scale that fits it
      {1920, 1080, -1, 0, 1280, 720, 432, 243, 216, 122, "960×540 on a 1920×1080 screen"},
      {1280, 960, 2, 0, 0, 0, 324, 243, 216, 162, "852×640 on a 1280×960 screen"},
      {1280, 960, 3, 0, 0, 0, 324, 243, 323, 243, "1278×960 on a 1280×960 screen"},
      {0, 0, 2, 0, 0, 0, 432, 243, 0, 0, "0×0 on a 0×0 screen"},
      {1, 1, 3, 1, 0, 0, 432, 243, 432, 0, "1×0 on a 1×1 screen"},  // fill cuts the short side to whole pixels
  };
  for (const diagram_case &c : cases) {
    auto home = sized_home(c.w, c.h);
    home->display.window = c.window;
    home->display.scaling = c.scaling;
    home->display.game_window_width = c.game_w;
    home->display.game_window_height = c.game_h;
    // Both start at -1, so that an expected 0, as on the 0x0 screen, has to be written by the
    // function.
    double w = -1, h = -1;
    char caption[64];
    kestrin_display_diagram(home.get(), c.box_w, c.box_h, &w, &h, caption, sizeof caption);
    EXPECT_DOUBLE_EQ(w, c.out_w) << c.w << "x" << c.h << " window " << c.window;
    EXPECT_DOUBLE_EQ(h, c.out_h) << c.w << "x" << c.h << " window " << c.window;
    EXPECT_STREQ(caption, c.caption);
  }
}

// Fullscreen with a screen margin: the caption, the Fullscreen chip and the Scaling chip all give the picture as
// the presentation places it in the margin's band (a Faithful game, 160x144; 24 and 48 pixels at each edge).
TEST(DisplaySizesTest, FullscreenSizesKeepTheMarginClear) {
  struct margin_case {
    int32_t w, h, margin, scaling;
    const char *picture, *chip;
  };
  // With margin 3 a screen 800 high keeps 800 - 96 = 704 lines. Sharp fits 144 into them four
  // times, 640×576, and Fill scales by 4.89 to 782×704. Margin 2 leaves 752 lines, enough for 5×
  // and 800×720.
  const margin_case cases[] = {
      {1280, 800, 3, 0, "640×576", "4× · 640×576"},   {1280, 800, 3, 1, "782×704", "Fill · 782×704"},
      {1280, 800, 2, 0, "800×720", "5× · 800×720"},   {1280, 800, 2, 1, "835×752", "Fill · 835×752"},
      {1920, 1080, 3, 0, "960×864", "6× · 960×864"},  {1920, 1080, 3, 1, "1093×984", "Fill · 1093×984"},
      {1920, 1080, 2, 0, "1120×1008", "7× · 1120×1008"}, {1920, 1080, 2, 1, "1146×1032", "Fill · 1146×1032"},
      {1920, 1080, 0, 1, "1200×1080", "Fill · 1200×1080"},
  };
  for (const margin_case &c : cases) {
    auto home = sized_home(c.w, c.h);
    kestrin_home_display &d = home->display;
    d.profile = 0;
    d.window = 3;
    d.scaling = c.scaling;
    d.screen_margin = c.margin;
    // The band comes from the presentation's own function and the losses are taken from it, so the
    // page and the placed picture start from the same band.
    kestrin_safe_area area{c.margin, 1.0f, 0, 0};
    kestrin_screen_band band{};
    kestrin_touch_band(&band, c.w, c.h, &area);
    // The other margins get a loss of 0, so reading the wrong entry would give the size without a
    // margin and fail the comparison.
    for (int32_t m = 0; m < 4; ++m) d.band_losses[m] = m == c.margin ? c.h - static_cast<int32_t>(band.height) : 0;
    const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " margin " + std::to_string(c.margin) +
                           " scaling " + std::to_string(c.scaling);
    // The presentation's own steps: the band of the screen, the picture placed in it.
    SDL_FRect placed{};
    kestrin_touch_frame(&placed, c.w, static_cast<int32_t>(band.height), 160, 144, c.scaling);
    // The casts drop any fraction, as the page does with its sizes: a width of 782.2 is named as
    // 782.
    EXPECT_EQ(std::to_string(static_cast<int>(placed.w)) + "×" + std::to_string(static_cast<int>(placed.h)),
              c.picture)
        << at;
    char caption[64], chip[32], size[32], scaling[32];
    // Only the caption is wanted here, so the two outputs for the drawn size are passed as null.
    kestrin_display_diagram(home.get(), 432, 243, nullptr, nullptr, caption, sizeof caption);
    EXPECT_EQ(std::string(caption), std::string(c.picture) + " on a " + std::to_string(c.w) + "×" +
                                        std::to_string(c.h) + " screen")
        << at;
    kestrin_display_window_texts(home.get(), 3, chip, size, sizeof size);
    // The chip puts the whole scale before the size under Sharp and the word Fill under Fill,
    // where the scale need not be whole.
    EXPECT_STREQ(size, c.chip) << at;
    kestrin_display_scaling_size(home.get(), c.scaling, scaling, sizeof scaling);
    EXPECT_STREQ(scaling, c.picture) << at;
  }
}

TEST(DisplaySizesTest, SizeNotes) {
  struct note_case {
    int32_t paused, paused_profile, profile, unvisited_locked, row;
    const char *note;
  };
  // In the pause the paused game's profile decides and the chosen one does not: with the game in
  // Faithful and Enhanced chosen, the rows still say "Enhanced only." Rows 19 and 23 stand on
  // either side of those with such notes and get an empty one.
  const note_case cases[] = {
      {0, 0, 0, 0, 20, "Enhanced only."},
      {0, 0, 0, 0, 21, "Enhanced only."},
      {0, 0, 0, 0, 22, "Enhanced only."},
      {0, 0, 1, 0, 20, ""},
      {0, 0, 1, 0, 22, ""},
      {0, 0, 1, 0, 21, "Same on this screen."},
      {1, 0, 1, 0, 20, "Enhanced only."},
      {1, 0, 1, 0, 21, "Enhanced only."},
      {1, 1, 0, 0, 20, ""},
      {1, 1, 0, 0, 21, "Change it from the home screen."},
      {1, 1, 0, 0, 22, "Applies when the game resumes."},
      {1, 1, 0, 1, 22, ""},
      {0, 0, 1, 0, 19, ""},
      {1, 1, 1, 0, 23, ""},
  };
  for (const note_case &c : cases) {
    auto home = sized_home(1920, 1080);
    home->paused = c.paused;
    home->paused_profile = c.paused_profile;
    home->display.profile = c.profile;
    // Read for row 22 in the pause: without the lock its note says that the change applies when
    // the game resumes, and with it the note is empty.
    home->display.unvisited_locked = c.unvisited_locked;
    EXPECT_EQ(size_note(home.get(), c.row), c.note) << c.paused << c.paused_profile << c.profile << " row " << c.row;
  }
}

TEST(DisplaySizesTest, Fullscreen) {
  struct full_case {
    int32_t w, h, far, window, scaling, only, full;
  };
  // Choice 3 is fullscreen by itself, and fullscreen_only makes any choice so. Fill does it only
  // where a single size fits, as with the fixed 480×360 on 1280x960; on 1920x1080 the same window
  // with Fill stays a window.
  const full_case cases[] = {
      {1920, 1080, 0, 3, 0, 0, 1}, {1920, 1080, 0, 2, 0, 0, 0}, {1920, 1080, 0, 2, 0, 1, 1},
      {1920, 1080, 0, 2, 1, 0, 0}, {1280, 960, 1, 2, 1, 0, 1},  {1280, 960, 1, 2, 0, 0, 0},
  };
  for (const full_case &c : cases) {
    auto home = sized_home(c.w, c.h);
    home->display.far = c.far;
    home->display.window = c.window;
    home->display.scaling = c.scaling;
    home->display.fullscreen_only = c.only;
    EXPECT_EQ(kestrin_display_fullscreen(home.get()), c.full) << c.w << "x" << c.h << " " << c.window;
  }
}

TEST(DisplaySizesTest, NullHomeAnswersNone) {
  // The text starts as "x", so an empty answer shows that the function wrote one even without a
  // home.
  char text[32] = "x";
  kestrin_display_size_note(nullptr, kestrin_display_row_far_size, text, sizeof text);
  EXPECT_STREQ(text, "");
  kestrin_display_reduced(nullptr, text, sizeof text);
  EXPECT_STREQ(text, "");
  // With no home, no buffer and a length of 0 there is nothing to compare afterwards; the call
  // only has to come back.
  kestrin_display_size_note(nullptr, kestrin_display_row_far_size, nullptr, 0);
  int32_t w = -1, h = -1;
  // Without a home the surface falls back to 160 by 144, the size of the Faithful picture, and not
  // to 0, while the yes or no questions below answer 0.
  kestrin_display_surface(nullptr, &w, &h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 144);
  EXPECT_EQ(kestrin_display_far_size_shown(nullptr), 0);
  EXPECT_EQ(kestrin_display_one_size(nullptr), 0);
}

}  // namespace
}  // namespace display_sizes_test
