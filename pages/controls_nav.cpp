/*
 * Moves the cursor of the Controls page over constant tables of cells, one table for 16:9 and one
 * for each 4:3 tab. A move picks the table from the cursor's row, column and tab, then settles the
 * column and tab to the row, searches the table for the nearest cell in the wanted direction, and
 * stores that cell with the one column its row is addressed by. The only state is the cursor and
 * tab in the home's controls block.
 */
#include "pages/controls_nav.h"

#include <cstdlib>
#include <span>

#include "pages/controls.h"

namespace {

// A place the cursor can be sent to. A wide row appears once for each column it spans, so an up or
// down search, which compares columns exactly, finds it from either one.
struct cell {
  int32_t column, row;
};

// The candidate cells of each list, in order; ties go to the earlier one.
constexpr cell wide_list[] = {
    {kestrin_controls_column_keys, 0},
    {kestrin_controls_column_keys, 1},
    {kestrin_controls_column_keys, 2},
    {kestrin_controls_column_keys, 3},
    {kestrin_controls_column_keys, 4},
    {kestrin_controls_column_keys, 5},
    {kestrin_controls_column_keys, 6},
    {kestrin_controls_column_keys, 7},
    {kestrin_controls_column_pads, 4},
    {kestrin_controls_column_pads, 5},
    {kestrin_controls_column_pads, 6},
    {kestrin_controls_column_pads, 7},
    {kestrin_controls_column_keys, kestrin_controls_row_reset},
    {kestrin_controls_column_pads, kestrin_controls_row_reset},
    {kestrin_controls_column_keys, kestrin_controls_row_swimming},
    {kestrin_controls_column_pads, kestrin_controls_row_swimming},
    {kestrin_controls_column_hotkey_keys, 0},
    {kestrin_controls_column_hotkey_keys, 1},
    {kestrin_controls_column_hotkey_keys, 2},
    {kestrin_controls_column_hotkey_keys, 3},
    {kestrin_controls_column_hotkey_keys, 4},
    {kestrin_controls_column_hotkey_keys, 5},
    {kestrin_controls_column_hotkey_pads, 0},
    {kestrin_controls_column_hotkey_pads, 1},
    {kestrin_controls_column_hotkey_pads, 2},
    {kestrin_controls_column_hotkey_pads, 3},
    {kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys},
    {kestrin_controls_column_hotkey_pads, kestrin_controls_row_item_hotkeys},
    {kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad},
    {kestrin_controls_column_hotkey_pads, kestrin_controls_row_menu_pad},
};
// The pads column has no cells for rows 0 to 3, so a sideways move from one of those rows lands on
// the nearest row that is listed, row 4 being nearer than 5, 6 or 7.
constexpr cell buttons_list[] = {
    {kestrin_controls_column_keys, kestrin_controls_row_tabs},
    {kestrin_controls_column_pads, kestrin_controls_row_tabs},
    {kestrin_controls_column_keys, 0},
    {kestrin_controls_column_keys, 1},
    {kestrin_controls_column_keys, 2},
    {kestrin_controls_column_keys, 3},
    {kestrin_controls_column_keys, 4},
    {kestrin_controls_column_keys, 5},
    {kestrin_controls_column_keys, 6},
    {kestrin_controls_column_keys, 7},
    {kestrin_controls_column_pads, 4},
    {kestrin_controls_column_pads, 5},
    {kestrin_controls_column_pads, 6},
    {kestrin_controls_column_pads, 7},
    {kestrin_controls_column_keys, kestrin_controls_row_reset},
    {kestrin_controls_column_pads, kestrin_controls_row_reset},
};
// Hotkey rows 4 and 5 are listed for the keyboard column alone; the pads column ends at row 3.
constexpr cell hotkeys_list[] = {
    {kestrin_controls_column_hotkey_keys, kestrin_controls_row_tabs},
    {kestrin_controls_column_hotkey_pads, kestrin_controls_row_tabs},
    {kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys},
    {kestrin_controls_column_hotkey_pads, kestrin_controls_row_item_hotkeys},
    {kestrin_controls_column_hotkey_keys, 0},
    {kestrin_controls_column_hotkey_keys, 1},
    {kestrin_controls_column_hotkey_keys, 2},
    {kestrin_controls_column_hotkey_keys, 3},
    {kestrin_controls_column_hotkey_keys, 4},
    {kestrin_controls_column_hotkey_keys, 5},
    {kestrin_controls_column_hotkey_pads, 0},
    {kestrin_controls_column_hotkey_pads, 1},
    {kestrin_controls_column_hotkey_pads, 2},
    {kestrin_controls_column_hotkey_pads, 3},
};
// This tab has a single column, so left and right find no candidate and leave the cursor where it
// is.
constexpr cell in_game_list[] = {{kestrin_controls_column_keys, kestrin_controls_row_tabs},
                                 {kestrin_controls_column_keys, kestrin_controls_row_menu_pad},
                                 {kestrin_controls_column_keys, kestrin_controls_row_swimming}};

// The returned span points into the constant tables above, so cells found in it stay valid after
// the call.
std::span<const cell> list_of(const kestrin_controls &c, bool wide) {
  if (wide) return wide_list;
  // On the tab row the column follows the tab, so the tab itself decides which table applies.
  if (c.cursor_row == kestrin_controls_row_tabs)
    return c.tab == kestrin_controls_tab_hotkeys   ? std::span<const cell>(hotkeys_list)
           : c.tab == kestrin_controls_tab_in_game ? std::span<const cell>(in_game_list)
                                                   : std::span<const cell>(buttons_list);
  // In 4:3 these two rows sit in the keys column, so testing the column first would wrongly pick
  // the Buttons table.
  if (c.cursor_row == kestrin_controls_row_swimming || c.cursor_row == kestrin_controls_row_menu_pad)
    return in_game_list;
  return kestrin_controls_hotkey_column(c.cursor_column) ? std::span<const cell>(hotkeys_list)
                                                         : std::span<const cell>(buttons_list);
}

// Settles the cursor's column and the tab to its row; gives the column and the row to search from.
cell settle(kestrin_controls &c, bool wide) {
  const int32_t row = c.cursor_row;
  if (row == kestrin_controls_row_reset || (row == kestrin_controls_row_swimming && wide)) {
    c.cursor_column = kestrin_controls_column_keys;
    // The tab is kept up to date in 16:9 too, where list_of does not read it, so a change of
    // design finds the tab that holds the cursor's row.
    c.tab = row == kestrin_controls_row_reset ? kestrin_controls_tab_buttons : kestrin_controls_tab_in_game;
    return {kestrin_controls_column_keys, row};
  }
  if (row == kestrin_controls_row_swimming || row == kestrin_controls_row_menu_pad) {
    c.cursor_column = wide ? kestrin_controls_column_hotkey_keys : kestrin_controls_column_keys;
    c.tab = kestrin_controls_tab_in_game;
    // The starting row must agree with value_of: the menu pad starts from the last game button's
    // row in 16:9 and from row 0 in 4:3.
    return {c.cursor_column, wide                                   ? kestrin_controls_button_count - 1
                             : row == kestrin_controls_row_swimming ? kestrin_controls_row_swimming
                                                                    : 0};
  }
  if (row == kestrin_controls_row_item_hotkeys) {
    c.cursor_column = kestrin_controls_column_hotkey_keys;
    c.tab = kestrin_controls_tab_hotkeys;
    return {kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys};
  }
  if (row == kestrin_controls_row_tabs) {
    c.cursor_column = kestrin_controls_tab_column(c.tab);
    return {c.cursor_column, kestrin_controls_row_tabs};
  }
  c.tab = kestrin_controls_hotkey_column(c.cursor_column) ? kestrin_controls_tab_hotkeys : kestrin_controls_tab_buttons;
  return {c.cursor_column, row};
}

// The row a candidate is compared by: the menu pad counts as the last game button's row in 16:9 and the first in
// 4:3.
int32_t value_of(const cell &candidate, bool wide) {
  if (candidate.row == kestrin_controls_row_menu_pad) return wide ? kestrin_controls_button_count - 1 : 0;
  return candidate.row;
}

// Returns the nearest cell in the direction, or null when there is none. Up and down stay in the
// column; left and right look one column number away, so neighbouring columns must have
// consecutive numbers.
const cell *search(std::span<const cell> list, cell from, int32_t direction, bool wide) {
  const cell *best = nullptr;
  int32_t best_distance = 0;
  const bool vertical = direction == kestrin_home_action_up || direction == kestrin_home_action_down;
  const int32_t step = direction == kestrin_home_action_up || direction == kestrin_home_action_left ? -1 : 1;
  const int32_t column = vertical ? from.column : from.column + step;
  for (const cell &candidate : list) {
    if (candidate.column != column) continue;
    const int32_t v = value_of(candidate, wide);
    // Vertical distance is signed by the direction: going up from row 5, row 3 gives (3 - 5) * -1
    // = 2, and row 6 gives -1 and is dropped below. Sideways only the size of the row difference
    // counts.
    const int32_t distance = vertical ? (v - from.row) * step : std::abs(v - from.row);
    if (vertical && distance <= 0) continue;
    // The strict comparison keeps the earlier cell on a tie, which makes the order of the tables
    // matter.
    if (best == nullptr || distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  return best;
}

// The column a row is always addressed with.
int32_t column_for(const kestrin_controls &c, const cell &target, bool wide) {
  switch (target.row) {
    case kestrin_controls_row_reset:
    case kestrin_controls_row_swimming:
      return kestrin_controls_column_keys;
    case kestrin_controls_row_item_hotkeys:
      return kestrin_controls_column_hotkey_keys;
    case kestrin_controls_row_menu_pad:
      return wide ? kestrin_controls_column_hotkey_keys : kestrin_controls_column_keys;
    case kestrin_controls_row_tabs:
      return kestrin_controls_tab_column(c.tab);
    default:
      return target.column;
  }
}

}  // namespace

void kestrin_controls_move(kestrin_home *home, int32_t direction) {
  // The range test relies on the four direction actions being numbered consecutively, with up
  // first and right last.
  if (home == nullptr || direction < kestrin_home_action_up || direction > kestrin_home_action_right) return;
  kestrin_controls &c = home->controls;
  const bool wide = home->design != 1;
  const std::span<const cell> list = list_of(c, wide);
  // Settling writes the column and tab even when the search then finds nothing. It also has to
  // precede column_for, which reads the tab.
  const cell from = settle(c, wide);
  const cell *to = search(list, from, direction, wide);
  if (to == nullptr) return;
  c.cursor_row = to->row;
  c.cursor_column = column_for(c, *to, wide);
}
