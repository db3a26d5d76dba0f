/*
 * Checks where the Controls page puts its parts, what a point on it hits and how strongly parts
 * are drawn, in 16:9 (design 0) and 4:3 (design 1). controls_home opens the page on a fresh home,
 * put writes the cursor and the capture straight into it, and layout_of returns a snapshot of the
 * boxes. Many tests compare snapshots taken before and after a change, or aim a hit at a point
 * taken from one. A box or line with a size of zero is a part that is not shown, and the checks
 * rely on that throughout. drawn_red renders the page for the opacity tests.
 */
#include "pages/controls_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pages/home.h"
#include "pages/home_layout.h"
#include "launcher/home_nav.h"
#include "launcher/home_scene.h"
#include "pages/controls.h"
#include "support/page_invariants.h"
#include "support/ui_canvas.h"

namespace controls_layout_test {
namespace {

using kestrin::test::checked_box;
using kestrin::test::expected_hit;

// Loads the fonts ahead of each test, because the layout measures text. The call is repeated for
// every test and must return 1 each time; a fatal failure here makes googletest skip the test's
// body.
class ControlsLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
};

using home_ptr = std::unique_ptr<kestrin_home>;

// The design is stored before the page is opened, so the open call already finds the final one.
home_ptr controls_home(int design) {
  home_ptr home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  home->design = design;
  kestrin_controls_open(home.get());
  return home;
}

// Bypasses the key handling, so a test reaches any cursor position or capture in one step. Leaving
// out the last argument also ends a capture that was running. The tab is not touched.
void put(kestrin_home *home, int32_t column, int32_t row, int32_t capture = 0) {
  home->controls.cursor_column = column;
  home->controls.cursor_row = row;
  home->controls.capture = capture;
}

// Takes the design from the home, so a test changes home->design and calls this again to see the
// other one. The struct is not initialised here: the layout function has to write every field a
// test reads, also for parts it hides.
kestrin_ui_controls_layout layout_of(const kestrin_home *home) {
  kestrin_ui_controls_layout o;
  kestrin_ui_layout_controls(home->design, home, &o);
  return o;
}

float centre_y(const kestrin_ui_box &b) { return b.y + b.height / 2.0f; }
float centre_y(const kestrin_ui_line &l) { return l.y + l.height / 2.0f; }

// What the home scene's hit test gives, as the invariants compare it: a Controls cell as kind 5 with its row as
// the position and its column as the hero kind.
expected_hit scene_hit(const kestrin_home *home, float x, float y) {
  const kestrin_home_hit hit = kestrin_ui_home_hit(home, x, y);
  if (hit.kind == 5) return {5, hit.row, hit.choice, hit.column};
  return {hit.kind, hit.position, hit.choice, hit.hero_kind};
}

// Lists what the page shows, each box with the hit it must give. The expected values are built
// from the page's row and column constants, so a box that moves needs no change here, while a new
// part has to be added to be checked.
std::vector<checked_box> controls_boxes(const kestrin_home *home) {
  const kestrin_ui_controls_layout o = layout_of(home);
  std::vector<checked_box> boxes;
  // Skips parts that are not shown, such as the tabs during a capture; a box without width has no
  // point to hit.
  const auto add = [&](const std::string &name, int section, const kestrin_ui_box &box, expected_hit hit) {
    if (box.width > 0.0f) boxes.push_back({name, section, box, true, hit});
  };
  for (int32_t i = 0; i < kestrin_controls_tab_count; ++i)
    add("tab " + std::to_string(i), 0, o.tabs[i], {5, kestrin_controls_row_tabs, i, kestrin_controls_tab_column(i)});
  for (int32_t c = 0; c < kestrin_controls_column_count; ++c)
    for (int32_t r = 0; r < kestrin_controls_button_count; ++r) {
      // A locked cell is drawn but cannot be chosen, so a point on it must give the same result as
      // empty space.
      const bool locked = kestrin_controls_cell_locked(c, r) != 0;
      add("cell " + std::to_string(c) + "," + std::to_string(r), 0, o.cells[c][r],
          locked ? expected_hit{0, 0, -1, 0} : expected_hit{5, r, -1, c});
    }
  // The menu pad cell is one box that belongs to a different column in each design, which the hit
  // has to report.
  add("menu pad", 0, o.menu_cell,
      {5, kestrin_controls_row_menu_pad, -1,
       home->design == 1 ? kestrin_controls_column_keys : kestrin_controls_column_hotkey_keys});
  for (int32_t i = 0; i < 2; ++i) {
    add("swim chip " + std::to_string(i), 0, o.swim_chips[i].box,
        {5, kestrin_controls_row_swimming, i, kestrin_controls_column_keys});
    add("hotkeys chip " + std::to_string(i), 0, o.hotkeys_chips[i].box,
        {5, kestrin_controls_row_item_hotkeys, i, kestrin_controls_column_hotkey_keys});
  }
  // Key boxes and the Back chip only tell the player about a key; pointing at them must give
  // nothing.
  for (int i = 0; i < kestrin_controls_shortcut_count; ++i)
    add("key " + std::to_string(i), 0, o.key_boxes[i], {0, 0, -1, 0});
  add("back chip", 0, o.back_chip, {0, 0, -1, 0});
  add("reset", 1, o.reset, {5, kestrin_controls_row_reset, -1, kestrin_controls_column_keys});
  // The swimming and hotkeys rows expect choice -1, the row without a chip. Their chips lie on top
  // of them and were added above under section 0, so the rows go under another section.
  add("swimming", 1, o.swim_row, {5, kestrin_controls_row_swimming, -1, kestrin_controls_column_keys});
  add("item hotkeys", 1, o.hotkeys_row,
      {5, kestrin_controls_row_item_hotkeys, -1, kestrin_controls_column_hotkey_keys});
  if (o.left_panel.width > 0.0f) boxes.push_back({"left panel", 2, o.left_panel, false, {}});
  if (o.right_panel.width > 0.0f) boxes.push_back({"right panel", 3, o.right_panel, false, {}});
  return boxes;
}

void check_invariants(const kestrin_home *home) {
  kestrin::test::check_page_invariants(home->design == 1 ? 1440.0f : 1920.0f, controls_boxes(home),
                                       [&](float x, float y) { return scene_hit(home, x, y); });
}

TEST_F(ControlsLayoutTest, ThePageInvariantsHoldInBothDesigns) {
  // Each situation is a cursor position, a capture flag, a tab and a kind of device. All eight run
  // in both designs on a fresh home, so nothing carries over from one to the next.
  struct situation {
    const char *name;
    int32_t column, row, capture, tab, device, mobile;
  };
  const situation situations[] = {
      {"first cell", 0, 0, 0, 0, 1, 0},   {"capture", 1, 5, 1, 0, 2, 0},   {"hotkeys", 2, 3, 0, 1, 1, 0},
      {"hotkey capture", 3, 2, 1, 1, 0, 0}, {"in game", 0, 9, 0, 2, 1, 0}, {"menu capture", 0, 10, 1, 2, 2, 1},
      {"tabs", 0, -2, 0, 2, 1, 1},        {"gamepad", 0, 10, 0, 2, 2, 0},
  };
  for (int design : {0, 1})
    for (const situation &s : situations) {
      SCOPED_TRACE(std::string(s.name) + (design ? " 4:3" : " 16:9"));
      home_ptr home = controls_home(design);
      // The table holds the 4:3 column. Row 10 is in column 0 there but in column 2 in 16:9, so
      // "gamepad" and "menu capture" have their column replaced for design 0.
      put(home.get(), design == 0 && s.row == 10 ? 2 : s.column, s.row, s.capture);
      home->controls.tab = s.tab;
      home->device = s.device;
      home->mobile = s.mobile;
      check_invariants(home.get());
    }
}

// A capture makes its row 2 units higher, 58 instead of 56. The cell beside it keeps 56 and moves
// down by 1 to stay centred, rows below move down by 2, and rows above do not move.
TEST_F(ControlsLayoutTest, TheCapturedRowGrowsTo58WithTheOtherCellCentred) {
  home_ptr home = controls_home(0);
  const kestrin_ui_controls_layout before = layout_of(home.get());
  put(home.get(), kestrin_controls_column_pads, 5, 1);
  const kestrin_ui_controls_layout during = layout_of(home.get());
  EXPECT_EQ(before.cells[kestrin_controls_column_pads][5].height, 56.0f);
  EXPECT_EQ(during.cells[kestrin_controls_column_pads][5].height, 58.0f);
  EXPECT_EQ(during.cells[kestrin_controls_column_keys][5].height, 56.0f);
  EXPECT_EQ(during.cells[kestrin_controls_column_keys][5].y, during.cells[kestrin_controls_column_pads][5].y + 1.0f);
  EXPECT_EQ(centre_y(during.button_names[5]), centre_y(during.cells[kestrin_controls_column_pads][5]));
  EXPECT_EQ(during.cells[kestrin_controls_column_keys][6].y,
            before.cells[kestrin_controls_column_keys][6].y + 2.0f);  // the rows below move down
  EXPECT_EQ(during.cells[kestrin_controls_column_keys][4].y, before.cells[kestrin_controls_column_keys][4].y);
  EXPECT_EQ(before.cells[kestrin_controls_column_pads][4].y - before.cells[kestrin_controls_column_pads][3].y,
            64.0f);  // 56 high, 8 apart
  // The hotkey grid's rows grow the same way.
  put(home.get(), kestrin_controls_column_hotkey_keys, 4, 1);
  // Moving the capture to the hotkey grid ends the one in the pads column, so the first snapshot,
  // taken without a capture, is still the right one to compare with.
  const kestrin_ui_controls_layout bind = layout_of(home.get());
  EXPECT_EQ(bind.cells[kestrin_controls_column_hotkey_keys][4].height, 58.0f);
  EXPECT_EQ(bind.cells[kestrin_controls_column_hotkey_keys][5].y,
            before.cells[kestrin_controls_column_hotkey_keys][5].y + 2.0f);
  EXPECT_EQ(before.cells[kestrin_controls_column_hotkey_keys][4].y -
                (before.cells[kestrin_controls_column_hotkey_keys][3].y + 56.0f),
            28.0f);  // Bind to B 28 below Slot 4
}

// The tabs and the prompt share one place beside the title: idle shows tabs of some width and a
// prompt of height 0, a capture the reverse. The prompt starts exactly where the first tab did.
TEST_F(ControlsLayoutTest, DuringACaptureThePromptTakesTheTabsPlace) {
  home_ptr home = controls_home(1);
  const kestrin_ui_controls_layout idle = layout_of(home.get());
  for (const kestrin_ui_box &tab : idle.tabs) EXPECT_GT(tab.width, 0.0f);
  EXPECT_EQ(idle.prompt.height, 0.0f);
  EXPECT_EQ(idle.tabs[kestrin_controls_tab_buttons].x, idle.title.x + idle.title.width + 40.0f);
  EXPECT_EQ(idle.tabs[kestrin_controls_tab_hotkeys].x,
            idle.tabs[kestrin_controls_tab_buttons].x + idle.tabs[kestrin_controls_tab_buttons].width + 8.0f);
  EXPECT_EQ(idle.tab_bars[0].y, 111.0f);
  put(home.get(), kestrin_controls_column_keys, 3, 1);
  const kestrin_ui_controls_layout waiting = layout_of(home.get());
  for (const kestrin_ui_box &tab : waiting.tabs) EXPECT_EQ(tab.width, 0.0f);
  EXPECT_GT(waiting.prompt.height, 0.0f);
  EXPECT_EQ(waiting.prompt.x, idle.tabs[kestrin_controls_tab_buttons].x);
  EXPECT_EQ(centre_y(waiting.prompt), 24.0f + 45.0f);
  // Where a tab was, nothing is hit.
  int32_t column = 7, row = 7, choice = 7;
  // Taken from the idle snapshot, since during the capture the tabs have no box to aim at.
  const kestrin_ui_box &tab = idle.tabs[kestrin_controls_tab_hotkeys];
  EXPECT_EQ(kestrin_ui_controls_hit(home.get(), tab.x + 5, tab.y + 5, &column, &row, &choice), 0);
  // A miss leaves column as the caller set it but still writes -1 to choice, so column means
  // something only after a return of 1.
  EXPECT_EQ(column, 7);
  EXPECT_EQ(choice, -1);
  // 16:9: the prompt on the title's baseline.
  home->design = 0;
  // The capture is still running, so this is the 16:9 prompt. It stands 32 units after the title,
  // where 4:3 leaves 40.
  const kestrin_ui_controls_layout wide = layout_of(home.get());
  EXPECT_EQ(wide.prompt.baseline, wide.title.baseline);
  EXPECT_EQ(wide.prompt.x, wide.title.x + wide.title.width + 32.0f);
}

TEST_F(ControlsLayoutTest, TheInGameTabOnAGamepadShowsOnlyTheMenuRow) {
  home_ptr home = controls_home(1);
  // Only the cursor's row is set to reach the in-game parts; controls.tab is left as the open call
  // made it.
  put(home.get(), kestrin_controls_column_keys, kestrin_controls_row_swimming);
  home->device = 2;
  const kestrin_ui_controls_layout pad = layout_of(home.get());
  for (const kestrin_ui_box &key : pad.key_boxes) EXPECT_EQ(key.width, 0.0f);
  for (const kestrin_ui_line &label : pad.labels) EXPECT_EQ(label.height, 0.0f);
  EXPECT_EQ(pad.menu_cell.x, 268.0f);
  EXPECT_EQ(pad.menu_cell.height, 90.0f);
  EXPECT_GE(pad.menu_cell.width, 180.0f);
  EXPECT_EQ(pad.menu_label.count, 1u);
  EXPECT_STREQ(pad.menu_label.lines[0], "Menu");
  // The cell is 90 high with a gap of 24 below it, so the row starts 114 below the cell's top when
  // no keys stand between them.
  EXPECT_EQ(pad.swim_row.y, pad.menu_cell.y + 90.0f + 24.0f);
  // With keys: Esc first, then every F key; F11 never on mobile.
  home->device = 1;
  const kestrin_ui_controls_layout keys = layout_of(home.get());
  for (const kestrin_ui_box &key : keys.key_boxes) EXPECT_GT(key.width, 0.0f);
  // The index in key_boxes is not the order on the page: Esc is entry 5, yet it stands above entry
  // 0.
  EXPECT_LT(keys.key_boxes[5].y, keys.key_boxes[0].y);
  EXPECT_LT(keys.key_boxes[3].y, keys.key_boxes[4].y);
  home->mobile = 1;
  // A mobile home hides all keys until one has been used. Without this the missing F11 would prove
  // nothing, as the others would be missing too.
  home->key_used = 1;
  const kestrin_ui_controls_layout mobile = layout_of(home.get());
  EXPECT_EQ(mobile.key_boxes[4].width, 0.0f);
  EXPECT_GT(mobile.key_boxes[3].width, 0.0f);
  EXPECT_STREQ(mobile.menu_label.lines[0], "Menu \xC2\xB7 also Back");
  // In 4:3 the label already names Back, so there is no separate chip.
  EXPECT_EQ(mobile.back_chip.width, 0.0f);
  home->design = 0;
  const kestrin_ui_controls_layout wide = layout_of(home.get());
  EXPECT_EQ(wide.key_boxes[4].width, 0.0f);
}

TEST_F(ControlsLayoutTest, TheMobileBackChipFollowsTheMenuPadCellIn16By9) {
  home_ptr home = controls_home(0);
  home->mobile = 1;
  const kestrin_ui_controls_layout o = layout_of(home.get());
  // Without a visible chip the positions below would compare leftovers of a hidden part, so the
  // test stops here.
  ASSERT_GT(o.back_chip.width, 0.0f);
  // The line reads cell, chip, label with 10 units between neighbours. If the chip were hidden,
  // the label would have to close up to the cell.
  EXPECT_EQ(o.back_chip.x, o.menu_cell.x + o.menu_cell.width + 10.0f);
  EXPECT_EQ(o.labels[5].x, o.back_chip.x + o.back_chip.width + 10.0f);
  EXPECT_EQ(o.menu_label.count, 0u);
  EXPECT_EQ(o.key_boxes[5].width, 0.0f);  // a mobile platform without a key used shows no keys
  EXPECT_EQ(o.menu_cell.height, 34.0f);
  EXPECT_EQ(centre_y(o.back_chip), centre_y(o.menu_cell));
}

TEST_F(ControlsLayoutTest, AFanGameRefusingItemHotkeys) {
  for (int design : {0, 1}) {
    home_ptr home = controls_home(design);
    home->hero = 2;
    home->fan_game = 3;  // Gifts of Kinomi
    // The index into games is one less than fan_game: 3 goes with games[2], and 5 with games[4] in
    // the tests below. A value of 8 refuses item hotkeys, and 4 refuses swim hold.
    home->games[2].refusals = 8;
    put(home.get(), kestrin_controls_column_hotkey_keys, 0);
    const kestrin_ui_controls_layout o = layout_of(home.get());
    EXPECT_STREQ(o.fan_refusal_text, "Fan games refuse item hotkeys: they stay off for Gifts of Kinomi.");
    EXPECT_GT(o.fan_refusal.height, 0.0f);
    EXPECT_EQ(o.fan_refusal.y, o.hotkeys_savestate.y + o.hotkeys_savestate.height + 2.0f);
    // The refusal takes the place of the other two lines, so the player reads one reason and not
    // several.
    EXPECT_EQ(o.off_line.height, 0.0f);
    EXPECT_EQ(o.hotkeys_note.height, 0.0f);
    EXPECT_EQ(kestrin_controls_hotkeys_on(home.get()), 0);  // Off stays selected
    EXPECT_STREQ(kestrin_controls_item_heading(home.get()), "In Gifts of Kinomi");
    // Paused over it: the note instead of the refusal.
    home->paused = 1;
    const kestrin_ui_controls_layout paused = layout_of(home.get());
    EXPECT_EQ(paused.fan_refusal.height, 0.0f);
    // Building a std::string makes this a comparison of text and not of addresses.
    EXPECT_EQ(paused.hotkeys_note_text, std::string("Ages and Seasons only for now."));
  }
}

TEST_F(ControlsLayoutTest, SwimHoldRefusedInAPauseTightensTheSection) {
  home_ptr home = controls_home(0);
  const kestrin_ui_controls_layout open = layout_of(home.get());
  // Open, the row starts 22 below Reset and its chips 12 further down; refused in a pause, the
  // distances are 10 and 4. The chips thus begin 20 units higher, which makes room for the note
  // under them.
  EXPECT_EQ(open.swim_row.y, open.reset.y + open.reset.height + 8.0f + 14.0f);
  EXPECT_EQ(open.swim_chips[0].box.y, open.swim_row.y + 12.0f);
  EXPECT_EQ(open.swim_note.height, 0.0f);
  kestrin_home_pause(home.get(), 4, 1, 0);  // Temple of Seasons
  home->games[4].refusals = 4;
  home->design = 0;
  // The page is opened again after the pause call, so that it stands over the paused game.
  kestrin_controls_open(home.get());
  const kestrin_ui_controls_layout paused = layout_of(home.get());
  EXPECT_EQ(paused.swim_row.y, paused.reset.y + paused.reset.height + 8.0f + 2.0f);
  EXPECT_EQ(paused.swim_chips[0].box.y, paused.swim_row.y + 4.0f);
  EXPECT_EQ(paused.swim_note_text, std::string("Ages and Seasons only for now."));
  EXPECT_EQ(paused.swim_row.y + paused.swim_row.height, paused.swim_note.y + paused.swim_note.height + 4.0f);
  // Both reasons hold now, the game's refusal and the lock. The lock's text wins.
  home->swim_hold_locked = 1;
  EXPECT_EQ(layout_of(home.get()).swim_note_text, std::string("Needs an original ROM."));
  // 4:3: the fan-game line on the home, the note in a pause.
  home_ptr narrow = controls_home(1);
  narrow->hero = 2;
  narrow->fan_game = 5;
  narrow->games[4].refusals = 4;
  put(narrow.get(), kestrin_controls_column_keys, kestrin_controls_row_swimming);
  const kestrin_ui_controls_layout fan = layout_of(narrow.get());
  EXPECT_GT(fan.swim_fan.height, 0.0f);
  EXPECT_EQ(fan.swim_note.height, 0.0f);
}

// Rebuilds the footer's groups from the layout and replays the wrapping rule on them, so the test
// does not fix which group starts the second line. A group may end at 968 + 824 = 1792 at most.
TEST_F(ControlsLayoutTest, TheFooterWrapsPast824Units) {
  home_ptr home = controls_home(0);
  const kestrin_ui_controls_layout o = layout_of(home.get());
  // The groups in order, with their left edges and widths.
  struct group {
    float x, right, middle;
  };
  std::vector<group> groups;
  groups.push_back({o.shortcuts_heading.x, o.shortcuts_heading.x + o.shortcuts_heading.width,
                    centre_y(o.shortcuts_heading)});
  // In this group the menu pad cell stands between the Esc key and the label, so the group runs
  // from the key to the label's end and takes its centre from the cell.
  groups.push_back({o.key_boxes[5].x, o.labels[5].x + o.labels[5].width, centre_y(o.menu_cell)});
  for (int i = 0; i < 5; ++i)
    groups.push_back({o.key_boxes[i].x, o.labels[i].x + o.labels[i].width, centre_y(o.key_boxes[i])});
  EXPECT_EQ(groups[0].x, 968.0f);
  int lines = 1;
  for (size_t i = 1; i < groups.size(); ++i) {
    // The footer's left edge is 968, so a group standing there has begun a new line. Otherwise it
    // must follow its neighbour by 28 units at the same height.
    if (groups[i].x == 968.0f) {
      ++lines;
      // It went to a new line because it would have passed 824 units.
      EXPECT_GT(groups[i - 1].right + 28.0f + (groups[i].right - groups[i].x) - 968.0f, 824.0f);
      EXPECT_GT(groups[i].middle, groups[i - 1].middle);
    } else {
      EXPECT_EQ(groups[i].x, groups[i - 1].right + 28.0f);
      EXPECT_EQ(groups[i].middle, groups[i - 1].middle);
      EXPECT_LE(groups[i].right - 968.0f, 824.0f);
    }
  }
  // Exactly two lines also means that both branches above have run, so neither rule goes
  // unchecked.
  EXPECT_EQ(lines, 2);
  // The panel holds the footer, 25 below it where that leaves 12 above the hints' row, else 12 above that row.
  const float footer_bottom = o.labels[4].y + o.labels[4].height;
  EXPECT_FLOAT_EQ(o.right_panel.y + o.right_panel.height,
                  std::min(footer_bottom + 25.0f, kestrin_ui_hints_top(0) - 12.0f));
  EXPECT_GT(o.right_panel.y + o.right_panel.height, footer_bottom);
}

TEST_F(ControlsLayoutTest, HitOrderAndTheGridWithItemHotkeysOff) {
  home_ptr home = controls_home(0);
  // The whole test depends on item hotkeys being off: the grid is then drawn faded, yet its cells
  // must still answer to the pointer.
  ASSERT_EQ(kestrin_controls_hotkeys_on(home.get()), 0);
  const kestrin_ui_controls_layout o = layout_of(home.get());
  int32_t column = 0, row = 0, choice = 0;
  const kestrin_ui_box &slot = o.cells[kestrin_controls_column_hotkey_pads][1];
  ASSERT_EQ(kestrin_ui_controls_hit(home.get(), slot.x + 3, slot.y + 3, &column, &row, &choice), 1);
  EXPECT_EQ(column, kestrin_controls_column_hotkey_pads);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(choice, -1);
  // A chip before its row, and the row outside its chips.
  const kestrin_ui_box &hold = o.swim_chips[1].box;
  ASSERT_EQ(kestrin_ui_controls_hit(home.get(), hold.x + 2, hold.y + 2, &column, &row, &choice), 1);
  EXPECT_EQ(row, kestrin_controls_row_swimming);
  EXPECT_EQ(choice, 1);
  // The chips start 12 units below the row's top, so a point 2 below it is on the row but above
  // them and gives no choice.
  ASSERT_EQ(kestrin_ui_controls_hit(home.get(), o.swim_row.x + 2, o.swim_row.y + 2, &column, &row, &choice), 1);
  EXPECT_EQ(choice, -1);
  const kestrin_ui_box &on = o.hotkeys_chips[1].box;
  ASSERT_EQ(kestrin_ui_controls_hit(home.get(), on.x + 2, on.y + 2, &column, &row, &choice), 1);
  EXPECT_EQ(column, kestrin_controls_column_hotkey_keys);
  EXPECT_EQ(row, kestrin_controls_row_item_hotkeys);
  EXPECT_EQ(choice, 1);
  // Locked cells, key boxes and labels are not hit; boxes are half-open.
  const kestrin_ui_box &locked = o.cells[kestrin_controls_column_pads][2];
  EXPECT_EQ(kestrin_ui_controls_hit(home.get(), locked.x + 3, locked.y + 3, &column, &row, &choice), 0);
  const kestrin_ui_box &f2 = o.key_boxes[0];
  EXPECT_EQ(kestrin_ui_controls_hit(home.get(), f2.x + 2, f2.y + 2, &column, &row, &choice), 0);
  const kestrin_ui_box &first = o.cells[kestrin_controls_column_keys][0];
  // The right edge itself is already outside the cell, and nothing else lies directly beside it.
  EXPECT_EQ(kestrin_ui_controls_hit(home.get(), first.x + first.width, first.y + 3, &column, &row, &choice), 0);
  // The menu pad cell: column 2 in 16:9, 0 in 4:3.
  ASSERT_EQ(kestrin_ui_controls_hit(home.get(), o.menu_cell.x + 2, o.menu_cell.y + 2, &column, &row, &choice), 1);
  EXPECT_EQ(column, kestrin_controls_column_hotkey_keys);
  EXPECT_EQ(row, kestrin_controls_row_menu_pad);
  // A click on a cell of the half-faded grid starts its capture.
  kestrin_home_page_hit hit{kestrin_controls_column_hotkey_pads, 1, -1};
  // Starting a capture returns 0, even though it changes the page's state and moves the cursor to
  // the clicked cell.
  EXPECT_EQ(kestrin_home_page_click(home.get(), &hit), 0);
  EXPECT_EQ(home->controls.capture, 1);
  EXPECT_EQ(home->controls.cursor_column, kestrin_controls_column_hotkey_pads);
}

// The mean red byte of a box's pixels.
double mean_red(ui_test::canvas &c, const kestrin_ui_box &b) {
  const std::vector<uint32_t> px =
      c.region(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.width), static_cast<int>(b.height));
  double sum = 0.0;
  for (uint32_t p : px) sum += static_cast<double>(p >> 16 & 0xFF);
  // A region without pixels gives 0 and avoids a division by zero.
  return px.empty() ? 0.0 : sum / static_cast<double>(px.size());
}

kestrin_ui_box box_of(const kestrin_ui_line &l) { return {l.x, l.y, l.width, l.height}; }

// Draws the page once on a new canvas with one pixel per layout unit and averages the red in one
// box. The design must be set on the draw list before the frame begins. A canvas that cannot be
// made gives -1, which no real average can be.
double drawn_red(const kestrin_home *home, const kestrin_ui_box &where) {
  ui_test::canvas c(home->design == 1 ? 1440 : 1920, 1080);
  if (!c.ok()) return -1.0;
  kestrin_ui_draw_layout(c.draw, home->design);
  c.begin();
  kestrin_ui_controls_draw(c.draw, home, kestrin_ui_rgb(0x6BCBF7));
  kestrin_ui_draw_end(c.draw);
  return mean_red(c, where);
}

TEST_F(ControlsLayoutTest, FadedPartsAreDrawnAtTheirOpacity) {
  // The hotkey grid at half opacity while item hotkeys are off.
  home_ptr home = controls_home(0);
  // Found once and used for both drawings, because turning item hotkeys on changes the opacity and
  // not the place of the name.
  const kestrin_ui_box slot_name = box_of(layout_of(home.get()).hotkey_names[0]);
  const double off = drawn_red(home.get(), slot_name);
  home->games[0].item_hotkeys = 1;
  const double on = drawn_red(home.get(), slot_name);
  ASSERT_GT(off, 0.0);
  // 12 is taken off both means for the ground behind the text. Half opacity should halve the rest,
  // a ratio of 2, and 1.6 leaves room for blending: with 20 when off, the mean when on must be
  // above 12 + 1.6 * 8 = 24.8.
  EXPECT_GT(on - 12.0, 1.6 * (off - 12.0));
  // The Swimming row at 0.4 over a game refusing swim hold.
  home_ptr swim = controls_home(0);
  const double open = drawn_red(swim.get(), box_of(layout_of(swim.get()).swim_label));
  swim->paused = 1;
  swim->hero = 2;
  swim->fan_game = 5;
  swim->games[4].refusals = 4;
  // Laid out again, since a refusal in a pause tightens the section and moves the label. Measuring
  // the old box would miss the text.
  const double refused = drawn_red(swim.get(), box_of(layout_of(swim.get()).swim_label));
  // An opacity of 0.4 should give a ratio of 2.5, and the check asks for more than 2: with 20 when
  // refused, the open row must be above 28.
  EXPECT_GT(open - 12.0, 2.0 * (refused - 12.0));
}

// Both tables use the same indices, and a null entry is a style which that design does not have,
// so code reading the tables must expect null. The checks compare addresses: an entry has to be
// the shared style itself and not a copy with equal values.
TEST_F(ControlsLayoutTest, TheStylesOfBothDesigns) {
  const kestrin_ui_style *const *wide = kestrin_ui_controls_styles(0);
  const kestrin_ui_style *const *narrow = kestrin_ui_controls_styles(1);
  EXPECT_EQ(wide[0]->size, 80.0f);
  EXPECT_EQ(wide[17], nullptr);
  EXPECT_EQ(narrow[9], nullptr);
  EXPECT_EQ(narrow[17], &kestrin_ui_tab_4_3);
  EXPECT_EQ(narrow[3], &kestrin_ui_row_title_4_3);
  EXPECT_EQ(narrow[13], narrow[3]);
  EXPECT_EQ(narrow[12], &kestrin_ui_row_button_4_3);
  EXPECT_EQ(narrow[1], narrow[2]);
  // An unknown design number falls back to the 16:9 table and does not read out of range.
  EXPECT_EQ(kestrin_ui_controls_styles(7), wide);
  home_ptr home = controls_home(0);
  // A slot without a stored name reads "Empty"; once the page has a name for it, that name is
  // returned unchanged.
  EXPECT_STREQ(kestrin_ui_controls_item_text(home.get(), 0), "Empty");
  std::strcpy(home->controls.item_names[0][0], "Seed Satchel");
  EXPECT_STREQ(kestrin_ui_controls_item_text(home.get(), 0), "Seed Satchel");
}

}  // namespace
}  // namespace controls_layout_test
