/*
 * Draws the display page into an in-memory canvas and checks the resulting pixels for dimming,
 * highlights, outlines and the text preview. The usual path is to make a home state, set its
 * fields, build a layout from it, draw the same state and read colours at the positions the layout
 * gives. State has to be set before both the build and the drawing, or the boxes would not match
 * the picture. Later tests also count picture uploads and go through the whole home scene,
 * including its hit testing.
 */
#include "pages/display_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "pages/home.h"
#include "launcher/home_scene.h"
#include "pages/display.h"
#include "pages/display_layout.h"
#include "display_page_kit.h"
#include "support/ui_canvas.h"

namespace display_layout_draw_test {
namespace {

using kestrin::test::build;
using kestrin::test::display_home;

constexpr uint32_t kAccent = 0x6BCBF7;

// The page drawn alone on a canvas of the design's scene size (one output pixel a scene unit).
struct drawn {
  // Holds only pixels; no pointer to the home is kept. A test can therefore change the home
  // afterwards and draw a second instance to compare with the first.
  ui_test::canvas canvas;
  explicit drawn(const kestrin_home *home) : canvas(home->design == 1 ? 1440 : 1920, 1080) {
    // A constructor cannot end the test, so it leaves without drawing and the test checks the
    // canvas itself with REQUIRE_CANVAS before reading pixels.
    if (!canvas.ok()) return;
    kestrin_ui_draw_layout(canvas.draw, home->design);
    canvas.begin();
    kestrin_ui_display_draw(canvas.draw, home, kestrin_ui_rgb(kAccent));
    kestrin_ui_draw_end(canvas.draw);
  }
  // Pixels are 0xAARRGGBB, so red is bits 16 to 23: 0xFF6BCBF7 gives 0x6B, which is 107. The shift
  // binds tighter than the mask, so no parentheses are needed.
  int red(int x, int y) { return static_cast<int>(canvas.at(x, y) >> 16 & 0xFF); }
  // The brightest red byte in a box.
  int brightest(const kestrin_ui_box &b) {
    // Starting at 0 means a region with no pixels reports 0, which meets an upper limit but fails
    // a lower one.
    int most = 0;
    for (uint32_t p : canvas.region(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.width),
                                    static_cast<int>(b.height)))
      most = std::max(most, static_cast<int>(p >> 16 & 0xFF));
    return most;
  }
};

class DisplayDrawTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no label is measured or drawn
  // without its fonts.
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
};

// Joins the corner of the first box with the size of the whole label, so a label wrapped over
// several lines is covered. The label must have at least one box.
kestrin_ui_box label_box(const kestrin_ui_wrapped &label) {
  return {label.boxes[0].x, label.boxes[0].y, label.width, label.height};
}

TEST_F(DisplayDrawTest, ARowThatCannotChangeIsDrawnAtFourTenthsWithAFainterHighlight) {
  struct probe {
    int32_t profile;
    // A layer of opacity 0.022 can add at most 0.022 * 255 = 5.6 to red, and one of 0.055 at most
    // 14.0. The two ranges sit around these values and do not overlap, so a highlight of the wrong
    // strength fails.
    int difference_low, difference_high;  // of the focus highlight
    int label_low, label_high;            // the label's brightest red
  };
  // View on a Faithful game: 0.022 and 0.4; on an Enhanced one: 0.055 and 1.
  for (const probe &p : {probe{0, 4, 7, 55, 85}, probe{1, 12, 15, 140, 170}}) {
    SCOPED_TRACE(p.profile);
    auto home = display_home(0, 1920, 1080, kestrin_display_row_count);
    home->display.profile = p.profile;
    const auto b = build(home.get());
    const kestrin_ui_box &row = b->layout.rows[kestrin_display_row_view].box;
    // Both drawings are read at this one pixel, near the row's left end at mid height. Whatever
    // lies under the highlight is the same in both and cancels out in the subtraction.
    const int x = static_cast<int>(row.x) + 8, y = static_cast<int>(row.y + row.height / 2);
    drawn rest(home.get());
    REQUIRE_CANVAS(rest.canvas);
    // The focus moves only after the resting picture is taken. The layout built earlier is still
    // used for the label box below.
    home->focus_row = kestrin_display_row_view;
    drawn focused(home.get());
    const int difference = focused.red(x, y) - rest.red(x, y);
    EXPECT_GE(difference, p.difference_low);
    EXPECT_LE(difference, p.difference_high);
    const int label = rest.brightest(label_box(b->layout.rows[kestrin_display_row_view].label));
    EXPECT_GE(label, p.label_low);
    EXPECT_LE(label, p.label_high);
    // Profile and Scaling never dim.
    EXPECT_GE(rest.brightest(label_box(b->layout.rows[kestrin_display_row_profile].label)), 140);
  }
}

// With Enhanced chosen and a ROM accepted by its header only, the game plays Faithful: every row that takes effect
// only in Enhanced is drawn at 0.4, as on a Faithful choice, in each section; Window, Picture and the Advanced rows
// of both profiles stay at 1. With an original ROM the same rows are at 1.
TEST_F(DisplayDrawTest, EnhancedFallingBackFadesEveryRowThatTakesEffectOnlyInEnhanced) {
  // The three flags choose which section is open, with all zero for the main list. The vectors
  // hold row indices into the layout, and a row can be measured only in the section that shows it.
  struct section {
    int32_t advanced, picture, text;
    std::vector<int32_t> faded, bright;
  };
  const std::vector<section> sections = {
      {0,
       0,
       0,
       {kestrin_display_row_quality, kestrin_display_row_view, kestrin_display_row_hud},
       {kestrin_display_row_window, kestrin_display_row_picture}},
      {1, 0, 0, {kestrin_display_row_transitions, kestrin_display_row_camera}, {kestrin_display_row_vsync}},
      {0, 1, 0, {kestrin_display_row_menus, kestrin_display_row_unvisited}, {kestrin_display_row_scaling}},
      {0, 0, 1, {kestrin_display_row_text, kestrin_display_row_text_box, kestrin_display_row_text_size}, {}},
  };
  for (const bool original : {true, false}) {
    for (const section &s : sections) {
      SCOPED_TRACE(testing::Message() << (original ? "original" : "header only") << " section " << s.advanced
                                      << s.picture << s.text);
      auto home = display_home(0, 1920, 1080, kestrin_display_row_count);
      if (!original) {
        // The host is given the address of this variable, so it has to outlive the refresh call,
        // which is what brings the home into the header-only state.
        kestrin::test::games_case files = kestrin::test::games_case::unrecognized;
        const kestrin_home_host host = kestrin::test::fake_games_host(&files);
        host.refresh(host.context, home.get(), nullptr);
      }
      home->display.profile = 1;
      home->advanced_open = s.advanced, home->picture_open = s.picture, home->text_open = s.text;
      // Confirms the state itself before any pixel is read, so a wrong setup shows up here and not
      // only as a wrong brightness.
      EXPECT_EQ(kestrin_display_enhanced_falls_back(home.get()), original ? 0 : 1);
      const auto b = build(home.get());
      drawn page(home.get());
      REQUIRE_CANVAS(page.canvas);
      for (const int32_t row : s.faded) {
        const int label = page.brightest(label_box(b->layout.rows[row].label));
        // The limits 85 and 140 leave a wide gap between a faded and a full label: a red of 140 at
        // 0.4 contributes 56. Running both cases over the same rows shows that the ROM, and not
        // the row, causes the fade.
        if (original)
          EXPECT_GE(label, 140) << row;
        else
          EXPECT_LE(label, 85) << row;
      }
      for (const int32_t row : s.bright) EXPECT_GE(page.brightest(label_box(b->layout.rows[row].label)), 140) << row;
    }
  }
}

TEST_F(DisplayDrawTest, ARefusedWindowChipIsDrawnAtFourTenths) {
  auto home = display_home(0, 1920, 1080, kestrin_display_row_count);
  home->display.window = 2;
  home->display.refused_windows = 1;  // 2x
  const auto b = build(home.get());
  drawn page(home.get());
  REQUIRE_CANVAS(page.canvas);
  const int refused = page.brightest(b->layout.rows[kestrin_display_row_window].chips[0].box);
  const int allowed = page.brightest(b->layout.rows[kestrin_display_row_window].chips[1].box);
  EXPECT_GE(allowed, 140);
  EXPECT_LE(refused, 85);
  // The lower limit tells a dimmed chip from one that is not drawn at all, which would also pass
  // the limit of 85.
  EXPECT_GE(refused, 50);
}

// Along the brightest pixel row of the box's upper edge, between its corners: lit and unlit pixels.
void edge_counts(drawn *page, const kestrin_ui_box &box, int *lit, int *unlit) {
  // Leaving out 10 pixels at each end keeps rounded corners from counting as gaps. A box of 20
  // pixels or less gives an empty range and both counts stay 0.
  const int x0 = static_cast<int>(box.x) + 10, x1 = static_cast<int>(box.x + box.width) - 10;
  // Starting at -1 lets the first row win even when it is fully black. On equal sums the upper row
  // is kept.
  int best_y = static_cast<int>(box.y), best = -1;
  // The edge has a fractional position, so its line may fall on a neighbouring pixel row. For a y
  // of 100.4, rows 99, 100 and 101 are tried.
  for (int y = static_cast<int>(box.y) - 1; y <= static_cast<int>(box.y) + 1; ++y) {
    int sum = 0;
    for (int x = x0; x < x1; ++x) sum += page->red(x, y);
    if (sum > best) {
      best = sum;
      best_y = y;
    }
  }
  *lit = *unlit = 0;
  // Values from 17 to 29 count as neither, so the blended pixels at the end of a dash do not blur
  // the result.
  for (int x = x0; x < x1; ++x) {
    const int r = page->red(x, best_y);
    *lit += r >= 30 ? 1 : 0;
    *unlit += r <= 16 ? 1 : 0;
  }
}

TEST_F(DisplayDrawTest, TheCustomCardHasADashedOutline) {
  auto home = display_home(0, 1920, 1080, kestrin_display_row_count);
  home->display.view = 0;
  home->display.core = 0;
  // The rest relies on this combination of view and core being Custom, so the test stops here if
  // it is not.
  ASSERT_EQ(kestrin_display_quality(home.get()), 4);
  const auto b = build(home.get());
  drawn page(home.get());
  REQUIRE_CANVAS(page.canvas);
  int lit = 0, unlit = 0;
  edge_counts(&page, b->layout.rows[kestrin_display_row_quality].chips[kestrin_display_quality_custom].box, &lit,
              &unlit);
  // A dashed line must show both kinds of pixel, while the solid outline of the Max card below
  // must have no unlit one.
  EXPECT_GE(lit, 6);
  EXPECT_GE(unlit, 6);
  edge_counts(&page, b->layout.rows[kestrin_display_row_quality].chips[kestrin_display_quality_max].box, &lit, &unlit);
  EXPECT_EQ(unlit, 0);
  // Without Custom, no fifth card.
  home->display.core = 1;
  // The layout is not rebuilt: its old box tells where the Custom card stood, and that area must
  // now hold nothing brighter than the dark background.
  drawn preset(home.get());
  EXPECT_LE(preset.brightest(b->layout.rows[kestrin_display_row_quality].chips[kestrin_display_quality_custom].box),
            16);
}

TEST_F(DisplayDrawTest, ThePreviewsInkIsTheInkColour) {
  for (const int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = display_home(design, 1920, 1080, kestrin_display_row_count);
    home->text_open = 1;
    home->focus_row = kestrin_display_row_text;
    home->display.view = 2;
    const auto b = build(home.get());
    drawn page(home.get());
    REQUIRE_CANVAS(page.canvas);
    const kestrin_display_preview_layout &pv = b->layout.preview;
    const float frame[4] = {pv.frame.x, pv.frame.y, pv.frame.width, pv.frame.height};
    kestrin_text_preview_pixels g;
    kestrin_ui_text_preview_pixels(&b->texts.preview, frame, pv.box_scale, &g);
    const kestrin_text_preview &p = b->texts.preview;
    // 16:9: b above 1, nearest texels; 4:3: b below 1, the picture at 1:1.
    EXPECT_EQ(design == 1, g.box.width == p.box_width);
    // Output pixels per pixel of the preview box, which is 40 rows high. The text sample starts 8
    // columns and 4 rows inside it.
    const double sx = static_cast<double>(g.box.width) / p.box_width, sy = g.box.height / 40.0;
    int ink = 0, paper = 0;
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < p.text_width; ++c) {
        // Adding 0.5 aims at the middle of a source pixel, away from borders where rounding could
        // pick its neighbour. At a scale of 1.5, column 0 gives 8.5 * 1.5 = 12.75, so pixel 12,
        // inside the span 12 to 13.5.
        const int x = g.box.x + static_cast<int>(std::floor((8 + c + 0.5) * sx));
        const int y = g.box.y + static_cast<int>(std::floor((4 + r + 0.5) * sy));
        // Sample row 31 is box row 35, where the arrow covers the last 9 columns. The red check
        // after the loops reads that same row, 6 columns from the right.
        if (r == 31 && 8 + c >= p.box_width - 9) continue;  // the arrow's first row
        const uint32_t want = p.sample[r][c] != 0 ? 0xFFFFFFFFu : 0xFF000000u;
        EXPECT_EQ(page.canvas.at(x, y), want) << c << "," << r;
        (p.sample[r][c] != 0 ? ink : paper) += 1;
      }
    // Guards against a blank or solid sample, with which the comparisons above would pass without
    // proving that any text was drawn.
    EXPECT_GT(ink, 200);
    EXPECT_GT(paper, 200);
    // The arrow is red, the band dark grey.
    const int w = p.box_width;
    EXPECT_EQ(page.canvas.at(g.box.x + static_cast<int>(std::floor((w - 6 + 0.5) * sx)),
                             g.box.y + static_cast<int>(std::floor(35.5 * sy))),
              0xFFE0302Au);
  }
}

TEST_F(DisplayDrawTest, AtADrawScaleOfZeroThePreviewIsOnlyItsOutlineAndTexts) {
  auto home = display_home(0, 1920, 1080, kestrin_display_row_count);
  home->text_open = 1;
  ui_test::canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  kestrin_ui_draw_layout(c.draw, 0);
  // Called directly with a scale of zero in place of the canvas's own begin, which the frames
  // below use.
  kestrin_ui_draw_begin(c.draw, 0, 0, 0.0);  // nothing placed: no scale
  kestrin_ui_display_draw(c.draw, home.get(), kestrin_ui_rgb(kAccent));
  kestrin_ui_draw_end(c.draw);
  EXPECT_EQ(c.draw->counts.picture_uploads, 0u);
  // At a scale the picture goes up once, and an unchanged preview is not sent again.
  for (int frame = 0; frame < 2; ++frame) {
    c.begin();
    kestrin_ui_display_draw(c.draw, home.get(), kestrin_ui_rgb(kAccent));
    kestrin_ui_draw_end(c.draw);
  }
  EXPECT_EQ(c.draw->counts.picture_uploads, 1u);
}

TEST_F(DisplayDrawTest, TheHomeSceneDrawsAndHitsTheDisplayPage) {
  for (const int design : {0, 1}) {
    auto home = display_home(design, 1920, 1080, kestrin_display_row_count);
    home->focus_row = kestrin_display_row_profile;
    const auto b = build(home.get());
    const kestrin_ui_box &chip = b->layout.rows[kestrin_display_row_view].chips[1].box;
    kestrin_home_hit hit = kestrin_ui_home_hit(home.get(), chip.x + 3, chip.y + 3);
    // Kind 4 is a hit on a display row, with the row in position and the chip in choice. A point
    // on the row but outside its chips gives choice -1, and a point on nothing gives kind 0.
    EXPECT_EQ(hit.kind, 4);
    EXPECT_EQ(hit.position, kestrin_display_row_view);
    EXPECT_EQ(hit.choice, 1);
    const kestrin_ui_box &row = b->layout.rows[kestrin_display_row_picture].box;
    hit = kestrin_ui_home_hit(home.get(), row.x + 2, row.y + 2);
    EXPECT_EQ(hit.kind, 4);
    EXPECT_EQ(hit.position, kestrin_display_row_picture);
    EXPECT_EQ(hit.choice, -1);
    hit = kestrin_ui_home_hit(home.get(), 2, 300);
    EXPECT_EQ(hit.kind, 0);
    // The scene draws the page: the diagram's picture box outlined in Ages' accent.
    ui_test::canvas c(design == 1 ? 1440 : 1920, 1080);
    REQUIRE_CANVAS(c);
    kestrin_home_scene scene;
    // The scene has to be started from the home before it can be drawn. No accent is passed in
    // this test, so the colour checked below is the one the scene picks itself.
    kestrin_ui_home_start(&scene, home.get());
    kestrin_ui_draw_layout(c.draw, design);
    c.begin();
    kestrin_ui_home_draw(c.draw, &scene, home.get(), 0.0);
    kestrin_ui_draw_end(c.draw);
    const kestrin_ui_box &picture = b->layout.diagram_picture;
    const uint32_t edge =
        c.at(static_cast<int>(std::ceil(picture.x)), static_cast<int>(picture.y + picture.height / 2));
    EXPECT_EQ(edge & 0xFFFFFFu, 0x6BCBF7u) << std::hex << edge;
  }
}

}  // namespace
}  // namespace display_layout_draw_test
