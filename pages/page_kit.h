// The page kit: the page text styles of both designs with their looks and status tones; the pages' text layer,
// which cuts texts to a byte size with "…" in their middle, fits them to a width in scene units and word-wraps
// them into at most four placed lines; and the placing of lines, buttons, chips, the 4:3 rows and the page heads.
// Every cut falls on a UTF-8 character start, so a cut text never ends in or begins with half a character. Absent
// texts count as empty everywhere. Measuring goes through kestrin_ui_text_width (ui/ui_font.h), so a fitted
// or wrapped width is the drawn width.
//
// Main thread only: kestrin_ui_fit keeps a process-wide cache of its last eight distinct calls in a plain static
// without a lock. Wrapping and placing allocate nothing, nor does fitting a text under 1024 bytes; a longer text
// takes one working buffer of its length + 4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/ui_draw.h"
#include "ui/ui_font.h"

// All geometry is in scene units, y growing downwards.
struct kestrin_ui_box {
  float x, y, width, height;
};

// One placed line of text, drawn at (x, baseline). width is the text's width (0 for an empty text); height is the
// line box's. A line of height 0 has not been placed and is never drawn.
struct kestrin_ui_line {
  float x, y;
  float width, height;
  float baseline;  // absolute y
};

inline constexpr int kestrin_ui_wrap_line_count = 4;
inline constexpr int kestrin_ui_wrap_line_bytes = 160;  // a wrapped line holds at most 159 bytes and its zero

// A text word-wrapped into at most four lines, the fourth taking all the rest however wide. Lines past the count
// are empty and their boxes zero.
struct kestrin_ui_wrapped {
  uint32_t count;  // 0..4
  char lines[kestrin_ui_wrap_line_count][kestrin_ui_wrap_line_bytes];
  kestrin_ui_line boxes[kestrin_ui_wrap_line_count];
  float width;   // the widest line's
  float height;  // all lines together
};

// One option chip or framed option: its box, a name line and a detail line (height 0 without a detail).
struct kestrin_ui_chip {
  kestrin_ui_box box;
  kestrin_ui_line name;
  kestrin_ui_line detail;
};

// ---- Page styles, looks and tones ----

// The pages' text styles. Face numbers as in ui_font.h; every style record has one address, by which the fit cache
// knows it.
inline constexpr kestrin_ui_style kestrin_ui_page_section = {0, 26.0f, 0.2f, 1};
inline constexpr kestrin_ui_style kestrin_ui_page_over = {0, 44.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_page_title = {0, 104.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_page_state = {1, 24.0f, 0.16f, 1};
inline constexpr kestrin_ui_style kestrin_ui_row_label = {0, 22.0f, 0.18f, 1};
inline constexpr kestrin_ui_style kestrin_ui_row_title = {2, 28.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_path = {4, 21.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_status = {1, 25.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_text = {1, 24.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_note = {3, 22.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_button = {0, 32.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_play = {0, 54.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_option_name = {0, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_option_size = {4, 20.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_choice = {0, 25.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_diagram_label = {1, 22.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_mod_games = {1, 22.0f, 0.0f, 0};

inline constexpr kestrin_ui_style kestrin_ui_page_section_4_3 = {0, 30.0f, 0.18f, 1};
inline constexpr kestrin_ui_style kestrin_ui_page_title_4_3 = {0, 60.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_page_state_4_3 = {1, 27.0f, 0.14f, 1};
inline constexpr kestrin_ui_style kestrin_ui_page_note_4_3 = {3, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_label_4_3 = {0, 30.0f, 0.14f, 1};
inline constexpr kestrin_ui_style kestrin_ui_row_title_4_3 = {2, 36.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_path_4_3 = {4, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_text_4_3 = {1, 30.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_note_4_3 = {3, 30.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_row_button_4_3 = {0, 36.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_play_4_3 = {0, 60.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_option_size_4_3 = {4, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_diagram_label_4_3 = {1, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_help_4_3 = {1, 36.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_mod_games_4_3 = {1, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_quality_sets_4_3 = {1, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_language_4_3 = {0, 30.0f, 0.0f, 0};

// A design's page styles by slot: 0 section, 1 over line, 2 title, 3 state, 4 page note, 5 row label, 6 row title
// (file names), 7 row path, 8 row status, 9 row text, 10 row note, 11 row button, 12 play, 13 option name,
// 14 option detail, 15 choice chip, 16 diagram label, 17 help text, 18 second note, 19 mod games, 20 second
// status, 21 third note, 22 quality sets, 23 language chip. Slots may share a style record.
inline constexpr int kestrin_ui_page_style_count = 24;
// Design 1: the 4:3 table; anything else the 16:9 table. Never null; the tables live for the process.
const kestrin_ui_style *const *kestrin_ui_page_styles(int design);

// A design's page look, in scene units: the corner radius of a row's focus highlight, of a framed option and of a
// choice chip, and the outline width of options and chips.
struct kestrin_ui_page_look {
  float highlight_radius;
  float framed_radius;
  float chip_radius;
  float outline_width;
};
inline constexpr kestrin_ui_page_look look_16_9 = {6.0f, 6.0f, 5.0f, 1.0f};
inline constexpr kestrin_ui_page_look look_4_3 = {8.0f, 7.0f, 7.0f, 2.0f};

// Status tones: 0 ok, 1 warning, 2 refused, 3 none; the text colour and the status dot's colour of each, as
// 0xRRGGBB (kestrin_ui_rgb makes a colour word of them).
enum kestrin_ui_tone : int32_t {
  kestrin_ui_tone_ok = 0,
  kestrin_ui_tone_warning = 1,
  kestrin_ui_tone_refused = 2,
  kestrin_ui_tone_none = 3,
};
inline constexpr int kestrin_ui_tone_count = 4;
inline constexpr uint32_t tone_texts[kestrin_ui_tone_count] = {0xD6D3DC, 0xECD198, 0xF9AEA7, 0xA19EAA};
inline constexpr uint32_t tone_dots[kestrin_ui_tone_count] = {0x76CF8A, 0xEBBD57, 0xF97770, 0x6F6C78};

// The marker drawn right of every button label: "·" (U+00B7).
inline constexpr const char *kestrin_ui_item_dot = "\xC2\xB7";

inline constexpr int kestrin_page_language_count = 6;
// The language choices, by language number.
inline constexpr const char *kestrin_page_language_names[kestrin_page_language_count] = {
    "English (US)", "English (EU)", "Fran\u00E7ais", "Deutsch", "Italiano", "Espa\u00F1ol"};

// Size 0: nothing happens. A source shorter than size is copied whole; otherwise a size over 3 gets the middle cut
// that leaves at most size - 1 bytes, and a size of 1 to 3 the empty string.
void kestrin_ui_copy_middle(char *destination, size_t size, const char *source, size_t length);
// Size 0: nothing happens. A text shorter than size is copied whole; otherwise it is cut without an ellipsis at
// the last character start at or before byte size - 1 ("Français" into 5 bytes keeps "Fran").
void kestrin_ui_copy_whole(char *destination, size_t size, const char *text);
// Appends the addition to the zero-terminated text held in size bytes: a blank first when the text is not empty
// and its length + 1 is below size; then the addition whole when it fits the room left (its zero included), else
// its middle cut to fit when more than 3 bytes are left, else nothing. A text that fills size gets nothing.
void kestrin_ui_append_middle(char *text, size_t size, const char *addition);

// Writes into destination (size bytes) the text, or the text with the shortest middle cut (by binary search over
// the bytes cut) that makes it at most width wide; "…" alone when nothing fits, even when "…" is wider; the empty
// string when even that does not fit the size (a size of 3 or less). Texts under 1024 bytes with a size up to
// 1024 are cached by style record, width, size and text, eight entries overwritten in turn.
void kestrin_ui_fit(const kestrin_ui_style *style, const char *text, float width, char *destination, size_t size);

// Writes into destination (size bytes) the text made to fit one drawn line: at most width wide, of at most the
// glyphs a line draws (kestrin_ui_draw_run_limit) and under size bytes. A text that fits is copied whole.
// Otherwise each path in it (a word holding a "/" after its first byte) is shortened in its middle, all alike and
// as little as makes the line fit, keeping the folder's start and the file's own name (from its last "/") whole
// around a "…"; when even the shortest paths (one character of folder) leave the line too long, its end is cut
// at a character start and marked "…". Nothing is cut without a mark. Texts of 1024 bytes or more are taken as
// their first 1023 (and marked). Allocates nothing.
void kestrin_ui_fit_line(const kestrin_ui_style *style, const char *text, float width, char *destination,
                         size_t size);
// The longest text the two operations here take whole, its zero counted.
inline constexpr size_t kestrin_ui_line_text_bytes = 1024;

// The width at which the text pretty-wraps (kestrin_ui_wrap_pretty) into lines of at most the glyphs a line draws
// (kestrin_ui_draw_run_limit): the width given, narrowed while a line holds more.
float kestrin_ui_wrap_width(const kestrin_ui_style *style, const char *text, float width);
// Writes into destination (size bytes) the text made to word-wrap (kestrin_ui_wrap_pretty) at its wrap width
// (kestrin_ui_wrap_width) into at most `lines` lines (1 to 3), each at most width wide, of at most the glyphs a line draws and under 160 bytes, the
// whole under size bytes. A text that does is copied whole. Otherwise each path in it is shortened in its middle, all
// alike and as little as makes it fit (as kestrin_ui_fit_line does); when even the shortest paths leave it too long,
// its middle is cut, marked "…", as little as makes it fit. Its start and its last words (a refusal's way out) are
// never cut. Texts of 1024 bytes or more are taken as their first 1023 (and marked). Allocates nothing.
void kestrin_ui_fit_lines(const kestrin_ui_style *style, const char *text, float width, int lines, char *destination,
                          size_t size);

// Writes into destination (size bytes) the text with each path in it (as kestrin_ui_fit_line finds them) longer
// than word_bytes shortened in its middle to about that many, its folder's start and its own name kept around a
// "…" (a name longer than that keeps one character of folder). A result that does not fit the size is cut at a
// character start and marked "…". Allocates nothing.
void kestrin_ui_shorten_paths(const char *text, size_t word_bytes, char *destination, size_t size);

// Word-wraps the text to the width with its first line's upper left corner at (x, y) and the style's natural
// line height. Only the blank separates words, and runs of blanks act as one; a word also breaks after a "-" not
// followed by a digit and after an en dash followed by more of the word, the next piece joining without a blank.
// A word holding a no-break space (U+00A0) never breaks: it is one piece, its no-break spaces measured and drawn
// as blanks. A piece wider than the width stands alone on its line at full width. Lines longer than 159 bytes are
// cut.
void kestrin_ui_wrap(const kestrin_ui_style *style, const char *text, float width, float x, float y,
                     kestrin_ui_wrapped *out);
// The same, but when the last of two or more lines is a single word, wraps again at the width of the line before
// it minus 1 and keeps that when it has as many lines.
void kestrin_ui_wrap_pretty(const kestrin_ui_style *style, const char *text, float width, float x, float y,
                            kestrin_ui_wrapped *out);
// Wrap (or pretty wrap), then line i at y + i x pitch with the style's line box for a line of height pitch; the
// height becomes pitch x count.
void pl_wrap_lines(const kestrin_ui_style *style, const char *text, float width, float x, float y, float pitch,
                   kestrin_ui_wrapped *out);
void pl_wrap_pretty_lines(const kestrin_ui_style *style, const char *text, float width, float x, float y, float pitch,
                          kestrin_ui_wrapped *out);
// Moves the lines (and their baselines) so that the first line's upper edge is at new_y; returns the line count.
uint32_t pl_move_wrapped(kestrin_ui_wrapped *wrapped, float new_y);

// A line at (x, y) for the text: its width, and the height and baseline of the style's line box for a line of
// height pitch (0: the natural height).
void pl_line_at(kestrin_ui_line *out, const kestrin_ui_style *style, const char *text, float x, float y, float pitch);
// Moves the line to (x, y), its baseline with it.
void pl_move_line(kestrin_ui_line *line, float x, float y);
void pl_box(kestrin_ui_box *out, float x, float y, float width, float height);
// The right edge of the 16:9 pages' right panel, where rows end.
inline constexpr float pl_right_16_9 = 1811.0f;
// The 16:9 pages' geometry: the left column (head and message) at x 96, 520 wide; the right panel from (656, 56),
// 1208 wide, its row labels at x 689 and its first row at y 81, rows 14 apart.
inline constexpr float pl_column_x_16_9 = 96.0f, pl_column_width_16_9 = 520.0f;
inline constexpr float pl_panel_x_16_9 = 656.0f, pl_panel_y_16_9 = 56.0f, pl_panel_width_16_9 = 1208.0f;
inline constexpr float pl_label_x_16_9 = 689.0f, pl_first_row_16_9 = 81.0f, pl_row_gap_16_9 = 14.0f;
// The 16:9 right panel down to 25 below bottom (the last row's lower edge).
void pl_panel_16_9(kestrin_ui_box *out, float bottom);
// The 4:3 pages' geometry: rows from x 64, 1312 wide, the first at y 208, 6 apart, their labels at x 84.
inline constexpr float pl_row_x_4_3 = 64.0f, pl_row_width_4_3 = 1312.0f, pl_first_row_4_3 = 208.0f;
inline constexpr float pl_row_gap_4_3 = 6.0f, pl_label_x_4_3 = 84.0f;
// The bottom edge of a line, a box, or a wrapped text (0 for one without lines).
float pl_bottom(const kestrin_ui_line &line);
float pl_bottom(const kestrin_ui_box &box);
float pl_bottom(const kestrin_ui_wrapped &wrapped);
// The room n digits take: n times the width of "0".
float pl_characters(const kestrin_ui_style *style, int n);
float pl_max_f(float a, float b);
// floor(v + 0.5)
float pl_round_half_up(float v);
// Puts the lines on one baseline: y0 plus the largest ascent (baseline - y), each line's y its baseline minus its
// own ascent. Returns the row's bottom, the baseline plus the largest descent (y + height - baseline); y0 for none.
float pl_baseline_row(kestrin_ui_line *lines, int count, float y0);

// A row of buttons, each its label, gap_to_marker, then the marker "·", laid from right to left starting with the
// last label, the last marker's right edge at right and gap_between between one marker and the next label. Every
// line has y 0 and the style's natural height (the caller moves them). Returns the width from the first label's
// left edge to right; 0 for none.
float pl_buttons(const kestrin_ui_style *style, const char *const *labels, int count, float right, float gap_to_marker,
                 float gap_between, kestrin_ui_line *out_labels, kestrin_ui_line *out_dots);
// The hit box of each button: from its label's x to its marker's right edge, with the label's y and height.
void pl_button_boxes(int count, const kestrin_ui_line *labels, const kestrin_ui_line *dots, kestrin_ui_box *out_boxes);

// One 16:9 button in kestrin_ui_row_button: the marker's right edge at right, the label ending 14 left of the
// marker, both at row_y + (row_height - the marker's line height) / 2. Returns the width from label to marker end.
float pl_button(const char *label, float right, float row_y, float row_height, kestrin_ui_line *out_label,
                kestrin_ui_line *out_dot);

// Choice chips laid from right to left, the last chip ending at right, 8 apart: each the wider of its name
// (kestrin_ui_choice) and detail (kestrin_ui_option_size) plus 34 wide, the name's line height + 10 high (+ 2 + the
// detail's with a detail), the name at y + 5 and the detail 2 below it, both centred across the chip. A chip
// without a detail text (details absent, or its entry absent or empty) keeps a zero detail line.
void pl_choices(const char *const *names, const char *const *details, int count, float right, float y,
                kestrin_ui_chip *out_chips);
// Framed options laid from left to right from x, 12 apart: the name (kestrin_ui_option_name) at (box x + 19,
// y + 9), the detail (kestrin_ui_option_size) 2 below it at the same x; the box is max(name width, detail width)
// + 38 wide, the detail width raised to minimum_characters[i] digits when that list is given, and name height + 2
// + detail height + 18 high. Details and minimum_characters may be absent. Returns the last box's height (0 for
// none).
float pl_framed(const char *const *names, const char *const *details, const int *minimum_characters, int count, float x,
                float y, kestrin_ui_chip *out_chips);
// Moves the chip's box and name line by (dx, dy), and its detail line when that has a height.
void pl_shift_option(kestrin_ui_chip *chip, float dx, float dy);

// The 4:3 rows: a row box is {64, y, 1312, max(100, bottom + 14 - y)}; its right edge, 1356, ends every marker.
void pl_row_4_3(kestrin_ui_box *out, float y, float bottom);
// The room left for a file name beside widths a and b: 1356 - b - 24 - a.
float pl_file_room_4_3(float a, float b);
// A 4:3 button in kestrin_ui_row_button_4_3: its marker ending at 1356, the label 14 left of it, both at y 0 (the
// caller moves them). Returns the width from label to marker end.
float pl_place_button_4_3(const char *label, kestrin_ui_line *out_label, kestrin_ui_line *out_dot);
// The 4:3 Play row: box {64, y, 1312, max(100, the play line's height)}; the marker ending at 1356 and "Play" 24
// left of it (both kestrin_ui_play_4_3), the note (kestrin_ui_row_text_4_3) 24 left of "Play"; every line centred
// vertically in the box.
void pl_play_4_3_row(kestrin_ui_box *out_box, const char *note, float y, kestrin_ui_line *out_note,
                     kestrin_ui_line *out_play, kestrin_ui_line *out_dot);

// The 16:9 Play row from y: the marker (kestrin_ui_play) ending at 1811 and "Play" 24 left of it, both at y + 4;
// the note (kestrin_ui_row_text) ending 24 left of "Play", centred on it; box {689, y, 1142, the play line's
// height + 8}, over the label column too.
void pl_play_16_9_row(kestrin_ui_box *out_box, const char *note, float y, kestrin_ui_line *out_note,
                      kestrin_ui_line *out_play, kestrin_ui_line *out_dot);

// A page's head: the section line, the small line over the title, the state line and the wrapped title. A line
// of height 0 is not placed. The head's height is the title's.
struct kestrin_ui_page_head {
  kestrin_ui_line section;
  kestrin_ui_line over;
  kestrin_ui_line state;
  kestrin_ui_wrapped title;
};
// 16:9, every text at x 96: the section (kestrin_ui_page_section) at y 88; the over line (kestrin_ui_page_over)
// 28 below the section; the title (kestrin_ui_page_title) wrapped to 520 right below the over line at a pitch of
// 104; the state (kestrin_ui_page_state) 20 below the title.
void pl_page_head_16_9(const char *section, const char *over, const char *title, const char *state,
                       kestrin_ui_page_head *out);
// 4:3, every text at x 64, no over line: the section (kestrin_ui_page_section_4_3) at y 28; the title
// (kestrin_ui_page_title_4_3), "Oracle of " joined before it when the over text is exactly "Oracle of", wrapped
// to 860 4 below the section at a pitch of 63; the state (kestrin_ui_page_state_4_3) 4 below the title, only for
// a state text that is not absent (an empty one gives a line of width 0).
void pl_page_head_4_3(const char *section, const char *over, const char *title, const char *state,
                      kestrin_ui_page_head *out);
// The head of design 1 (4:3) or of any other (16:9), into a zeroed record.
void kestrin_ui_layout_page_head(int design, const char *section, const char *over, const char *title,
                                 const char *state, kestrin_ui_page_head *out);

// The six language chips in a grid of the given columns, 8 apart both ways, chip i at column i mod columns and row
// i / columns. Each chip is chip_width wide and max(minimum_height, the name's natural line height + 2 x inset)
// high, its name centred both ways; detail lines stay zero. Returns the grid's height: rows x chip height +
// (rows - 1) x 8 with rows = (columns + 5) / columns; 0 (and nothing laid) for columns below 1.
float languages_at(const kestrin_ui_style *style, float x, float y, float chip_width, int columns, float inset,
                   float minimum_height, kestrin_ui_chip out_chips[kestrin_page_language_count]);

#if KESTRIN_TEST_SEAMS
// Test builds only: the number of text measurements kestrin_ui_fit has made since the process started.
uint64_t kestrin_ui_fit_seam_measures();
#endif

// ---- Drawing shared by the pages ----
//
// A page's head and one option (a choice chip or a framed option), drawn through the UI draw context with a
// design's page styles (kestrin_ui_page_styles) at the places their layouts gave. A text is drawn only when it is
// not empty and its line has a height. Colours are colour words (kestrin_ui_rgb).

// The section in slot 0 and the accent, the over text in slot 1 and 0xD6D3DC, each title line of the layout in
// slot 2 and 0xF3F1F5, the state in slot 3 and 0xA19EAA.
void head(kestrin_ui_draw *draw, const kestrin_ui_style *const *styles, const kestrin_ui_page_head *layout,
          const char *section, const char *over, const char *state, uint32_t accent);

// One option: an outline over the chip's box (the look's framed or chip radius, its outline width) and the name
// (slot 13 framed, slot 15 a chip) with the detail under it (slot 14, 0x8F8C98). Selected and focused: outline and
// name in the accent; selected only: outline white at 0.4 and name 0xEFEDF2; not selected: outline white at 0.1
// and name in the idle colour. Every colour's alpha is multiplied by fade (kestrin_ui_fade).
void option(kestrin_ui_draw *draw, const kestrin_ui_style *const *styles, const kestrin_ui_page_look *look,
            const kestrin_ui_chip *chip, int framed, const char *name, const char *detail, int selected, int focused,
            uint32_t accent, uint32_t idle, float fade);
// The chip form: not framed, idle colour 0x8A8793.
void option(kestrin_ui_draw *draw, const kestrin_ui_style *const *styles, const kestrin_ui_page_look *look,
            const kestrin_ui_chip *chip, const char *name, const char *detail, int selected, int focused,
            uint32_t accent, float fade);

// The pieces every page draws: a placed line's text (nothing for an empty text or an unplaced line), every line
// of a wrapped text, the 16:9 panel (radius 10, 0x0A090D at 0.92 outlined white at 0.07, 1 wide; nothing for a
// zero width), a row's focus highlight (white at the opacity, the look's highlight radius) and a status dot (a
// fully rounded box).
void kestrin_ui_page_text(kestrin_ui_draw *draw, const kestrin_ui_style *style, const kestrin_ui_line &line,
                          const char *text, uint32_t colour);
void kestrin_ui_page_lines(kestrin_ui_draw *draw, const kestrin_ui_style *style, const kestrin_ui_wrapped &wrapped,
                           uint32_t colour);
void kestrin_ui_page_panel(kestrin_ui_draw *draw, const kestrin_ui_box &box);
void kestrin_ui_page_highlight(kestrin_ui_draw *draw, const kestrin_ui_page_look *look, const kestrin_ui_box &box,
                               float opacity);
void kestrin_ui_page_dot(kestrin_ui_draw *draw, const kestrin_ui_box &box, uint32_t colour);
// look_4_3 for design 1, else look_16_9.
const kestrin_ui_page_look *kestrin_ui_page_look_of(int design);
// Half-open: x from box x up to but not including x + width, likewise y.
bool kestrin_ui_box_holds(const kestrin_ui_box &box, float x, float y);
