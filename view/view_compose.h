// One composition of the view (kestrin_enhanced_view_compose, view.h) and the bookkeeping it keeps around room
// transitions.
#pragma once

#include <cstdint>

#include "view/view.h"

// Step 9 of a composition: a busy period's start remembers the scroll source (when one is active) and the
// transition's direction, and with neighbour objects on keeps the scroll source as the left image (outside
// dungeon groups; camera_x and camera_y are this composition's band position); its end teaches the routing of
// the room left when a scroll source was active at the start, the direction was noted and the group is the same.
void ev_note_busy(kestrin_enhanced_view *view, int scroll_source, uint8_t source_group, uint8_t source_room,
                  int32_t camera_x, int32_t camera_y);
// Step 7 when the camera gave no position: 1 when the world is still shown with the camera held (the last
// composition showed the world, the shown width is above 256, a transition runs in a routed zone toward a side
// the map does not know).
int ev_world_held(const kestrin_enhanced_view *view);
// Step 14i: counts a waiting frame on the overworld outside dungeon groups when a room toward one of the four
// sides of the live one, or one of the four diagonal rooms, meets the shown band, is not hidden and has no
// drawable entry; in a routed zone, when one of the four routed places meets it without a drawable routed entry.
void ev_count_waiting(kestrin_enhanced_view *view, int32_t x, int32_t y);
// Step 14j: the per-line offsets for a world composition at camera_y (the band's lines recorded by the mode, or
// the game's wave table), the wave and sway flags, the vertical shake offset and the counts.
void ev_line_offsets(kestrin_enhanced_view *view, kestrin_enhanced_composition *composition, int32_t camera_y);
