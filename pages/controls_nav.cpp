#include "pages/controls_nav.h"

#include <cstdlib>
#include <span>

namespace {

struct cell {
  int32_t column, row;
};

// The candidate cells of each list, in order; ties go to the earlier one.
constexpr cell wide_list[] = {
    {0, 0},  {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5},  {0, 6},  {0, 7},  {1, 4},  {1, 5},  {1, 6},
    {1, 7},  {0, 8}, {1, 8}, {0, 9}, {1, 9}, {2, 0},  {2, 1},  {2, 2},  {2, 3},  {2, 4},  {2, 5},
    {3, 0},  {3, 1}, {3, 2}, {3, 3}, {2, -1}, {3, -1}, {2, 10}, {3, 10},
};
constexpr cell buttons_list[] = {
    {0, -2}, {1, -2}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5},
    {0, 6},  {0, 7},  {1, 4}, {1, 5}, {1, 6}, {1, 7}, {0, 8}, {1, 8},
};
constexpr cell hotkeys_list[] = {
    {2, -2}, {3, -2}, {2, -1}, {3, -1}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 0}, {3, 1}, {3, 2}, {3, 3},
};
constexpr cell in_game_list[] = {{0, -2}, {0, 10}, {0, 9}};

std::span<const cell> list_of(const kestrin_controls &c, bool wide) {
  if (wide) return wide_list;
  if (c.cursor_row == -2) return c.tab == 1 ? std::span<const cell>(hotkeys_list)
                                 : c.tab == 2 ? std::span<const cell>(in_game_list)
                                              : std::span<const cell>(buttons_list);
  if (c.cursor_row == 9 || c.cursor_row == 10) return in_game_list;
  return c.cursor_column == 2 || c.cursor_column == 3 ? std::span<const cell>(hotkeys_list)
                                                      : std::span<const cell>(buttons_list);
}

// Settles the cursor's column and the tab to its row; gives the column and the row to search from.
cell settle(kestrin_controls &c, bool wide) {
  const int32_t row = c.cursor_row;
  if (row == 8 || (row == 9 && wide)) {
    c.cursor_column = 0;
    c.tab = row == 8 ? 0 : 2;
    return {0, row};
  }
  if (row == 9 || row == 10) {
    c.cursor_column = wide ? 2 : 0;
    c.tab = 2;
    return {c.cursor_column, wide ? 7 : row == 9 ? 9 : 0};
  }
  if (row == -1) {
    c.cursor_column = 2;
    c.tab = 1;
    return {2, -1};
  }
  if (row == -2) {
    c.cursor_column = c.tab == 1 ? 2 : 0;
    return {c.cursor_column, -2};
  }
  c.tab = c.cursor_column == 2 || c.cursor_column == 3 ? 1 : 0;
  return {c.cursor_column, row};
}

// The row a candidate is compared by: the menu pad counts as row 7 in 16:9 and 0 in 4:3.
int32_t value_of(const cell &candidate, bool wide) {
  if (candidate.row == 10) return wide ? 7 : 0;
  return candidate.row;
}

const cell *search(std::span<const cell> list, cell from, int32_t direction, bool wide) {
  const cell *best = nullptr;
  int32_t best_distance = 0;
  const bool vertical = direction == 0 || direction == 1;
  const int32_t step = direction == 0 || direction == 2 ? -1 : 1;
  const int32_t column = vertical ? from.column : from.column + step;
  for (const cell &candidate : list) {
    if (candidate.column != column) continue;
    const int32_t v = value_of(candidate, wide);
    const int32_t distance = vertical ? (v - from.row) * step : std::abs(v - from.row);
    if (vertical && distance <= 0) continue;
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
    case 8:
    case 9:
      return 0;
    case -1:
      return 2;
    case 10:
      return wide ? 2 : 0;
    case -2:
      return c.tab == 1 ? 2 : 0;
    default:
      return target.column;
  }
}

}  // namespace

void kestrin_controls_move(kestrin_home *home, int32_t direction) {
  if (home == nullptr || direction < 0 || direction > 3) return;
  kestrin_controls &c = home->controls;
  const bool wide = home->design != 1;
  const std::span<const cell> list = list_of(c, wide);
  const cell from = settle(c, wide);
  const cell *to = search(list, from, direction, wide);
  if (to == nullptr) return;
  c.cursor_row = to->row;
  c.cursor_column = column_for(c, *to, wide);
}
