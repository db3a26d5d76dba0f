/*
 * Checks the rooms in the 3 x 3 block around the live room and fails on the first one that meets
 * the shown window without its drawn bit.
 */
#include "support/world_neighbours.h"

#include "support/fixture_world.h"
#include "view/view.h"

namespace kestrin::test {

bool world_shown_neighbours_drawn(const kestrin_enhanced_view *view, uint8_t room) {
  const kestrin_enhanced_view_frame &f = view->composed;
  if (!f.last_world) return false;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      // The low four bits are the column: room 0x23 is column 3, row 2.
      const int column = (room & 15) + dx, row = (room >> 4) + dy;
      if ((dx == 0 && dy == 0) || column < 0 || row < 0 || column >= world_columns || row >= world_rows) continue;
      const uint8_t neighbour = world_room(column, row);
      const bool drawn = (f.rooms_drawn[neighbour / 8] >> (neighbour % 8) & 1) != 0;
      if (!drawn && ev_shown_meets(view, f.last_x, f.last_y, column * 160, row * 128, 160, 128, 0)) return false;
    }
  }
  return true;
}

}  // namespace kestrin::test
