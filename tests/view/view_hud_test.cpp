/*
 * Checks how the status bar is laid out, recognised and drawn on screens wider than the game's 160
 * pixels. The ViewHud tests call the placement, variant, memory and picture functions directly
 * with tables of inputs. The ViewHudOnTheGame tests go through a view instead: BarView renders a
 * bar scene, copies it into a fake game's memory and picture, and starts a view on it. Tests then
 * change the scene, a game byte or an address table entry and ask the view again. What the view
 * remembers carries over from one call to the next, so the order of steps within those tests
 * matters.
 */
#include "view/view_hud.h"

#include <gtest/gtest.h>

#include <vector>

#include "guest/guest_inventory.h"
#include "support/fake_guest.h"
#include "view/bar_scene.h"
#include "view/view.h"
#include "view/view_hotbar.h"

namespace view_hud_test {
namespace {

// The columns are tied by sums that hold in each row: left_x is width - margin - left_width, and
// hotbar_x is left_x less 156 for look 1 or 96 for look 0, never below 0. At 480 with the small
// variant that gives 480 - 8 - 80 = 392 and 392 - 156 = 236. At 160 the sum is 88 - 96 = -8, so 0
// is expected.
TEST(ViewHud, WidePlacementTable) {
  struct Case {
    uint32_t width;
    int large, hotbar_on;
    // 1 is the game-style hotbar, 0 the compact one. Having the hotbar on is not enough for 1: at
    // width 315 it is on, but the game style needs 316.
    int look;
    // fold is 1 when the hearts stand in one row and 0 when they take two. The margin is half the
    // width left over N, rounded down and at most 8: width 320 with N 316 gives 2, width 315 with
    // N 312 gives 1.
    kestrin_enhanced_bar_placement placement;  // t, h, one row, u, u, money x, items x, fits, hotbar x
  };
  const Case cases[] = {
      {480, 0, 1, 1, {80, 56, 1, 8, 8, 120, 392, 1, 236}},  // N 372: hearts at 8
      {480, 1, 1, 1, {72, 64, 1, 8, 8, 136, 400, 1, 244}},  // N 380
      {379, 1, 1, 1, {72, 64, 0, 8, 8, 72, 299, 1, 143}},   // one pixel short of one row: N 316
      {372, 0, 1, 1, {80, 56, 1, 0, 0, 112, 292, 1, 136}},  // exactly N
      {320, 1, 1, 1, {72, 64, 0, 2, 2, 66, 246, 1, 90}},    // N 316, u 2
      {320, 1, 0, 0, {72, 64, 1, 0, 0, 128, 248, 1, 152}},  // hotbar off: compact, one row at 320
      {316, 0, 1, 1, {80, 56, 0, 0, 0, 56, 236, 1, 80}},    // the narrowest game-style hotbar
      {315, 0, 1, 0, {80, 56, 1, 1, 1, 113, 234, 1, 138}},  // compact: one row needs 312
      {256, 0, 1, 0, {80, 56, 0, 0, 0, 56, 176, 1, 80}},    // compact, two rows, N 256
      {255, 0, 1, 0, {80, 56, 0, 8, 8, 64, 167, 0, 71}},    // no hotbar: N 160
      {160, 1, 1, 0, {72, 64, 0, 0, 0, 64, 88, 0, 0}},      // the game's width: no room left of the items
  };
  for (const Case &c : cases) {
    kestrin_enhanced_bar_placement p;
    EXPECT_EQ(kestrin_enhanced_hud_place(c.width, c.large, c.hotbar_on, &p), c.look) << c.width;
    const kestrin_enhanced_bar_placement &e = c.placement;
    EXPECT_EQ(p.left_width, e.left_width) << c.width;
    EXPECT_EQ(p.right_width, e.right_width) << c.width;
    EXPECT_EQ(p.fold, e.fold) << c.width;
    EXPECT_EQ(p.margin, e.margin) << c.width;
    EXPECT_EQ(p.right_x, e.right_x) << c.width;
    EXPECT_EQ(p.middle_x, e.middle_x) << c.width;
    EXPECT_EQ(p.left_x, e.left_x) << c.width;
    EXPECT_EQ(p.hotbar_fits, e.hotbar_fits) << c.width;
    EXPECT_EQ(p.hotbar_x, e.hotbar_x) << c.width;
  }
}

// Layouts 1 and 2 fix the variant whatever the hearts width, here -1 for unreadable. Layout 3 goes
// by the width: 56 is still small, 57 is large, and 0 counts as a readable, small width. An
// unreadable width under layout 3, or a layout outside 1 to 3, gives -1 even where the width is
// usable.
TEST(ViewHud, VariantByLayoutAndHeartsWidth) {
  struct Case {
    int layout;
    int32_t hearts;
    int large;
  };
  const Case cases[] = {{1, -1, 0}, {2, -1, 1},  {3, 56, 0},  {3, 57, 1}, {3, 64, 1},
                        {3, 0, 0},  {3, -1, -1}, {0, 64, -1}, {4, 64, -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_enhanced_hud_large_variant(c.layout, c.hearts), c.large) << c.layout << " " << c.hearts;
  }
}

TEST(ViewHud, LayoutAndVariantChosenWithTheirMemory) {
  enum Scene { shown, buffers_only, picture_only };  // what carries the layout: both, the buffers, the picture
  struct Case {
    const char *name;
    Scene scene;
    int layout;
    // In order: the layout in use, whether the variant is known, and the variant. A layout of 0
    // means none is in use.
    kestrin_enhanced_hud_memory memory;
    int32_t hearts;
    int result, large;
    kestrin_enhanced_hud_memory after;
  };
  const Case cases[] = {
      {"layout 1 shown", shown, 1, {0, 0, 0}, -1, 1, 0, {1, 1, 0}},
      {"layout 2 shown", shown, 2, {0, 0, 0}, -1, 1, 1, {2, 1, 1}},
      {"layout 3 with wide hearts", shown, 3, {0, 0, 0}, 64, 1, 1, {3, 1, 1}},
      {"layout 3 with narrow hearts", shown, 3, {0, 0, 0}, 56, 1, 0, {3, 1, 0}},
      {"layout 3 unreadable, never told", shown, 3, {0, 0, 0}, -1, 0, 0, {3, 0, 0}},
      {"layout 3 unreadable, told before", shown, 3, {3, 1, 1}, -1, 1, 1, {3, 1, 1}},
      {"a new layout replaces the one in use", shown, 1, {2, 1, 1}, -1, 1, 0, {1, 1, 0}},
      {"not on the picture, but in use and in the buffers", buffers_only, 2, {2, 1, 1}, -1, 1, 1, {2, 1, 1}},
      {"not on the picture, none in use", buffers_only, 2, {0, 0, 0}, -1, 0, 0, {0, 0, 0}},
      {"another in use, not on the picture either", buffers_only, 2, {1, 1, 0}, -1, 0, 0, {0, 1, 0}},
      {"the buffers redrawn, the picture still shows the one in use", picture_only, 1, {1, 1, 0}, -1, 1, 0, {1, 1, 0}},
      {"the buffers redrawn, none in use", picture_only, 1, {0, 0, 0}, -1, 0, 0, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    kestrin::test::BarScene bar(static_cast<uint32_t>(40 + c.layout));
    bar.sign(c.layout);
    // Goes in before render, so the picture shows the menu while the tile buffers still carry the
    // layout's signature.
    if (c.scene == buffers_only) bar.scene.lines({0x92 | 0x20 | 0x40, 0, 0, 0, 7});  // a menu over the screen
    bar.render();
    // Done after render: the picture keeps the bar, but one signature tile is gone from the
    // buffers. Layouts count from 1, the signature table from 0.
    if (c.scene == picture_only) bar.tiles[kestrin::test::bar_signatures[c.layout - 1][0][1]] = 0;
    // The call updates the memory in place, so each case works on its own copy.
    kestrin_enhanced_hud_memory memory = c.memory;
    int large = -1;
    EXPECT_EQ(kestrin_enhanced_hud_choose(&memory, &bar.source, kestrin::test::bar_colour, nullptr, bar.picture.data(),
                                          c.hearts, &large),
              c.result)
        << c.name;
    EXPECT_EQ(large, c.result == 1 ? c.large : -1) << c.name;  // untouched on failure
    // The memory is checked on failure too, because a failed choice may still change it. With
    // layout 1 in use and layout 2 only in the buffers, the layout drops to 0 while the variant
    // stays known. Layout 3 with a width never read is remembered as 3 with the variant unknown.
    EXPECT_EQ(memory.layout, c.after.layout) << c.name;
    EXPECT_EQ(memory.large_known, c.after.large_known) << c.name;
    EXPECT_EQ(memory.large, c.after.large) << c.name;
  }
}

TEST(ViewHud, PictureVariedInBarAndPlayfield) {
  struct Case {
    const char *name;
    // Indexes into the 160 by 144 picture. The bar is the first 16 rows, pixels 0 to 2559, and the
    // playfield runs from 2560 to 23039, so the "both" case changes the last pixel of each part.
    std::vector<uint32_t> changed;  // pixels given another colour
    int varied;
  };
  const Case cases[] = {
      {"one colour", {}, 0},
      {"bar only", {5}, 0},
      {"playfield only", {2560 + 7}, 0},
      {"both", {2559, 23039}, 1},
      {"the playfield's first pixel differs from the rest", {0 + 1, 2560}, 1},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> picture(160 * 144, 0xFF102030);
    for (uint32_t i : c.changed) picture[i] = 0xFFFFFFFF;
    EXPECT_EQ(kestrin_enhanced_bar_picture_varied(picture.data()), c.varied) << c.name;
  }
}

// The view over a fake game whose screen is a rendered bar scene: the bar's buffers in WRAM bank 4, the scene's
// VRAM and palettes in the core, its picture as the core's, the LCDC copy, hearts width and play bytes in WRAM 0.
struct BarView {
  // The two buffers lie 0x400 bytes apart in bank 4. The single bytes sit side by side in bank 0,
  // each at its own address, so a test can change one state without touching another.
  static constexpr uint16_t tiles_at = 0xD240, attributes_at = 0xD640, lcdc_at = 0xC060, hearts_at = 0xC061;
  static constexpr uint16_t play_at = 0xC062, fade_at = 0xC063, text_at = 0xC064;

  // The order matters: the signature must be in the buffers before render draws them, and the game
  // must hold the finished scene before the view starts on it. No address is given for the hearts
  // width, so layout 3 has no readable width until name_hearts is called.
  explicit BarView(int layout, uint32_t seed = 7) : bar(seed) {
    kestrin_guest_table_set &t = g.game.tables;
    t.bar_tiles = kestrin_guest_address(tiles_at, 4);
    t.bar_attributes = kestrin_guest_address(attributes_at, 4);
    t.lcdc_copy = kestrin_guest_address(lcdc_at, 0);
    t.play_state = kestrin_guest_address(play_at, 0);
    t.fade_variable = kestrin_guest_address(fade_at, 0);
    t.text_state = kestrin_guest_address(text_at, 0);
    *g.at(lcdc_at) = bar.source.lcdc;
    *g.at(play_at) = 1;
    bar.sign(layout);
    bar.render();
    show();
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  }
  // The destructor body runs before the members are destroyed, so the view stops while the fake
  // game it was started on still exists.
  ~BarView() { kestrin_enhanced_view_stop(view); }
  // The scene's buffers, VRAM, palettes and picture into the fake game.
  void show() {
    // These are copies: a later change to the bar scene reaches the game only through another
    // show, or through copying single buffers as the recognition test does to make the buffers and
    // the picture disagree.
    std::copy(bar.tiles.begin(), bar.tiles.end(), g.at(tiles_at, 4));
    std::copy(bar.attributes.begin(), bar.attributes.end(), g.at(attributes_at, 4));
    std::copy(bar.scene.vram.begin(), bar.scene.vram.end(), g.fake->vram);
    std::copy(bar.scene.bg_palettes.begin(), bar.scene.bg_palettes.end(), g.fake->bg_palette);
    std::copy(bar.picture.begin(), bar.picture.end(), g.core->pixels);
  }
  void name_hearts(uint8_t width) {
    g.game.tables.hearts_width = kestrin_guest_address(hearts_at, 0);
    *g.at(hearts_at) = width;
  }
  kestrin::test::FakeGuest g;
  kestrin::test::BarScene bar;
  kestrin_enhanced_view *view = nullptr;
};

TEST(ViewHudOnTheGame, RecognitionConfirmedOnTheRenderedPicture) {
  BarView v(2);
  ASSERT_NE(v.view, nullptr);
  kestrin_enhanced_bar_source record;
  EXPECT_EQ(ev_status_bar(v.view, &record), 1);
  EXPECT_EQ(ev_status_bar_shown(v.view), 1);
  EXPECT_EQ(v.view->bar.cached_layout, 2);
  EXPECT_EQ(kestrin_enhanced_bar_in_play(v.g.guest, v.g.core), 1);
  EXPECT_EQ(kestrin_enhanced_bar_drawn(v.g.guest, v.g.core), 1);

  struct Case {
    const char *name;
    uint16_t at;
    uint8_t value;
    int in_play;
  };
  const Case states[] = {{"a cutscene", BarView::play_at, 2, 0},
                         {"the game fading", BarView::fade_at, 1, 0},
                         {"a text shown", BarView::text_at, 5, 0},
                         {"a room loading", BarView::play_at, 0, 1}};
  // Each byte is put back after its case, so the states do not add up. The bar still counts as
  // drawn in each of them; only the in-play answer changes.
  for (const Case &c : states) {
    const uint8_t kept = *v.g.at(c.at);
    *v.g.at(c.at) = c.value;
    EXPECT_EQ(kestrin_enhanced_bar_in_play(v.g.guest, v.g.core), c.in_play) << c.name;
    EXPECT_EQ(kestrin_enhanced_bar_drawn(v.g.guest, v.g.core), 1) << c.name;
    *v.g.at(c.at) = kept;
  }

  // The buffers now carry layout 1 but the picture still shows layout 2's bar: not shown.
  v.bar.sign(1);
  // Only the buffers are copied, without render or show, so the game's picture keeps the old bar.
  // The failed confirmation also drops the cached layout from 2 to 0.
  std::copy(v.bar.tiles.begin(), v.bar.tiles.end(), v.g.at(BarView::tiles_at, 4));
  std::copy(v.bar.attributes.begin(), v.bar.attributes.end(), v.g.at(BarView::attributes_at, 4));
  EXPECT_EQ(ev_status_bar_shown(v.view), 0);
  EXPECT_EQ(v.view->bar.cached_layout, 0);
  EXPECT_EQ(kestrin_enhanced_bar_drawn(v.g.guest, v.g.core), 0);
  v.bar.render();
  v.show();
  EXPECT_EQ(ev_status_bar_shown(v.view), 1) << "layout 1 drawn";
  EXPECT_EQ(v.view->bar.cached_layout, 1);
  // A one-colour playfield is not play.
  std::fill(v.g.core->pixels + 2560, v.g.core->pixels + 160 * 144, 0xFF000000u);
  // The fill began at pixel 2560, below the bar's 16 rows, so the bar itself is intact and only
  // the check for a varied playfield fails.
  EXPECT_EQ(kestrin_enhanced_bar_drawn(v.g.guest, v.g.core), 0);
  EXPECT_EQ(ev_status_bar_shown(v.view), 1) << "a layout told once is trusted";

  // Without the LCDC copy no bar source can be read, and the answers that depend on it turn to 0
  // although the picture has not changed.
  v.g.game.tables.lcdc_copy = kestrin_guest_absent;
  EXPECT_EQ(ev_status_bar(v.view, &record), 0);
  EXPECT_EQ(record.lcdc, 0);
  EXPECT_EQ(ev_status_bar_shown(v.view), 0);
  EXPECT_EQ(kestrin_enhanced_bar_in_play(v.g.guest, v.g.core), 0);
}

TEST(ViewHudOnTheGame, UnreadableHeartsWidthNeverToldIsNotPlacedAndCounted) {
  BarView v(3);
  ASSERT_NE(v.view, nullptr);
  // The size is packed into one number, the height in the upper 32 bits and the width in the
  // lower.
  kestrin_enhanced_view_set_size(v.view, uint64_t{270} << 32 | 480);
  kestrin_enhanced_view_set_hud(v.view, 2);
  // The second argument says whether the frame is framed, the third whether the call is counted.
  EXPECT_EQ(ev_hud_place(v.view, 0, 1), nullptr);
  EXPECT_EQ(v.view->bar.placement_active, 0u);
  // Starting from 9 shows that the zeros below were really written.
  uint32_t placed = 9, not_placed = 9, one_row = 9;
  kestrin_enhanced_view_hud_wide_counts(v.view, &placed, &not_placed, &one_row);
  EXPECT_EQ(placed, 0u);
  EXPECT_EQ(not_placed, 1u);
  EXPECT_EQ(one_row, 0u);

  v.name_hearts(64);
  const kestrin_enhanced_bar_placement *p = ev_hud_place(v.view, 0, 1);
  ASSERT_NE(p, nullptr);
  // Width 64 is above 56, so the large variant applies with its 72 pixel items part: 480 - 72 - 8
  // = 400. The compact hotbar then starts at 304 and the game-style one, once switched on, at 244.
  EXPECT_EQ(p->left_x, 480u - 72 - 8) << "the large variant";
  EXPECT_EQ(p->hotbar_x, 480u - 72 - 8 - 96) << "the hotbar off: the compact placement";
  EXPECT_EQ(v.view->hotbar.look, 0u);
  v.view->hotbar.on = 1;
  p = ev_hud_place(v.view, 0, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->hotbar_x, 480u - 72 - 8 - 156);
  EXPECT_EQ(v.view->hotbar.look, 1u);

  v.g.game.tables.hearts_width = kestrin_guest_absent;
  // The width can no longer be read, but the variant learned from 64 is remembered, so the
  // placement still succeeds. The last argument is 0, so this call is left out of the counts.
  EXPECT_NE(ev_hud_place(v.view, 0, 0), nullptr) << "the variant told before";
  EXPECT_EQ(ev_hud_place(v.view, 1, 1), nullptr) << "framed";
  kestrin_enhanced_view_set_hud(v.view, 1);
  EXPECT_EQ(ev_hud_place(v.view, 0, 1), nullptr) << "full";
  EXPECT_EQ(v.view->bar.placement_active, 0u);
  kestrin_enhanced_view_hud_wide_counts(v.view, &placed, &not_placed, &one_row);
  // Only the two successful calls that asked for counting are in here. The framed call and the one
  // in the full mode asked too, but add to neither count. Both placements had their hearts in one
  // row, since 480 exceeds the 320 and 380 pixels those need.
  EXPECT_EQ(placed, 2u);
  EXPECT_EQ(not_placed, 1u);
  EXPECT_EQ(one_row, 2u);
}

TEST(ViewHudOnTheGame, SideFillsCountedOnlyWhenAsked) {
  BarView v(1);
  ASSERT_NE(v.view, nullptr);
  EXPECT_EQ(ev_hud_fill(v.view, 0, 1), nullptr) << "original";
  kestrin_enhanced_view_set_hud(v.view, 1);
  std::vector<uint32_t> expected(32);
  kestrin_enhanced_bar_source record;
  ASSERT_EQ(ev_status_bar(v.view, &record), 1);
  // The expected fills come from calling the fill function directly on the same source and
  // picture, so the view's answer is compared with the full array of 32.
  const uint32_t found = kestrin_enhanced_hud_fill(&record, core_colour, v.view, v.g.core->pixels, expected.data());
  ASSERT_GT(found, 0u);
  const uint32_t *fills = ev_hud_fill(v.view, 0, 1);
  ASSERT_NE(fills, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(fills, fills + 32), expected);
  EXPECT_EQ(ev_hud_fill(v.view, 1, 1), nullptr) << "framed";
  ev_hud_fill(v.view, 0, 0);
  uint32_t filled = 0, missing = 0;
  kestrin_enhanced_view_hud_counts(v.view, &filled, &missing);
  // filled goes up once per counted call, while missing adds the entries of that call for which no
  // colour was found. The framed call and the one passing 0 leave both alone; otherwise missing
  // would exceed 32 - found.
  EXPECT_EQ(filled, found ? 1u : 0u);
  EXPECT_EQ(missing, 32u - found);
}

TEST(ViewHudOnTheGame, PauseRedrawDrawsTheBarRowsAgain) {
  BarView v(1);
  ASSERT_NE(v.view, nullptr);
  kestrin_enhanced_view_set_size(v.view, uint64_t{270} << 32 | 480);
  uint32_t *surface = kestrin_enhanced_view_surface(v.view);
  // A marker colour over the whole surface makes an untouched pixel recognisable afterwards.
  std::fill(surface, surface + 480 * 270, 0xFF123456u);
  kestrin_enhanced_view_set_hud(v.view, 2);
  // Set by hand in place of composing a frame. With 0 the redraw must refuse and leave the surface
  // alone; with 1 it may draw.
  v.view->composed.last_world = 0;
  EXPECT_EQ(kestrin_enhanced_view_redraw_hud(v.view), 0) << "the last frame was framed";
  EXPECT_EQ(surface[0], 0xFF123456u);

  v.view->composed.last_world = 1;
  // Slots 1 and 3 stay zeroed, which is why slot 1 is later expected to be unassigned.
  kestrin_hotbar_description description{};
  description.slots[0] = {1, 0x28, 0xFF, "Z", 0, 0};
  description.slots[2] = {1, 0x05, 0xFF, "X", 1, 0};
  kestrin_enhanced_view_set_hotbar(v.view, &description);
  ASSERT_EQ(kestrin_enhanced_view_redraw_hud(v.view), 1);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_drawn(v.view), 1u);
  // The same rows as the compositor draws them with this frame's placement, the game-style hotbar at its x;
  // the band below untouched.
  kestrin_enhanced_composition composition{};
  composition.width = 480;
  composition.height = 270;
  composition.border = kestrin_enhanced_border;
  // Points at the view's own placement, which the redraw above has filled in, so this has to come
  // after it.
  composition.bar_placement = &v.view->bar.placement;
  composition.bar_fills = ev_hud_fill(v.view, 0, 0);
  std::vector<uint32_t> expected(480 * 270, 0xFF123456u);
  kestrin_enhanced_compose_hud(v.g.core->pixels, &composition, expected.data());
  ASSERT_EQ(v.view->bar.placement.hotbar_x, 236u);
  ASSERT_EQ(v.view->hotbar.look, 1u);
  kestrin_inventory_state snapshot;
  kestrin_guest_inventory_state(v.g.guest, &snapshot);
  kestrin_hotbar_slot slots[4];
  char texts[4][5] = {};
  for (uint32_t i = 0; i < 4; ++i) ev_hotbar_slot(v.view, i, snapshot, 1, slots[i], texts[i]);
  EXPECT_STREQ(slots[0].text, "28");
  EXPECT_EQ(slots[1].state, 1u) << "unassigned";
  const kestrin_hotbar_style style = ev_hotbar_style(v.view, v.g.core->pixels);
  // Drawn after compose_hud, so that the hotbar lies over the composed rows as it does on the
  // surface.
  kestrin_hotbar_draw_at(expected.data(), 480, 236, 1, slots, &style);
  EXPECT_EQ(std::vector<uint32_t>(surface, surface + 480 * 16),
            std::vector<uint32_t>(expected.begin(), expected.begin() + 480 * 16));
  // The first pixel of row 16, just below the bar, still has the marker colour.
  EXPECT_EQ(surface[480 * 16], 0xFF123456u);
  // The item boxes at the placement's items x, as the game's first 80 columns.
  ASSERT_EQ(v.view->bar.placement.left_x, 392u);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 80; ++x) ASSERT_EQ(surface[y * 480 + 392 + x], v.g.core->pixels[y * 160 + x]) << x;
  }
  uint32_t placed = 9, not_placed = 9;
  kestrin_enhanced_view_hud_wide_counts(v.view, &placed, &not_placed, nullptr);
  EXPECT_EQ(placed + not_placed, 0u) << "the redraw counts nothing";
}

}  // namespace
}  // namespace view_hud_test
