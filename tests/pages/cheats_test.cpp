/*
 * Exercises the Cheats page (state 5) and the About page (state 7) of the home from key actions,
 * clicks and hit tests to text layout and drawn pixels. page_home builds a fresh home for one
 * page, game and design; a test then changes its fields and calls the page's functions on it. A
 * layout is a snapshot in a struct the test owns, so tests lay out again after a change that moves
 * or hides something. list_boxes and hit_at translate layouts and hits into the types of the
 * shared invariant checks. The fonts have to be loaded before any of this, since positions and
 * wrapping depend on measured text.
 */
#include "pages/cheats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/home_nav.h"
#include "launcher/home_scene.h"
#include "launcher/update_check.h"
#include "pages/home.h"
#include "support/page_invariants.h"
#include "support/ui_canvas.h"

namespace cheats_test {
namespace {

// Every test measures text with the embedded fonts.
class FontsLoaded : public ::testing::Environment {
 public:
  // A fatal failure in a global environment's SetUp makes googletest skip the tests, so missing
  // fonts show up once here and not as wrong measurements everywhere.
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
};
// googletest takes ownership of the pointer, so nothing here deletes it. The namespace-scope
// initialiser registers the environment before the tests are run.
const ::testing::Environment *const fonts = ::testing::AddGlobalTestEnvironment(new FontsLoaded);

using kestrin::test::checked_box;
using kestrin::test::expected_hit;

// The home on the Cheats page (state 5) or About (7) of a game (0 Ages, 1 Seasons, 2..4 a fan game).
std::unique_ptr<kestrin_home> page_home(int32_t state, int32_t game, int design) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  home->design = design;
  // Hero 2 stands for every fan game, and fan_game says which one. The table starts at game 2, so
  // game 2 reads entry 0 and game 4 reads entry 2; a game number above 4 is not a valid argument.
  if (game >= 2) {
    home->hero = 2;
    home->fan_game = kestrin_home_fan_games[game - 2].hero;
  } else {
    home->hero = game;
  }
  home->state = state;
  // Key tests count their moves from the first row, so the focus starts there whatever the home's
  // defaults are. The About page uses the same focus_row field.
  home->focus_row = kestrin_cheats_row_no_damage;
  return home;
}

// The home itself carries the state and the design, so the answer is for the page it shows at the
// moment of the call.
expected_hit hit_at(const kestrin_home *home, float x, float y) {
  const kestrin_home_hit hit = kestrin_ui_home_hit(home, x, y);
  return {hit.kind, hit.position, hit.choice, hit.hero_kind};
}

// Chips lie inside their row and rows inside the panel, so the three kinds go in under different
// section numbers. Only the chips carry an expected hit: kind 4, the row as the position and the
// chip as the choice, so the second chip of row 2 expects {4, 2, 1, 0}.
std::vector<checked_box> list_boxes(const kestrin_ui_list_layout &layout, int rows) {
  std::vector<checked_box> boxes;
  for (int r = 0; r < rows; ++r) {
    boxes.push_back({"row " + std::to_string(r), 0, layout.rows[r], false, {}});
    for (int c = 0; c < 2; ++c)
      boxes.push_back({"chip " + std::to_string(r) + "." + std::to_string(c), 1, layout.chips[r][c].box, true,
                       {4, r, c, 0}});
  }
  // In 4:3 the panel has width 0, which means that it is not shown, so there is no box to check.
  if (layout.panel.width > 0.0f) boxes.push_back({"panel", 2, layout.panel, false, {}});
  return boxes;
}

// Joins the wrapped lines with single spaces, so a test compares the whole sentence wherever the
// wrap happens to fall. A row without an explanation gives an empty string.
std::string explanation(const kestrin_ui_list_layout &layout, int row) {
  std::string out;
  for (uint32_t i = 0; i < layout.explanations[row].count; ++i)
    out += (i > 0 ? " " : "") + std::string(layout.explanations[row].lines[i]);
  return out;
}

// In 16:9 the note about the mods is appended to the row's explanation, while in 4:3 it is a line
// of its own, so both layouts are checked for each game. A game without the note gets an empty
// string and not null, which EXPECT_STREQ would tell apart.
TEST(CheatsPageTest, RowTwoNamesTheModsChargeOnTheOraclesOnly) {
  for (int32_t game = 0; game < 5; ++game) {
    SCOPED_TRACE(game);
    auto home = page_home(5, game, 0);
    const bool fan = game >= 2;
    EXPECT_STREQ(kestrin_cheats_row_note(home.get(), kestrin_cheats_row_rupees), fan ? "" : "Mods still charge.");
    kestrin_ui_list_layout layout;
    kestrin_ui_layout_cheats(0, home.get(), &layout);
    EXPECT_EQ(explanation(layout, 2), fan ? "Buying costs nothing." : "Buying costs nothing. Mods still charge.");
    EXPECT_EQ(explanation(layout, 0), "Enemies, spikes and falls no longer cost hearts. Link is still knocked back.");
    EXPECT_EQ(explanation(layout, 1), "Seeds, bombs and Bombchus are not used up.");
    // The 4:3 notes under the rows: the focus row's text and note.
    home->focus_row = kestrin_cheats_row_rupees;
    // The design argument asks for 4:3 here; home->design is still 0.
    kestrin_ui_layout_cheats(1, home.get(), &layout);
    EXPECT_GT(layout.note.width, 0.0f);
    EXPECT_EQ(layout.second_note.width > 0.0f, !fan);
    EXPECT_EQ(layout.explanations[2].count, 0u);
  }
}

// Action 0 moves up, 1 moves down, 2, 3 and 4 toggle the focused row, and 5 goes back. Here the
// calls that change a cheat return 15, and those that only move or leave return 0.
TEST(CheatsPageTest, KeysWrapAndToggleTheCurrentGamesBits) {
  auto home = page_home(5, 1, 0);
  EXPECT_EQ(kestrin_cheats_act(home.get(), 0), 0);
  EXPECT_EQ(home->focus_row, kestrin_cheats_row_rupees);  // up from row 0
  EXPECT_EQ(kestrin_cheats_act(home.get(), 1), 0);
  EXPECT_EQ(home->focus_row, kestrin_cheats_row_no_damage);  // down from row 2
  home->focus_row = kestrin_cheats_row_rupees;
  EXPECT_EQ(kestrin_cheats_act(home.get(), 3), 15);
  // Each row owns one bit, 1 << row, so row 2 gives 4. Only the entry of the current game, 1, is
  // changed.
  EXPECT_EQ(home->games[1].cheats, 4);
  EXPECT_EQ(home->cheats_changed, 2);
  EXPECT_EQ(kestrin_cheats_on(home.get(), kestrin_cheats_row_rupees), 1);
  // Action 2 is not "off" and 3 is not "on": either one flips the bit, which takes the mask from 4
  // back to 0.
  EXPECT_EQ(kestrin_cheats_act(home.get(), 2), 15);
  EXPECT_EQ(home->games[1].cheats, 0);
  home->focus_row = 7;  // beyond the rows: row 0
  EXPECT_EQ(kestrin_cheats_act(home.get(), 4), 15);
  EXPECT_EQ(home->games[1].cheats, 1);
  EXPECT_EQ(kestrin_cheats_act(home.get(), 5), 0);
  EXPECT_EQ(home->state, 0);
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home.get(), items);
  // The focus is used as an index next, so it must lie within the n items that were filled in. The
  // entry is then recognised by its id, because its position depends on which items the home
  // lists.
  ASSERT_LT(home->menu_focus, n);
  EXPECT_EQ(items[home->menu_focus].id, 5);
  // Over a paused game back returns to the pause menu.
  kestrin_home_pause(home.get(), 0, 1, 0);
  home->state = 5;
  EXPECT_EQ(kestrin_cheats_act(home.get(), 5), 0);
  EXPECT_EQ(home->state, 6);
}

// A click names the state it wants, where a key flips the current one. Clicking the chip that is
// already selected therefore returns 0 and leaves the bits alone, though it still moves the focus
// to that row.
TEST(CheatsPageTest, ClicksSetTheChosenStateOnly) {
  auto home = page_home(5, 0, 0);
  EXPECT_EQ(kestrin_cheats_click(home.get(), kestrin_cheats_row_ammo, kestrin_cheats_chip_off), 0);  // already off
  EXPECT_EQ(home->focus_row, kestrin_cheats_row_ammo);
  EXPECT_EQ(kestrin_cheats_click(home.get(), kestrin_cheats_row_ammo, kestrin_cheats_chip_on), 15);
  EXPECT_EQ(home->games[0].cheats, 2);
  EXPECT_EQ(kestrin_cheats_click(home.get(), kestrin_cheats_row_ammo, kestrin_cheats_chip_on),
            0);  // the selected chip again
  EXPECT_EQ(home->games[0].cheats, 2);
  EXPECT_EQ(kestrin_cheats_click(home.get(), kestrin_cheats_row_rupees, -1),
            0);  // the row outside its chips: the focus only
  EXPECT_EQ(home->focus_row, kestrin_cheats_row_rupees);
  // Row 3 is one past the last row. A click there is dropped and the focus stays on row 2, unlike
  // a key press with a focus beyond the rows, which acts on row 0.
  EXPECT_EQ(kestrin_cheats_click(home.get(), 3, 1), 0);
  EXPECT_EQ(home->focus_row, kestrin_cheats_row_rupees);
}

TEST(CheatsPageTest, LockedCheatsChangeNothing) {
  auto home = page_home(5, 0, 0);
  home->cheats_locked = 1;
  // The mask 5 has rows 0 and 2 on and row 1 off, so the clicks on both chips of each row include
  // ones that would set a bit and ones that would clear a bit if the lock did not hold.
  home->games[0].cheats = 5;
  for (int32_t row = 0; row < kestrin_cheats_count; ++row) EXPECT_EQ(kestrin_cheats_row_live(home.get(), row), 0);
  const kestrin_home before = *home;
  // Only the toggling actions are tried; moving and going back are not what the lock is about.
  for (int32_t action : {2, 3, 4}) EXPECT_EQ(kestrin_cheats_act(home.get(), action), 0);
  for (int32_t row = 0; row < kestrin_cheats_count; ++row)
    for (int32_t choice = 0; choice < kestrin_list_chip_count; ++choice)
      EXPECT_EQ(kestrin_cheats_click(home.get(), row, choice), 0);
  // Clicks may move the focus even under the lock, so it is put back before the comparison.
  // Comparing the whole struct catches a change in any other field, including one added later.
  home->focus_row = before.focus_row;
  EXPECT_EQ(std::memcmp(&before, home.get(), sizeof before), 0);
}

// The brightest red byte of a scene box drawn on a 1920 x 1080 output (1 unit a pixel).
int brightest(ui_test::canvas &c, const kestrin_ui_box &box) {
  // The maximum picks the solid core of a letter's strokes, where a mean would be pulled down by
  // soft edges and background. An empty region gives 0.
  int most = 0;
  for (uint32_t p : c.region(static_cast<int>(box.x), static_cast<int>(box.y), static_cast<int>(box.width),
                             static_cast<int>(box.height)))
    most = std::max(most, static_cast<int>(p >> 16 & 0xFF));
  return most;
}

// Draws the page unlocked (index 0) and then locked (index 1) and samples the same places each
// time. Label 1 belongs to a row without the focus, so no highlight adds to its colour, while row
// 0 has the focus and shows the highlight.
TEST(CheatsPageTest, LockedRowsAreDrawnAtFortyPercentWithAFainterHighlight) {
  int labels[2] = {}, highlight[2] = {}, chips[2] = {};
  for (int locked = 0; locked < 2; ++locked) {
    auto home = page_home(5, 0, 0);
    home->cheats_locked = locked;
    // Row 0 is on and row 1 is off, so the chip sampled below, the first one of row 1, is a
    // selected chip in both passes.
    home->games[0].cheats = 1;
    ui_test::canvas c(1920, 1080);
    REQUIRE_CANVAS(c);
    c.begin();
    kestrin_ui_cheats_draw(c.draw, home.get(), kestrin_ui_rgb(0x6BCBF7));
    kestrin_ui_draw_end(c.draw);
    kestrin_ui_list_layout layout;
    kestrin_ui_layout_cheats(0, home.get(), &layout);
    labels[locked] = brightest(c, {layout.labels[1].x, layout.labels[1].y, layout.labels[1].width,
                                   layout.labels[1].height});
    // The focused row's box between its left edge and its explanation: highlight over the panel only.
    highlight[locked] = static_cast<int>(c.at(static_cast<int>(layout.rows[0].x) + 8,
                                              static_cast<int>(layout.rows[0].y + layout.rows[0].height / 2)) >>
                                             16 &
                                         0xFF);
    chips[locked] = brightest(c, layout.chips[1][0].box);
  }
  // 0xA19EAA's red at full opacity, then at 0.4 over the panel.
  EXPECT_NEAR(labels[0], 0xA1, 8);
  // 0.4 * 161 + 0.6 * 10 = 70.4, far enough from the unlocked 161 that the tolerance of 8 cannot
  // mix them up.
  EXPECT_NEAR(labels[1], 0.4 * 0xA1 + 0.6 * 0x0A, 8);
  EXPECT_LT(chips[1], chips[0]);
  // White at 0.055 and at 0.022 over the panel (about 0x0A).
  EXPECT_NEAR(highlight[0], 0x0A + 0.055 * (255 - 0x0A), 2);
  // 10 + 0.022 * 245 is about 15.4, against about 23.5 unlocked. With a tolerance of 2 the
  // accepted ranges, 14 to 17 and 22 to 25, do not overlap.
  EXPECT_NEAR(highlight[1], 0x0A + 0.022 * (255 - 0x0A), 2);
}

TEST(CheatsPageTest, LabelsHitNothingIn16By9AndTheRowIn4By3) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = page_home(5, 0, design);
    kestrin_ui_list_layout layout;
    kestrin_ui_layout_cheats(design, home.get(), &layout);
    const kestrin_ui_line &label = layout.labels[1];
    // Starts at a value the hit test does not give here, so the -1 below proves that choice is
    // written even when no row is hit.
    int32_t choice = 7;
    const int32_t row = kestrin_ui_cheats_hit(home.get(), label.x + label.width / 2, label.y + label.height / 2, &choice);
    EXPECT_EQ(row, design == 1 ? 1 : -1);
    EXPECT_EQ(choice, -1);
    if (design == 0) {
      // The label starts at 689 and the row's box only at 1069, so a click on the label misses in
      // 16:9. In 4:3 the box runs from 64 to 1376 and takes in the label.
      EXPECT_EQ(label.x, 689.0f);
      EXPECT_EQ(layout.rows[1].x, 1069.0f);
      EXPECT_EQ(layout.panel.x, 656.0f);
    } else {
      EXPECT_EQ(layout.rows[1].x, 64.0f);
      EXPECT_EQ(layout.rows[1].x + layout.rows[1].width, 1376.0f);
      EXPECT_EQ(layout.panel.width, 0.0f);
    }
    // Half-open boxes: the chip's right edge is outside it.
    const kestrin_ui_box &chip = layout.chips[0][1].box;
    // The left and top edges belong to the chip, so its exact corner is a hit.
    EXPECT_EQ(kestrin_ui_cheats_hit(home.get(), chip.x, chip.y, &choice), 0);
    EXPECT_EQ(choice, 1);
    kestrin_ui_cheats_hit(home.get(), chip.x + chip.width, chip.y, &choice);
    EXPECT_EQ(choice, -1);
  }
}

TEST(CheatsPageTest, TheSixteenNineRowsStackAndCentreTheirChips) {
  auto home = page_home(5, 0, 0);
  kestrin_ui_list_layout layout;
  kestrin_ui_layout_cheats(0, home.get(), &layout);
  EXPECT_EQ(layout.rows[0].y, 81.0f);
  EXPECT_EQ(layout.chips[0][1].box.x + layout.chips[0][1].box.width, 1811.0f);
  EXPECT_EQ(layout.chips[0][0].box.x + layout.chips[0][0].box.width + 8.0f, layout.chips[0][1].box.x);
  for (int r = 0; r < 3; ++r) {
    const kestrin_ui_box &row = layout.rows[r];
    const kestrin_ui_box &chip = layout.chips[r][0].box;
    EXPECT_FLOAT_EQ(chip.y + chip.height / 2, row.y + row.height / 2);
    EXPECT_EQ(layout.explanations[r].boxes[0].x, 1089.0f);
    // An explanation may run from 1089 to 24 units before the first chip. The extra 0.01 allows
    // for rounding in the measured width.
    EXPECT_LE(layout.explanations[r].width, chip.x - 24.0f - 1089.0f + 0.01f);
    if (r > 0) {
      EXPECT_GE(row.y, layout.rows[r - 1].y + layout.rows[r - 1].height + 14.0f);
    }
  }
  // A one-line explanation stands where the first of two lines would: at the row's top plus 14.
  EXPECT_EQ(layout.explanations[1].count, 1u);
  EXPECT_FLOAT_EQ(layout.explanations[1].boxes[0].y, layout.rows[1].y + 14.0f);
  EXPECT_FLOAT_EQ(layout.panel.y + layout.panel.height, layout.rows[2].y + layout.rows[2].height + 25.0f);
}

TEST(AboutPageTest, TheVersionLineNamesANewerVersionWhileTheCheckIsOn) {
  struct row {
    int32_t check;
    const char *newer;
    const char *line;
  };
  // The newer version is named only if the check is on and a name is known; the four cases are all
  // the combinations. \xC2\xB7 is the middle dot in UTF-8.
  const row cases[] = {{1, "", "v1.4.0"},
                       {1, "v1.5.0", "v1.4.0 \xC2\xB7 v1.5.0 available"},
                       {0, "v1.5.0", "v1.4.0"},
                       {0, "", "v1.4.0"}};
  for (const row &r : cases) {
    for (int design : {0, 1}) {
      auto home = page_home(7, 0, design);
      home->update_check = r.check;
      std::strcpy(home->newer_version, r.newer);
      char buffer[256];
      kestrin_ui_list_layout layout;
      kestrin_ui_layout_about(design, home.get(), "v1.4.0", buffer, sizeof buffer, &layout);
      EXPECT_STREQ(buffer, r.line);
      EXPECT_EQ(layout.message.count, 1u);
      EXPECT_STREQ(layout.message.lines[0], r.line);
    }
  }
}

TEST(AboutPageTest, MessagesWrapIn16By9Only) {
  auto home = page_home(7, 0, 0);
  // The run of wide letters makes the line longer than 520 units in both designs. A shorter text
  // would fit on one line anyway and could not show that 4:3 does not wrap.
  std::strcpy(home->newer_version, "v1.5.0-WWWWWWWWWWWWWWWWWWWWWWWW");
  char buffer[256];
  kestrin_ui_list_layout layout;
  kestrin_ui_layout_about(0, home.get(), "v1.4.0", buffer, sizeof buffer, &layout);
  ASSERT_GE(layout.message.count, 2u);
  EXPECT_LE(layout.message.count, 4u);
  for (uint32_t i = 0; i < layout.message.count; ++i) {
    EXPECT_EQ(layout.message.boxes[i].x, 96.0f);
    // Lines are 32 units apart, so the third line stands 64 below the first; the message's total
    // height is counted the same way.
    EXPECT_FLOAT_EQ(layout.message.boxes[i].y, layout.message.boxes[0].y + 32.0f * static_cast<float>(i));
  }
  EXPECT_LE(layout.message.boxes[0].width, 520.0f);
  EXPECT_FLOAT_EQ(layout.message.height, 32.0f * static_cast<float>(layout.message.count));
  kestrin_ui_layout_about(1, home.get(), "v1.4.0", buffer, sizeof buffer, &layout);
  EXPECT_EQ(layout.message.count, 1u);
  EXPECT_STREQ(layout.message.lines[0], buffer);
  EXPECT_GT(layout.message.boxes[0].width, 520.0f);
  EXPECT_EQ(layout.message.boxes[0].x, 64.0f);
}

// The tests' build has no release address: the About row says the check is not part of it.
TEST(AboutPageTest, ABuildWithoutAReleaseAddressSaysItHasNoUpdateCheck) {
  // With the check built in, the comparison below would look at the wrong case, so the test stops
  // here.
  ASSERT_EQ(kestrin_update_check_built(), 0);
  auto home = page_home(7, 0, 0);
  char buffer[256];
  kestrin_ui_list_layout layout;
  kestrin_ui_layout_about(0, home.get(), "v1.4.0", buffer, sizeof buffer, &layout);
  // This string hides the explanation() helper within the test, so the lines are joined by hand.
  std::string explanation;
  for (uint32_t i = 0; i < layout.explanations[0].count; ++i)
    explanation += std::string(i == 0 ? "" : " ") + layout.explanations[0].lines[i];
  EXPECT_EQ(explanation, kestrin_about_unbuilt_explanation);
}

TEST(AboutPageTest, TheSwitchAndBack) {
  auto home = page_home(7, 0, 0);
  EXPECT_EQ(kestrin_about_click(home.get(), kestrin_about_chip_on), 0);  // already on
  EXPECT_EQ(kestrin_about_click(home.get(), kestrin_about_chip_off), 15);
  EXPECT_EQ(home->update_check, 0);
  EXPECT_EQ(kestrin_about_click(home.get(), -1), 0);
  EXPECT_EQ(kestrin_about_act(home.get(), 3), 15);
  EXPECT_EQ(home->update_check, 1);
  // The page has a single row, so moving up wraps onto that same row.
  EXPECT_EQ(kestrin_about_act(home.get(), 0), 0);
  EXPECT_EQ(home->focus_row, kestrin_about_row_update_check);
  // Back has to land on the version's position both with and without a newer version to name.
  for (int newer = 0; newer < 2; ++newer) {
    home->state = 7;
    std::strcpy(home->newer_version, newer ? "v1.5.0" : "");
    EXPECT_EQ(kestrin_about_act(home.get(), 5), 0);
    EXPECT_EQ(home->state, 0);
    EXPECT_EQ(kestrin_home_version_focused(home.get()), 1);
    // Activating that position opens About again.
    EXPECT_EQ(kestrin_home_act(home.get(), 4), 0);
    EXPECT_EQ(home->state, 7);
  }
}

// Hover, click and key calls go to whichever page home->state names. A hit holds column, row and
// choice; these two pages have one column, 0. Hovering over a chip only moves the focus and leaves
// the bits as they are.
TEST(ListPagesTest, TheHomesPageTableAnswersForBoth) {
  auto home = page_home(5, 0, 0);
  const kestrin_home_page_hit chip{0, kestrin_cheats_row_ammo, kestrin_cheats_chip_on};
  EXPECT_EQ(kestrin_home_page_hover(home.get(), &chip), 0);
  EXPECT_EQ(home->focus_row, kestrin_cheats_row_ammo);
  EXPECT_EQ(kestrin_home_page_click(home.get(), &chip), 15);
  EXPECT_EQ(home->games[0].cheats, 2);
  EXPECT_EQ(kestrin_home_act(home.get(), 1), 0);
  EXPECT_EQ(home->focus_row, kestrin_cheats_row_rupees);
  EXPECT_EQ(kestrin_home_act(home.get(), 4), 15);
  // 2 | 4: the click set row 1's bit, then the key moved down and set row 2's.
  EXPECT_EQ(home->games[0].cheats, 6);
  home->state = 7;
  const kestrin_home_page_hit off{0, kestrin_about_row_update_check, kestrin_about_chip_off};
  EXPECT_EQ(kestrin_home_page_click(home.get(), &off), 15);
  EXPECT_EQ(home->update_check, 0);
  EXPECT_EQ(kestrin_home_act(home.get(), 2), 15);
  EXPECT_EQ(home->update_check, 1);
  EXPECT_EQ(kestrin_home_act(home.get(), 5), 0);
  EXPECT_EQ(home->state, 0);
}

// Twelve combinations: both designs, both pages, and Ages, Seasons and one fan game. The layout
// and the hit test must use the same design, which holds because page_home stores it in the home
// that hit_at asks.
TEST(ListPagesTest, InvariantsInBothDesigns) {
  for (int design : {0, 1}) {
    for (int32_t state : {5, 7}) {
      for (int32_t game : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(design) + " " + std::to_string(state) + " " + std::to_string(game));
        auto home = page_home(state, game, design);
        std::strcpy(home->newer_version, "v1.5.0");
        kestrin_ui_list_layout layout;
        char buffer[256];
        if (state == 5)
          kestrin_ui_layout_cheats(design, home.get(), &layout);
        else
          kestrin_ui_layout_about(design, home.get(), "v1.4.0", buffer, sizeof buffer, &layout);
        kestrin::test::check_page_invariants(design == 1 ? 1440.0f : 1920.0f, list_boxes(layout, state == 5 ? 3 : 1),
                                             [&](float x, float y) { return hit_at(home.get(), x, y); });
        // A row's box outside its chips gives the row without a choice.
        const kestrin_ui_box &row = layout.rows[0];
        EXPECT_EQ(hit_at(home.get(), row.x + 4, row.y + 4), (expected_hit{4, 0, -1, 0}));
      }
    }
  }
}

// Goes through the scene's own draw call and not a page's, so it shows that the scene picks the
// page from home->state. The scene has to be started on the home before it is drawn.
TEST(ListPagesTest, DrawnThroughTheHomeScene) {
  for (int32_t state : {5, 7}) {
    auto home = page_home(state, 0, 0);
    ui_test::canvas c(1920, 1080);
    REQUIRE_CANVAS(c);
    kestrin_home_scene scene;
    kestrin_ui_home_start(&scene, home.get());
    c.begin();
    kestrin_ui_home_draw(c.draw, &scene, home.get(), 0.0);
    kestrin_ui_draw_end(c.draw);
    kestrin_ui_list_layout layout;
    char buffer[256];
    if (state == 5)
      kestrin_ui_layout_cheats(0, home.get(), &layout);
    else
      kestrin_ui_layout_about(0, home.get(), "v1.4.0", buffer, sizeof buffer, &layout);
    // The first chip of the focused row is selected and focused: drawn in Ages' accent, blue over red.
    const kestrin_ui_box chip = layout.chips[0][0].box;
    // One matching pixel is enough, since the chip's text covers part of its fill. An accent like
    // 0x6BCBF7 passes with blue 0xF7 and red 0x6B; white fails on its red and the dark panel on
    // its blue.
    bool accent = false;
    for (uint32_t p : c.region(static_cast<int>(chip.x), static_cast<int>(chip.y), static_cast<int>(chip.width),
                               static_cast<int>(chip.height)))
      accent = accent || ((p & 0xFF) > 0xC0 && (p >> 16 & 0xFF) < 0x90);
    EXPECT_TRUE(accent);
  }
}

}  // namespace
}  // namespace cheats_test
