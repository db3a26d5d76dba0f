// Where every piece of the home screen goes, in scene units of either design (0 or anything else: 16:9 on a
// scene 1920 x 1080; 1: 4:3 on 1440 x 1080): the hero, the other games (16:9) or the tabs (4:3), the menu with
// its item hotkeys line and pills, the key hints, the version line with its update pill and link box, the toast,
// the pad toast, the notice and the slow-game notice. Each layout is a pure function of the design and the texts,
// measured with the bundled faces (ui/ui_font.h), so the home scene and the pause menu call the same one to
// draw and to hit-test. Outputs are fully written; a line of height 0 is not placed and never drawn, a box of
// width 0 is absent. Nothing allocates; absent texts count as empty.
#pragma once

#include <cstdint>

#include "ui/ui_font.h"
#include "pages/home_menu.h"
#include "pages/page_kit.h"

// ---- Styles ----

inline constexpr int kestrin_ui_home_style_count = 13;
// Slots of the home styles tables.
enum kestrin_ui_home_slot : int {
  kestrin_ui_home_slot_hero_over = 0,
  kestrin_ui_home_slot_hero_title = 1,
  kestrin_ui_home_slot_hero_state = 2,
  kestrin_ui_home_slot_item_note = 3,
  kestrin_ui_home_slot_item_label = 4,  // also the item's marker
  kestrin_ui_home_slot_hint_key = 5,
  kestrin_ui_home_slot_hint_label = 6,
  kestrin_ui_home_slot_version = 7,  // also the update pill's text
  kestrin_ui_home_slot_toast = 8,    // also the slow-game notice's text
  kestrin_ui_home_slot_tab = 9,      // 4:3 only: null in the 16:9 table
  kestrin_ui_home_slot_slow_path = 10,
  kestrin_ui_home_slot_pad_toast = 11,  // also the notice's
  kestrin_ui_home_slot_menu_line = 12,  // the item hotkeys line
};

// The home's text styles (faces as in ui_font.h); every style record has one address, by which the fit cache
// knows it.
inline constexpr kestrin_ui_style kestrin_ui_hero_over = {0, 48.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_hero_over_4_3 = {0, 40.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_hero_title = {0, 120.0f, 0.01f, 0};
inline constexpr kestrin_ui_style kestrin_ui_hero_title_4_3 = {0, 120.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_hero_state = {1, 24.0f, 0.16f, 1};
inline constexpr kestrin_ui_style kestrin_ui_hero_state_4_3 = {1, 30.0f, 0.14f, 1};
inline constexpr kestrin_ui_style kestrin_ui_item_note = {1, 24.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_item_note_4_3 = {1, 30.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_item_label = {0, 54.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_item_label_4_3 = {0, 58.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_hint_key = {4, 19.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_hint_key_4_3 = {4, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_hint_label = {1, 23.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_hint_label_4_3 = {1, 30.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_version = {0, 22.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_version_4_3 = {0, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_toast = {1, 24.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_toast_4_3 = {1, 30.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_tab_4_3 = {0, 36.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_slow_path = {0, 22.0f, 0.14f, 1};
inline constexpr kestrin_ui_style kestrin_ui_slow_path_4_3 = {0, 27.0f, 0.14f, 1};
inline constexpr kestrin_ui_style kestrin_ui_pad_toast_4_3 = {1, 36.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_menu_line = {1, 22.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_menu_line_4_3 = {1, 30.0f, 0.0f, 0};
// The other games' blocks (16:9).
inline constexpr kestrin_ui_style kestrin_ui_other_over = {0, 36.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_other_title = {0, 72.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_other_state = {1, 22.0f, 0.16f, 1};

// The design's 13 home styles by slot (design 1: the 4:3 table, else the 16:9 one).
const kestrin_ui_style *const *kestrin_ui_home_styles(int design);

// ---- Metrics ----

// The numbers that fix a design's home, in scene units. A pitch of 0 is the style's natural line height.
struct kestrin_ui_home_metrics {
  float scene_width;    // hints, toasts and notices are centred on it
  float hero_y;         // upper edge of the hero block
  float hero_y_paused;  // the same while the home shows the pause menu
  float hero_right;     // every hero line ends here
  float over_gap;       // over line to title
  float state_gap;      // title to state line
  float title_pitch;    // line box height of the hero title
  float menu_right;     // right edge of the items and of the item hotkeys line
  float menu_bottom;    // lower edge of the last item without the hotkeys line
  float item_gap;       // between items, and between the items and the hotkeys line
  float hotkeys_inset;  // vertical inset of the hotkeys line
  float item_min_width;
  float item_min_height;
  float item_vertical_inset;  // above and below the label
  float item_right_inset;     // right of the marker; also the hotkeys line's right inset
  float item_left_inset;      // left of the note
  float item_inner_gap;       // between note, label and marker
  float item_label_pitch;
  float hints_bottom;
  float hint_gap;
  float hint_min_height;
  float hint_inset;  // left and right inside a hint
  float hint_vertical_inset;
  float key_label_gap;
  float key_cap_inset;  // left and right inside a key cap, within its 1-unit border
  float key_cap_vertical_inset;
  float version_bottom;
  int update_position;  // 0: the update pill right of the version; 1: above it
  float update_gap;
  float pill_inset;  // left and right inside the update pill and the version link box
  float pill_vertical_inset;
  float pill_border;
  float toast_bottom;
  float toast_inset;           // within a 1-unit border
  float toast_vertical_inset;  // within a 1-unit border
  float slow_x;
  float slow_bottom;
  float slow_width;           // the slow-game notice's box is at most this wide
  float slow_inset;           // within a 1-unit border
  float slow_vertical_inset;  // within a 1-unit border
  float slow_path_gap;        // text to path line
  float slow_line_pitch;
  float pad_toast_offset;  // below the y given
  float pad_toast_inset;   // within a 1-unit border; also the notice's
  float pad_toast_vertical_inset;
  float pad_toast_min_height;  // also the notice's
  float notice_width;          // the notice's box is at most this wide
};

// The design's home metrics (design 1: 4:3, else 16:9).
const kestrin_ui_home_metrics *kestrin_ui_home_metrics_of(int design);

// ---- Records ----

// The hero, or one of the other games' blocks: three lines and the block around them.
struct kestrin_ui_hero_layout {
  kestrin_ui_line over;
  kestrin_ui_line title;
  kestrin_ui_line state;
  kestrin_ui_box box;
};

struct kestrin_ui_tab_layout {
  kestrin_ui_box box;
  kestrin_ui_box underline;
  kestrin_ui_line text;
};

struct kestrin_ui_menu_item_layout {
  kestrin_ui_box box;
  kestrin_ui_line note;  // height 0 for an empty note
  kestrin_ui_line label;
  kestrin_ui_line marker;  // kestrin_ui_item_dot in the label's style
  kestrin_ui_box pill;     // all zero without a pill
};

inline constexpr char kestrin_ui_hotkeys_lead[] = "Item hotkeys are off \xC2\xB7 ";
inline constexpr char kestrin_ui_hotkeys_path[] = "Controls \xE2\x80\xBA Item hotkeys";

// The item hotkeys line below the menu: its lead text then the path to the setting, as one line.
struct kestrin_ui_hotkeys_line_layout {
  kestrin_ui_box box;
  kestrin_ui_line lead;
  kestrin_ui_line path;
};

struct kestrin_ui_hint_layout {
  kestrin_ui_box box;
  kestrin_ui_box cap;
  kestrin_ui_line key;
  kestrin_ui_line label;
};

inline constexpr int kestrin_ui_update_text_bytes = 48;

// The pill that says a newer version is available.
struct kestrin_ui_update_layout {
  kestrin_ui_box box;
  float border;  // outline width
  char text[kestrin_ui_update_text_bytes];
  kestrin_ui_line line;
};

// The toast and the pad toast: a box and its one line.
struct kestrin_ui_toast_layout {
  kestrin_ui_box box;
  kestrin_ui_line text;
};

inline constexpr int kestrin_ui_notice_line_count = 3;
inline constexpr int kestrin_ui_notice_line_bytes = 256;

// A box of up to three wrapped lines (the notice over the game, the home's toast): the first three of the text's
// wrapped lines.
struct kestrin_ui_notice_layout {
  kestrin_ui_box box;
  uint32_t count;    // lines kept, 0..3
  uint32_t wrapped;  // lines the text wrapped into, 0..4
  char lines[kestrin_ui_notice_line_count][kestrin_ui_notice_line_bytes];
  kestrin_ui_line boxes[kestrin_ui_notice_line_count];  // zero past the count
};

// The slow-game notice: up to three lines of text and the path to the setting below them.
struct kestrin_ui_slow_layout {
  kestrin_ui_box box;
  uint32_t count;  // lines kept, 0..3
  char lines[kestrin_ui_notice_line_count][kestrin_ui_notice_line_bytes];
  kestrin_ui_line boxes[kestrin_ui_notice_line_count];  // zero past the count
  kestrin_ui_line path;
};

// ---- Layouts ----
// The upper edge of the hints' row (their lower edge less a hint's height): pages keep their boxes above it.
float kestrin_ui_hints_top(int design);

// The chosen game's name block, every line ending at hero right: 16:9 the over line at hero y, the title (line box
// of title pitch) over gap below it, the state line state gap below the title; 4:3 no over line (width and height
// 0 at hero y). Hero y is the paused one when paused is not 0. The box spans the widest line, hero y to the state
// line's lower edge.
void kestrin_ui_layout_hero(int design, int paused, const char *over, const char *title, const char *state,
                            kestrin_ui_hero_layout *out);
// 16:9: the other two games' blocks at x 96, left-aligned, the first at y 88, the second 48 below the first: over
// line, title at a pitch of 75.6 below it, state 10 below the title; each box as wide as its widest line.
void kestrin_ui_layout_others(const char *const overs[2], const char *const titles[2], const char *const states[2],
                              kestrin_ui_hero_layout out[2]);
// 4:3: three tabs from x 64, 12 apart, each its text width + 48 wide and 90 high at y 28, with an underline 3
// high at y 115 and its text at x + 24, centred in the band of 87 from y 28.
void kestrin_ui_layout_tabs(const char *const labels[3], kestrin_ui_tab_layout out[3]);
// The menu's count items, laid from right to left ending at menu right and stacked upwards from menu bottom, their
// texts centred on each item's middle: marker, label, then the note. An item whose pill flag is set (pill_flags may
// be null: none) and whose note is not empty gets a pill around its note. With hotkeys not null, the item hotkeys
// line takes the menu's bottom and the items rise above it by its height and one item gap.
void kestrin_ui_layout_menu(int design, const char *const *labels, const int *pill_flags, const char *const *notes,
                            int count, kestrin_ui_hotkeys_line_layout *hotkeys, kestrin_ui_menu_item_layout *items);
// The hint bar's hints (kestrin_home_hints) in one row, hint gap apart, centred on the scene width, their lower
// edges at hints bottom; each its key cap (at least its reserved width of digits, within the cap's insets and
// border) then its label, both centred vertically.
void kestrin_ui_layout_hints(int design, const kestrin_home_hint *hints, int count, kestrin_ui_hint_layout *out);
// The version line at x 24 (4:3: 28), its lower edge at version bottom.
void kestrin_ui_layout_version(int design, const char *text, kestrin_ui_line *out);
// The pill saying "· <version> available" (4:3: "<version> available") beside the version line: update position
// 0 right of it (update gap after its text) with its text on the version's baseline, 1 above it (its lower edge
// update gap above the line, pill inset left of its text). The text is cut at a character start to 47 bytes.
void kestrin_ui_layout_update(int design, const kestrin_ui_line *version, const char *version_text,
                              kestrin_ui_update_layout *out);
// The box around the version line when it is focused: pill insets around a line box of 28 (4:3: 34) sharing the
// version's baseline; border is the pill border.
void kestrin_ui_layout_version_link(int design, const kestrin_ui_line *version, kestrin_ui_box *out, float *border);
// The toast centred on the scene width with its lower edge at toast bottom: the text pretty-wrapped to the toast's
// width (kestrin_ui_toast_text's), at most three lines (a longer text's last kept line marked "…"), each centred.
void kestrin_ui_layout_toast(int design, const char *text, kestrin_ui_notice_layout *out);
// The toast's text made to fit its box (kestrin_ui_fit_lines in the toast's style, three lines): at most as wide as
// leaves the box the version line's margin on both sides of the scene. Its last words are never cut.
void kestrin_ui_toast_text(int design, const char *text, char *destination, size_t size);
// Moves the toast up when it meets the box (the menu it must not hide), its lower edge then the item gap above the
// box; it stays where it is otherwise.
void kestrin_ui_toast_clear(int design, const kestrin_ui_box *box, kestrin_ui_notice_layout *toast);
// A one-line box centred on the scene width at y + pad toast offset, its text centred vertically.
void kestrin_ui_layout_pad_toast(int design, const char *text, float y, kestrin_ui_toast_layout *out);
// The text fitted to three lines of notice width within the pad toast's insets (kestrin_ui_fit_lines: its last
// words kept) and pretty-wrapped, each line centred on the scene width; the box at y + pad toast offset, centred,
// the lines centred vertically in it.
void kestrin_ui_layout_notice(int design, const char *text, float y, kestrin_ui_notice_layout *out);
// The slow-game notice at slow x, its lower edge at slow bottom: the text pretty-wrapped (at most three lines, at
// slow line pitch) to the wider of the text and the path, within slow width; the path line slow path gap below.
// Returns the path line's baseline.
float kestrin_ui_layout_slow(int design, const char *text, const char *path, kestrin_ui_slow_layout *out);
