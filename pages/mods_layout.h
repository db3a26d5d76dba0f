// The Mods page's layout, drawing and hit test (its logic: pages/mods.h). Both designs place the Folder
// row, a window of at most six mod rows (16:9; 4:3 three; one fewer on mobile; fewer when rows whose texts wrap
// would push the page past the scene's bottom margin) that always holds the focused mod, the count line and the
// mods note, the Save row (mobile only) and the Play row. Draw and hit test lay the page out anew from the home
// each call, so what is hit is what was drawn. Main thread only.
#pragma once

#include <cstdint>

#include "pages/home.h"
#include "ui/ui_draw.h"
#include "pages/page_kit.h"

inline constexpr int kestrin_ui_mods_placed_most = 6;

// One placed mod row: its index in the list, boxes, lines and their fitted texts. The row's text (its
// description, or its refusal whole) is wrapped to the row's width, each line that a piece wider than it makes
// cut in its middle.
struct kestrin_ui_mod_row {
  uint32_t index;
  kestrin_ui_box box, switch_box, knob, dot;
  kestrin_ui_line name, games;
  kestrin_ui_wrapped description;
  char name_text[64];
  char games_text[64];
};

struct kestrin_ui_mods_layout {
  kestrin_ui_page_head head;
  char state[64];
  kestrin_ui_box panel;  // 16:9 only
  kestrin_ui_line folder_label, mods_label;
  kestrin_ui_box folder_row;
  kestrin_ui_line folder_path;  // 16:9: the one path line
  kestrin_ui_line folder_line;
  kestrin_ui_line open_label, open_dot;
  char folder_text[1024];
  kestrin_ui_wrapped folder_wrapped;  // 4:3: the path in one or two lines
  kestrin_ui_wrapped empty;           // the no-mods message
  uint32_t placed;
  kestrin_ui_mod_row rows[kestrin_ui_mods_placed_most];
  kestrin_ui_line count_line;
  char count_text[256];
  kestrin_ui_wrapped note;
  kestrin_ui_box save_row, save_dot;  // zero without the mobile flag
  kestrin_ui_line save_label, save_button, save_marker;
  kestrin_ui_wrapped save_note_wrapped, status_wrapped;
  const char *save_note;
  const char *status;  // none without a save result
  int32_t tone;
  kestrin_ui_box play_row;
  kestrin_ui_line play_note_line, play_line, play_marker;
  const char *play_note;
};

// The first mod placed in the window of `most` rows for N mods and the focus row.
uint32_t kestrin_ui_mods_first(uint32_t count, int32_t focus_row, uint32_t most);
// The 4:3 folder path: cut in its middle to at most 2 x room wide, then broken into lines of at most room, each
// ending after its last "-" or blank when text remains; with three lines or more the cut width shrinks by a tenth
// of room and the whole starts again, the eighth try standing. An empty path gives no line.
void kestrin_ui_mods_path_4_3(const char *path, float room, float x, float y, kestrin_ui_wrapped *out);
// Zeroes the layout and lays the page out for design 1 (4:3) or any other (16:9).
void kestrin_ui_layout_mods(int design, const kestrin_home *home, kestrin_ui_mods_layout *out);
void kestrin_ui_mods_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
// The row under a scene point as the focus row counts them, or -1.
int32_t kestrin_ui_mods_hit(const kestrin_home *home, float x, float y);
