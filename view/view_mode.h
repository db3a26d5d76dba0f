// The view's mode and band: every composition decides whether the wide world can be shown or the game's own
// 160x144 screen must be framed (menus, the map, cutscenes, the window layer, screens scrolled apart from the
// game's camera), and records line by line how the game scrolled the band (per-line effects, shakes). When the
// view passes from the world to a framed screen, the live screen stays where it stood until its picture is one
// colour, and only then is the framed screen shown.
//
// The scroll in force at a line is the frame's journal walked as the frame check walks it (line_registers.h):
// vertical-blank writes first, then each line's writes, a horizontal-blank write acting on the next line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guest/guest.h"
#include "view/view.h"

// What one decision reads of the game besides the observation; gathered by kestrin_enhanced_mode_read.
struct kestrin_enhanced_mode_inputs {
  uint8_t lcdc, wy, wx;
  uint32_t menu;         // the menu variable; 0xFF (also when absent): none
  uint32_t screen_mode;  // 0 when absent
  uint32_t fade;         // the fade variable; 0 when absent
  int32_t window_line;   // the window record's screen line; -1 without the record
  uint32_t shaking;      // either shake counter is not 0
  const kestrin_guest_journal_entry *journal;
  size_t journal_count;
};

void kestrin_enhanced_mode_read(const kestrin_enhanced_view *view, kestrin_enhanced_mode_inputs *inputs);

// 0 world, 1 framed. world_allowed comes from the camera step.
int ev_choose_mode(kestrin_enhanced_view *view, int world_allowed);
int ev_choose_mode_with(kestrin_enhanced_view *view, const kestrin_enhanced_mode_inputs *inputs, int world_allowed);
// 1 when band line 16 is drawn with a scroll that is not the game's camera.
int area_drawn_off_camera(const kestrin_enhanced_view *view, const kestrin_enhanced_mode_inputs *inputs);
// After the mode and the areas: 1 when it turned the composition into the live screen at its remembered place.
// live is the live screen's 160x144 picture.
int ev_load_band(kestrin_enhanced_view *view, kestrin_enhanced_composition *composition, int world_allowed,
                 int32_t camera_x, int32_t camera_y, const uint32_t *live);
