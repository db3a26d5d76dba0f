// The fixture world's neighbours as the Enhanced view shows them: whether every room of the grid around the
// live room that meets the last composition's shown window was drawn as an area.
#pragma once

#include <cstdint>

struct kestrin_enhanced_view;

namespace kestrin::test {

// 1 when the last composition showed the world and drew each of the (up to eight) grid rooms around `room`
// whose 160 x 128 rectangle meets its shown window; 0 otherwise.
bool world_shown_neighbours_drawn(const kestrin_enhanced_view *view, uint8_t room);

}  // namespace kestrin::test
