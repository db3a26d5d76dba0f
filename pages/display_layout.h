// The Display page's texts and geometry, rebuilt from the home model for every draw and every hit test, so that
// what is hit is what was drawn. kestrin_ui_display_texts gathers every text the page shows (formatted ones into
// the record's own buffers); kestrin_ui_layout_display places them for a design: the 16:9 design (scene 1920
// wide) with a left column of head, screen diagram and window notes beside a right panel of rows with their
// explanations, and the 4:3 design (1440 wide) with the head and the focused row's help above, a half-size
// diagram at the upper right and rows of large chips. Both records are the caller's scratch (about 60 KiB
// together) and are cleared before filling; an element a design leaves out stays zero (a line of height 0 or
// a box of width 0 is never drawn nor hit). Row ids are the page's (pages/display.h). Main thread only
// (the page kit's fitting cache).
#pragma once

#include <cstdint>

#include "pages/display.h"
#include "pages/home.h"
#include "ui/ui_draw.h"
#include "pages/page_kit.h"
#include "pages/display_text.h"

inline constexpr int kestrin_display_chip_limit =
    kestrin_display_quality_count;                                               // the Quality row's presets and Custom
inline constexpr int32_t kestrin_display_link_none = kestrin_display_row_count;  // no link row laid out

extern const char *const kestrin_display_one_size_note;  // "One size only here; Scaling in Picture can fill ..."
extern const char *const kestrin_ui_scaling_note;        // "Fill applies in fullscreen."

// The 4:3 title line's style (Marcellus 30).
inline constexpr kestrin_ui_style kestrin_ui_display_title_4_3 = {0, 30.0f, 0.0f, 0};

struct kestrin_display_texts {
  const char *section;  // "Display", "Display › Advanced", ...
  int32_t advanced_open, picture_open;
  int32_t far_size_shown;
  int32_t text_open;
  const char *over, *title;  // the hero's
  char window_chips[kestrin_display_window_count][32];
  char window_sizes[kestrin_display_window_count][48];
  const char *window_note;
  char reduced[256];
  const char *window_fit;
  int32_t window_size_lengths[kestrin_display_window_count];
  const char *profile_note;
  char quality_sets[kestrin_display_quality_count][32];
  char quality_line[256];
  const char *quality_note;
  int32_t paused;
  const char *notice;  // while paused: which rows change where
  // Long explanations: Color correction, then the rows named.
  const char *colour_explanation, *transitions_explanation, *vsync_explanation, *core_explanation,
      *workers_explanation, *scaling_explanation, *hud_explanation, *margin_explanation, *text_link_explanation;
  char text_summary[64];
  char picture_summary[96];
  const char *picture_explanation;
  const char *text_explanations[kestrin_display_text_row_count], *text_notes[kestrin_display_text_row_count];
  kestrin_text_preview preview;                      // filled only while Text is open
  const char *view_explanation;
  const char *view_note, *core_note, *transitions_note, *vsync_note, *workers_note;
  char worker_chips[3][16];
  char scaling_sizes[2][24];
  const char *camera_explanation, *camera_note;
  const char *size_explanations[kestrin_display_size_row_count];  // Menus & scenes, Far size, Unvisited rooms
  char size_notes[kestrin_display_size_row_count][256];
  char profile_sizes[2][24];
  char view_sizes[3][24];
  double diagram_width;  // the 16:9 diagram's outer width
  double diagram_picture_width, diagram_picture_height;
  char diagram_caption[256];
  int32_t one_size;
  const char *help, *help_detail;  // the focused row's, shown by the 4:3 design
  char short_quality_line[256], help_buffer[257];
};

// One row id's elements. chips[] are option chips (framed for Profile and Window, cards for Quality); the Text
// and Picture links have a value line, its box and a mark instead.
struct kestrin_display_row_layout {
  kestrin_ui_wrapped label;
  kestrin_ui_box box;  // the row's hit area
  kestrin_ui_wrapped explanation;
  kestrin_ui_line text;  // Profile's note, Quality's line (row text style)
  kestrin_ui_line note;  // a note line (row note style); the 4:3 Window row's one-size line
  kestrin_ui_chip chips[kestrin_display_chip_limit];
  int32_t chip_count;
  kestrin_ui_line value;  // the links' value
  kestrin_ui_box value_box, mark;
};

// The text preview in scene units: the played surface, its status band, the box with its text origin and
// page-turn mark, and the box scale (scene units per box pixel).
struct kestrin_display_preview_layout {
  kestrin_ui_box block;  // all the preview takes with its caption and note
  kestrin_ui_box frame, band, box, mark;
  float text_x, text_y;
  float box_scale;
  kestrin_ui_line caption, note;
};

struct kestrin_display_layout {
  kestrin_ui_page_head head;  // 4:3: only the section line
  kestrin_ui_line title_line;  // 4:3
  char title_text[256];
  kestrin_ui_box diagram_outer, diagram_picture;
  kestrin_ui_line diagram_caption;
  kestrin_ui_box panel;  // 16:9
  kestrin_display_row_layout rows[kestrin_display_row_count];
  int32_t link_row;  // the Advanced link's row in the main section, else kestrin_display_link_none
  kestrin_ui_line link_label;
  kestrin_ui_box link_mark;
  kestrin_ui_wrapped window_note, window_fit;  // 16:9 left column
  kestrin_ui_wrapped notice;                   // while paused
  kestrin_ui_line help, help_detail;           // 4:3
  kestrin_display_preview_layout preview;
};

// Clears and fills the texts from the home model (the preview only while the Text section is open).
void kestrin_ui_display_texts(const kestrin_home *home, kestrin_display_texts *texts);
// Clears and fills the layout; design 1 is the 4:3 design, anything else the 16:9 one.
void kestrin_ui_layout_display(int design, const kestrin_display_texts *texts, kestrin_display_layout *layout);

// The chip names and details (none where a row has no details) a row shows, from the texts; the count (0 for a
// row without chips).
int32_t kestrin_display_row_chips(const kestrin_display_texts *texts, int32_t row,
                                  const char *names[kestrin_display_chip_limit],
                                  const char *details[kestrin_display_chip_limit]);

// A 16:9 row at (x, y) of the width: the label wrapped in 200 at (label x, y + 18), chips laid from the right
// edge (x + width - 20) at y + 14, the explanation (at least minimum_text tall) from x + 20 to 24 left of the
// chips, the notes (up to one line each) under it; the content and the chips centred on each other. Writes the
// row's label, explanation, first note line (notes past the first are measured only), chips and box; returns
// the row's height (at least the label's + 18).
float kestrin_ui_display_row(float x, float y, float width, const char *label, float label_x, const char *explanation,
                             float minimum_text, const char *const *notes, int note_count, const char *const *names,
                             const char *const *details, int chip_count, kestrin_display_row_layout *out);
// A 4:3 row for one item of the given height: label wrapped in 300 at x 84, box (64, y, 1312, K + 10) with
// K = max(90, label, item); returns the y from which the item is centred.
float kestrin_ui_display_row_4_3(float y, const char *label, float item_height, kestrin_display_row_layout *out);
// A 4:3 row of chips from x 408 (a new line when one would pass 1356), with details under the names and each
// detail at least minimum_characters digits wide when given; writes the row's label, chips and box into the
// layout's slot for the row id and returns the box's bottom.
float kestrin_ui_display_options_row_4_3(float y, int32_t row, const char *const *names, const char *const *details,
                                         const int *minimum_characters, int chip_count, kestrin_display_layout *layout);

// The Display page (home state 2) drawn in its open section and hit-tested, in both designs, on the launcher and
// over a paused game. Each call builds the page's texts and layout afresh from the home model
// (pages/display_layout.h), so the hit test answers for exactly the boxes that were drawn; nothing is kept
// between calls except the text preview's picture, one process-wide 208x40 buffer that every Text section draw
// rewrites before use: the drawing is not reentrant and belongs to the main thread only.
// Paints the page; accent is a colour word (kestrin_ui_rgb) for the focused and selected elements.
void kestrin_ui_display_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
// The row id under the scene point, or -1; choice gets the chip index under the point, or -1 when the
// point is on a row but not on a chip (and when nothing is hit). Chips are tried before row boxes; the Custom
// quality card is never a chip (its point hits the Quality row with -1).
int32_t kestrin_ui_display_hit(const kestrin_home *home, float x, float y, int32_t *choice);
