// The Controls page's keyboard and gamepad navigation: the cursor moves among a fixed list of candidate cells of
// its design (16:9 one list for the whole page; 4:3 one list per tab), up and down within the cursor's column,
// left and right to the nearest row of the next column. Main thread only.
#pragma once

#include <cstdint>

#include "pages/home.h"

// Moves the cursor of the home's controls block by a direction: the actions up, down, left and right (anything
// else does nothing). Without a candidate that way the cursor stays, its column and tab settled to its row.
void kestrin_controls_move(kestrin_home *home, int32_t direction);
