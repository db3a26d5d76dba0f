/*
 * Computes where the controls page's text, boxes, chips and cells go, draws the page from that
 * layout, and maps a point back to a column, row and choice. One layout struct is the shared
 * state: it is zeroed first, then filled for a 16:9 design with two panels or a 4:3 design with a
 * single shown tab. Whatever was not laid out keeps zero size, and drawing and hit testing rely on
 * this to skip it without asking which design or tab is active. Both rebuild the layout from the
 * home state on each call, so the two agree as long as that state is unchanged between them. Most
 * elements are measured at the origin first and moved afterwards, because their place depends on
 * their own size.
 */
#include "pages/controls_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "pages/home_layout.h"
#include "pages/controls.h"

namespace {

// ---------------------------------------------------------------------------------------------------------
// Styles, looks, colours

constexpr const kestrin_ui_style *styles_16_9[kestrin_ui_controls_style_count] = {
    &kestrin_ui_controls_title,        &kestrin_ui_controls_prompt,
    &kestrin_ui_controls_heading,      &kestrin_ui_controls_name,
    &kestrin_ui_controls_cell,         &kestrin_ui_controls_cell_locked,
    &kestrin_ui_controls_cell_waiting, &kestrin_ui_controls_item,
    &kestrin_ui_controls_item_empty,   &kestrin_ui_controls_slots_note,
    &kestrin_ui_controls_shortcut_key, &kestrin_ui_controls_shortcut_label,
    &kestrin_ui_controls_reset,        &kestrin_ui_controls_mode_title,
    &kestrin_ui_controls_mode_text_style, &kestrin_ui_controls_note,
    &kestrin_ui_controls_chip,         nullptr,
    &kestrin_ui_controls_menu_cell,    &kestrin_ui_controls_menu_cell_waiting,
};

// Both tables are indexed by the slot enum, so entries must keep its order. A null entry means the
// design has no such element: here the slots note, in the 16:9 table the tabs. Several slots may
// share a style, as the prompt and the headings do here.
constexpr const kestrin_ui_style *styles_4_3[kestrin_ui_controls_style_count] = {
    &kestrin_ui_controls_title_4_3,        &kestrin_ui_controls_heading_4_3,
    &kestrin_ui_controls_heading_4_3,      &kestrin_ui_row_title_4_3,
    &kestrin_ui_controls_cell_4_3,         &kestrin_ui_controls_cell_locked_4_3,
    &kestrin_ui_controls_cell_waiting_4_3, &kestrin_ui_row_text_4_3,
    &kestrin_ui_row_note_4_3,              nullptr,
    &kestrin_ui_controls_shortcut_key_4_3, &kestrin_ui_help_4_3,
    &kestrin_ui_row_button_4_3,            &kestrin_ui_row_title_4_3,
    &kestrin_ui_row_text_4_3,              &kestrin_ui_page_note_4_3,
    &kestrin_ui_row_button_4_3,            &kestrin_ui_tab_4_3,
    &kestrin_ui_controls_menu_cell_4_3,    &kestrin_ui_controls_menu_cell_waiting_4_3,
};

// Indices into the two style tables, in the same order as their entries. Inserting or moving a
// name means changing both tables and kestrin_ui_controls_style_count with it, or text is measured
// and drawn in a neighbour's style.
enum slot {
  s_title,
  s_prompt,
  s_heading,
  s_name,
  s_cell,
  s_cell_locked,
  s_cell_waiting,
  s_item,
  s_item_empty,
  s_slots_note,
  s_key,
  s_label,
  s_reset,
  s_choice,
  s_text,
  s_note,
  s_chip,
  s_tab,
  s_menu_cell,
  s_menu_cell_waiting,
};

// Corner radii and outline widths of a design, in scene units.
struct look {
  float cell_radius, highlight_radius, chip_radius, chip_outline, key_radius;
};
constexpr look controls_look_16_9 = {6.0f, 6.0f, 5.0f, 1.0f, 4.0f};
constexpr look controls_look_4_3 = {7.0f, 8.0f, 7.0f, 2.0f, 6.0f};
// These two radii are the same in both designs, so they stay out of look.
constexpr float kMenuCellRadius = 6.0f;
constexpr float kPanelRadius = 10.0f;

// Colours without an alpha part. They pass through kestrin_ui_rgb or kestrin_ui_rgba before
// drawing, unlike the accent, which arrives as a finished colour word.
constexpr uint32_t kTitle = 0xF3F1F5;
constexpr uint32_t kText = 0xEFEDF2;  // row names, cells, choice labels
constexpr uint32_t kHeading = 0xA19EAA;
constexpr uint32_t kNote = 0x8F8C98;
constexpr uint32_t kUnboundText = 0x77747F;
constexpr uint32_t kKeyText = 0xD6D3DC;
constexpr uint32_t kShortcutLabel = 0xC9C6CF;
constexpr uint32_t kKeyOutline = 0x4A4752;
constexpr uint32_t kFanNote = 0xECD198;
constexpr uint32_t kResetText = 0xDCD9E1;
constexpr uint32_t kDim = 0x8A8793;
constexpr uint32_t kPanel = 0x0A090D;
constexpr uint32_t kWhite = 0xFFFFFF;

// Cell text with exactly this content is drawn in kUnboundText instead of kText.
constexpr const char *kDash = "\xE2\x80\x94";
constexpr const char *kResetLabel = "Reset to defaults";
// Shared by layout and drawing, so the text that is measured is also the text that is drawn.
constexpr const char *grid_heading_texts[3] = {"Game buttons", "Keyboard", "Gamepad"};
constexpr int order_4_3[6] = {5, 0, 1, 2, 3, 4};  // the 4:3 shortcut rows, Esc first
// Index of Esc in kestrin_controls_shortcuts. The F keys are the indices below it, which is why
// the footer loops run while i < kEsc.
constexpr int kEsc = 5;

// ---------------------------------------------------------------------------------------------------------
// Layout

struct ctx {
  int design;
  const kestrin_home *home;
  const kestrin_ui_style *const *styles;
  kestrin_ui_controls_layout *out;
};

const kestrin_ui_style *style(const ctx &c, int s) { return c.styles[s]; }

// With a null style the line stays as it was, which is zero in a fresh layout. Callers can
// therefore lay out an element that the design lacks, and drawing drops it for its zero height.
void line_at(kestrin_ui_line *out, const kestrin_ui_style *st, const char *text, float x, float y) {
  if (st == nullptr) return;
  pl_line_at(out, st, text, x, y, 0.0f);
}

// The bottom of a line that was not laid out is 0, so stacking code has to take the bottom of the
// last line it really placed.
float bottom(const kestrin_ui_line &line) { return line.y + line.height; }
float bottom(const kestrin_ui_box &box) { return box.y + box.height; }
float right(const kestrin_ui_line &line) { return line.x + line.width; }

// A line centred in a height starting at y.
void centre_in_height(kestrin_ui_line *line, float x, float y, float height) {
  pl_move_line(line, x, y + (height - line->height) / 2.0f);
}

void centre_in_box(kestrin_ui_line *line, const kestrin_ui_box &box) {
  centre_in_height(line, box.x + (box.width - line->width) / 2.0f, box.y, box.height);
}

// True for the one cell under the cursor while an input is being captured. Layout uses this to
// choose the waiting style and the taller cell, and draw_cell tests the same fields, so measured
// and drawn styles match.
bool capturing(const kestrin_home *home, int32_t column, int32_t row) {
  const kestrin_controls &c = home->controls;
  return c.capture != 0 && c.cursor_column == column && c.cursor_row == row;
}

// The column is left out on purpose: the menu pad row is entered with column_keys in 4:3 and
// column_hotkey_keys in 16:9, as the hit test shows, and there is just one cell in the row.
bool capturing_menu(const kestrin_home *home) {
  return home->controls.capture != 0 && home->controls.cursor_row == kestrin_controls_row_menu_pad;
}

// "Needs an original ROM." while the running session cannot change the choice, "Ages and Seasons only for now."
// over a game whose profile refuses it (refusal mask), else none.
const char *refusal_note(const kestrin_home *home, int32_t locked, int32_t mask) {
  // The lock is tested first, so it wins when both reasons apply. The profile's refusal counts
  // only while paused; outside a session a refusal is told by the fan-game texts instead.
  if (locked != 0) return kestrin_ui_controls_original_only;
  if (home->paused != 0 && kestrin_home_refuses(home, mask) != 0) return kestrin_ui_controls_oracles_only;
  return nullptr;
}

// The mask bits 4 for swimming and 8 for item hotkeys are repeated in swim_4_3 and fan_refusal and
// must stay the same there.
const char *swim_note(const kestrin_home *home) { return refusal_note(home, home->swim_hold_locked, 4); }
const char *hotkeys_note(const kestrin_home *home) { return refusal_note(home, home->item_hotkeys_locked, 8); }

// One cell and its text, centred.
void cell(const ctx &c, int32_t column, int32_t row, float x, float y, float width, float height) {
  // Rows outside the button range are dropped before the arrays are indexed. Hotkey rows are
  // stored in the same cells array under their own columns, so the bound holds for them too.
  if (!kestrin_controls_cell_exists(column, row) || row < 0 || row >= kestrin_controls_button_count) return;
  kestrin_ui_box &box = c.out->cells[column][row];
  box = {x, y, width, height};
  // Locked comes before capturing, the same order as in draw_cell. If the two differed, the text
  // would be centred for one style and drawn in another.
  const int s = kestrin_controls_cell_locked(column, row) ? s_cell_locked
                : capturing(c.home, column, row)        ? s_cell_waiting
                                                        : s_cell;
  kestrin_ui_line &text = c.out->cell_texts[column][row];
  // Measured at the origin first, since centring needs the width and height that this call finds.
  line_at(&text, style(c, s), kestrin_controls_cell_text(c.home, column, row), 0.0f, 0.0f);
  centre_in_box(&text, box);
}

// 16:9 choice chips, laid from the last to the first ending at right; returns their height.
float chips(const ctx &c, const char *const texts[kestrin_controls_chip_count], float right_edge, float y,
            kestrin_ui_chip out[kestrin_controls_chip_count]) {
  // Going from last to first lets the row end exactly at right_edge whatever the names' widths.
  // With right_edge 843 and a last name 60 wide, the box is 94 wide and starts at 749; the chip
  // before it ends at 741, leaving the gap of 8.
  float x = right_edge, height = 0.0f;
  for (int i = kestrin_controls_chip_count - 1; i >= 0; --i) {
    kestrin_ui_chip &chip = out[i];
    line_at(&chip.name, style(c, s_chip), texts[i], 0.0f, 0.0f);
    const float width = chip.name.width + 34.0f;
    // Overwritten on each pass, so the height returned is that of chip 0. The chips share one
    // style, and the caller centres its label in this height.
    height = chip.name.height + 10.0f;
    x -= width;
    chip.box = {x, y, width, height};
    // 17 and 5 are half of the 34 and 10 added to the box, which leaves the name in the middle.
    pl_move_line(&chip.name, x + 17.0f, y + 5.0f);
    x -= 8.0f;
  }
  return height;
}

// 4:3 choice chips ending at 1356, 90 high, their texts centred.
void chips_4_3(const char *const texts[kestrin_controls_chip_count], float y,
               kestrin_ui_chip out[kestrin_controls_chip_count]) {
  float x = 1356.0f;
  for (int i = kestrin_controls_chip_count - 1; i >= 0; --i) {
    kestrin_ui_chip &chip = out[i];
    // The style is named directly because no ctx is passed in. It is the entry that s_chip has in
    // the 4:3 table, and drawing looks it up there, so a change to one needs the other.
    pl_line_at(&chip.name, &kestrin_ui_row_button_4_3, texts[i], 0.0f, 0.0f, 41.4f);
    // Short names still get a box of 110. A name 50 wide would need 98 and gets 110, so the last
    // chip starts at 1246 and the one before it ends at 1234.
    const float width = std::max(110.0f, chip.name.width + 48.0f);
    x -= width;
    chip.box = {x, y, width, 90.0f};
    centre_in_box(&chip.name, chip.box);
    x -= 12.0f;
  }
}

// Lines with their tops at y, x positions given, then moved so that their bottoms align; returns the bottom.
float headings(const ctx &c, kestrin_ui_line *lines, const char *const *texts, const float *xs, const float *centres,
               int count, float top) {
  // Two passes are needed, as no line can be placed before the tallest is known. With heights 20
  // and 26 and top 215, the lines go to 221 and 215 and both end at 241, the returned value.
  float tallest = 0.0f;
  for (int i = 0; i < count; ++i) {
    line_at(&lines[i], style(c, s_heading), texts[i], 0.0f, 0.0f);
    tallest = std::max(tallest, lines[i].height);
  }
  for (int i = 0; i < count; ++i) {
    // A centre above zero wins over the left position, so a caller fills one of the two per
    // heading and leaves the other 0. A heading 100 wide with centre 487 starts at 437.
    const float x = centres[i] > 0.0f ? centres[i] - lines[i].width / 2.0f : xs[i];
    pl_move_line(&lines[i], x, top + tallest - lines[i].height);
  }
  return top + tallest;
}

// The title, and the prompt (during a capture) or the 4:3 tabs.
void head(const ctx &c) {
  kestrin_ui_controls_layout &o = *c.out;
  const bool wide = c.design != 1;
  line_at(&o.title, style(c, s_title), "Controls", wide ? 96.0f : 64.0f, wide ? 64.0f : 42.0f);
  const char *prompt = kestrin_controls_prompt(c.home);
  // The prompt takes the tabs' place: the early return below leaves the tabs at zero size, so
  // while a prompt shows they are neither drawn nor hit.
  if (prompt[0] != 0) {
    line_at(&o.prompt, style(c, s_prompt), prompt, 0.0f, 0.0f);
    if (wide) {
      // Aligns the two baselines although the sizes differ. With the title's baseline at 100 and
      // the prompt's 20 below its own top, the prompt's top goes to 80.
      pl_move_line(&o.prompt, right(o.title) + 32.0f, o.title.baseline - (o.prompt.baseline - o.prompt.y));
    } else {
      centre_in_height(&o.prompt, right(o.title) + 40.0f, 24.0f, 90.0f);
    }
    return;
  }
  if (wide) return;
  float x = right(o.title) + 40.0f;
  for (int i = 0; i < kestrin_controls_tab_count; ++i) {
    line_at(&o.tab_texts[i], style(c, s_tab), kestrin_controls_tab_names[i], 0.0f, 0.0f);
    const float width = o.tab_texts[i].width + 48.0f;
    o.tabs[i] = {x, 24.0f, width, 90.0f};
    // The bar covers the lowest 3 of the tab's 90, from 111 to 114. The text is centred in the 87
    // above it, not in the whole tab.
    o.tab_bars[i] = {x, 111.0f, width, 3.0f};
    centre_in_height(&o.tab_texts[i], x + 24.0f, 24.0f, 87.0f);
    x += width + 8.0f;
  }
}

// Reset to defaults: the marker ending at right, the text 14 left of it, both at y.
void reset_lines(const ctx &c, float right_edge, float y) {
  // Placed from right to left: the text's position needs the marker's final x, so the marker is
  // moved first. Both lines have to be measured before either move.
  kestrin_ui_controls_layout &o = *c.out;
  line_at(&o.reset_marker, style(c, s_reset), kestrin_ui_item_dot, 0.0f, 0.0f);
  line_at(&o.reset_text, style(c, s_reset), kResetLabel, 0.0f, 0.0f);
  pl_move_line(&o.reset_marker, right_edge - o.reset_marker.width, y);
  pl_move_line(&o.reset_text, o.reset_marker.x - 14.0f - o.reset_text.width, y);
}

// The fan-game refusal: a fan game chosen on the home whose profile refuses item hotkeys.
bool fan_refusal(const ctx &c) {
  const kestrin_home_fan_game_row *fan = kestrin_home_fan_game(kestrin_home_game(c.home));
  // Applies outside a session only, the opposite of the paused case in refusal_note. The refusal
  // test comes last, after the cheaper ways out.
  if (fan == nullptr || c.home->paused != 0 || kestrin_home_refuses(c.home, 8) == 0) return false;
  // A true result also writes the sentence into the layout, because drawing needs it later and it
  // names the chosen game. snprintf cuts a long title to the buffer and still ends it with a zero.
  // On false the text stays empty.
  std::snprintf(c.out->fan_refusal_text, sizeof c.out->fan_refusal_text,
                "Fan games refuse item hotkeys: they stay off for %s.", kestrin_home_title(fan->hero));
  return true;
}

// The Item hotkeys texts under the row from y: explanation, savestate note, fan-game refusal, note, each 2 below
// the one before. Returns the last bottom.
float hotkeys_texts(const ctx &c, float x, float y) {
  // last follows the lowest text placed so far, so an optional line that is missing leaves no gap.
  // If the savestate note ends at 300, the next line that applies starts at 302, whichever it is.
  kestrin_ui_controls_layout &o = *c.out;
  line_at(&o.hotkeys_text, style(c, s_text), kestrin_ui_controls_mode_text, x, y);
  line_at(&o.hotkeys_savestate, style(c, s_note), kestrin_ui_controls_mode_note, x, bottom(o.hotkeys_text) + 2.0f);
  float last = bottom(o.hotkeys_savestate);
  if (fan_refusal(c)) {
    line_at(&o.fan_refusal, style(c, s_text), o.fan_refusal_text, x, last + 2.0f);
    last = bottom(o.fan_refusal);
  }
  // Kept in the layout so that drawing shows the same string that was measured here. Null means
  // that the choice can be changed, and then the line keeps zero height.
  o.hotkeys_note_text = hotkeys_note(c.home);
  if (o.hotkeys_note_text != nullptr) {
    line_at(&o.hotkeys_note, style(c, s_note), o.hotkeys_note_text, x, last + 2.0f);
    last = bottom(o.hotkeys_note);
  }
  return last;
}

// The item of a hotkey row, centred in the row.
void item_line(const ctx &c, int32_t slot, float x, float y, float height) {
  // An empty item still gets a line, with the placeholder text and its own style. draw_hotkeys
  // makes the same choice, so both places must change together.
  const char *item = kestrin_controls_item(c.home, slot);
  line_at(&c.out->items[slot], style(c, item[0] != 0 ? s_item : s_item_empty),
          kestrin_ui_controls_item_text(c.home, slot), 0.0f, 0.0f);
  centre_in_height(&c.out->items[slot], x, y, height);
}

// A key box: the key text's width + pad_x x 2 wide, its line height + pad_y x 2 high, the text inside it.
void key_box(const ctx &c, int index, float pad_x, float pad_y) {
  kestrin_ui_line &key = c.out->keys[index];
  line_at(&key, style(c, s_key), kestrin_controls_shortcuts[index].key, 0.0f, 0.0f);
  c.out->key_boxes[index] = {0.0f, 0.0f, key.width + 2.0f * pad_x, key.height + 2.0f * pad_y};
}

// The padding must be the one given to key_box, or the text sits off centre: 10 and 2 in the 16:9
// footer, 15 and 3 in the 4:3 tab.
void place_key_box(const ctx &c, int index, float x, float y, float pad_x, float pad_y) {
  kestrin_ui_box &box = c.out->key_boxes[index];
  box.x = x;
  box.y = y;
  pl_move_line(&c.out->keys[index], x + pad_x, y + pad_y);
}

// The menu pad cell: at least minimum wide, its text centred.
void menu_cell(const ctx &c, float minimum, float height) {
  // Like key_box, this finds the size and leaves the position, and the centring of the text, to
  // place_menu_cell.
  kestrin_ui_controls_layout &o = *c.out;
  const bool waiting = capturing_menu(c.home);
  // The outline's two sides are part of the width, so the thicker one of a capture does not eat
  // into the text's space. A text 50 wide gives 76 normally and 78 while waiting; one 30 wide is
  // held at the minimum of 64 in the footer.
  const float outline = waiting ? 2.0f : 1.0f;
  line_at(&o.menu_text, style(c, waiting ? s_menu_cell_waiting : s_menu_cell),
          kestrin_controls_cell_text(c.home, kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad), 0.0f,
          0.0f);
  o.menu_cell = {0.0f, 0.0f, std::max(minimum, o.menu_text.width + 24.0f + 2.0f * outline), height};
}

// Moves the box before the text, since the text is centred on the box's final place.
void place_menu_cell(const ctx &c, float x, float y) {
  c.out->menu_cell.x = x;
  c.out->menu_cell.y = y;
  centre_in_box(&c.out->menu_text, c.out->menu_cell);
}

// ---- 16:9

// One game-button or hotkey row of the 16:9 grid: 56 high, 58 while one of its cells is captured.
float row_height_16_9(const kestrin_home *home, int32_t first_column, int32_t row) {
  // Both columns of the pair are checked, so a capture in either makes the whole row 58 high and
  // pushes the rows below down by 2.
  return capturing(home, first_column, row) || capturing(home, first_column + 1, row) ? 58.0f : 56.0f;
}

float grid_row_16_9(const ctx &c, int32_t first_column, int32_t row, float y, const float *xs, float width,
                    int cell_count, kestrin_ui_line *name, const char *name_text, float name_x) {
  const float height = row_height_16_9(c.home, first_column, row);
  line_at(name, style(c, s_name), name_text, 0.0f, 0.0f);
  centre_in_height(name, name_x, y, height);
  for (int i = 0; i < cell_count; ++i) {
    const int32_t column = first_column + i;
    const float cell_height = capturing(c.home, column, row) ? 58.0f : 56.0f;
    // In a row made taller by a capture, the other cell keeps its 56 and moves down by 1 to stay
    // centred: (58 - 56) / 2.
    cell(c, column, row, xs[i], y + (height - cell_height) / 2.0f, width, cell_height);
  }
  return height;
}

float swim_16_9(const ctx &c, float top_of_section) {
  kestrin_ui_controls_layout &o = *c.out;
  // Settled first because the note decides the spacing as well as the last line. Drawing later
  // reads the stored pointer to dim the row.
  o.swim_note_text = swim_note(c.home);
  const bool unavailable = o.swim_note_text != nullptr;
  // A note needs room below, so the tighter values win it back above: the chips start 34 below the
  // section's top normally (8 + 14 + 12), but 14 below it with a note (8 + 2 + 4).
  const float gap = unavailable ? 2.0f : 14.0f, inset = unavailable ? 4.0f : 12.0f;
  const float t = top_of_section + 8.0f + gap;
  const float chip_height = chips(c, kestrin_ui_controls_swim_choices, 843.0f, t + inset, o.swim_chips);
  line_at(&o.swim_label, style(c, s_choice), "Swimming", 0.0f, 0.0f);
  centre_in_height(&o.swim_label, 149.0f, t + inset, chip_height);
  const float text_y = t + inset + chip_height + 2.0f;
  // 694 is the distance from the label at 149 to the chips' right edge at 843. The wrapped height
  // is known only after this call, so the note and the row's box must follow it.
  kestrin_ui_wrap_pretty(style(c, s_text), kestrin_ui_controls_swim_text, 694.0f, 149.0f, text_y, &o.swim_text);
  float last = text_y + o.swim_text.height;
  if (unavailable) {
    line_at(&o.swim_note, style(c, s_note), o.swim_note_text, 149.0f, last + 2.0f);
    last = bottom(o.swim_note);
  }
  // The box is made last, from the bottom of the lowest text, with the same inset below as above
  // the chips. It is both the highlight and the area that can be hit.
  o.swim_row = {129.0f, t, 734.0f, last + inset - t};
  return bottom(o.swim_row);
}

// A panel's lower edge 25 below its last text, or less where that would reach the hints' row: never nearer to the
// hints than 12.
float panel_bottom_16_9(float text_bottom) {
  // The inner min stops at the hints and the outer max keeps the panel around its own text. With
  // hints at 1040, say, text ending at 980 gives 1005, text ending at 1015 gives 1028, and text
  // ending at 1035 gives 1035.
  return std::max(text_bottom, std::min(text_bottom + 25.0f, kestrin_ui_hints_top(0) - 12.0f));
}

void left_16_9(const ctx &c) {
  kestrin_ui_controls_layout &o = *c.out;
  // The centres are those of the cell columns below: 367 + 240 / 2 = 487 and 623 + 240 / 2 = 743.
  // Changing a cell's x or width means changing its heading's centre.
  static constexpr float xs[3] = {129.0f, 0.0f, 0.0f}, centres[3] = {0.0f, 487.0f, 743.0f};
  float y = headings(c, o.grid_headings, grid_heading_texts, xs, centres, 3, 215.0f) + 14.0f;
  static constexpr float cell_xs[2] = {367.0f, 623.0f};
  // y moves by the height each row really took, so a capture shifts what follows. After the loop
  // it holds one gap of 8 too many, which is taken off again for the reset row.
  for (int32_t row = 0; row < kestrin_controls_button_count; ++row)
    y += grid_row_16_9(c, kestrin_controls_column_keys, row, y, cell_xs, 240.0f, 2, &o.button_names[row],
                       kestrin_controls_buttons[row], 129.0f) +
         8.0f;
  // Laid here for its height, which sizes the reset row. reset_lines then lays it again and moves
  // it, as it needs the row's final y.
  line_at(&o.reset_text, style(c, s_reset), kResetLabel, 0.0f, 0.0f);
  o.reset = {129.0f, y - 8.0f + 18.0f, 734.0f, o.reset_text.height + 12.0f};
  reset_lines(c, 843.0f, o.reset.y + 6.0f);
  const float swim_bottom = swim_16_9(c, bottom(o.reset));
  // The panel comes last because its height depends on where the swimming section ended.
  o.left_panel = {96.0f, 190.0f, 800.0f, panel_bottom_16_9(swim_bottom) - 190.0f};
}

// The footer's groups: the heading, the menu group, then each shown F key with its label.
enum footer_kind { footer_heading, footer_menu, footer_shortcut };
// Width and height of a group that has no place yet. The footer has to know them before it can
// decide where lines break.
struct footer_group {
  footer_kind kind;
  int index;  // the shortcut
  float width, height;
};

// Writes at most seven groups: the heading, the menu group and the kEsc = 5 F keys that may be
// shown. The array passed in must have room for them.
int footer_groups(const ctx &c, footer_group *groups) {
  kestrin_ui_controls_layout &o = *c.out;
  int n = 0;
  o.shortcuts_heading_text = "In game";
  line_at(&o.shortcuts_heading, style(c, s_heading), o.shortcuts_heading_text, 0.0f, 0.0f);
  groups[n++] = {footer_heading, 0, o.shortcuts_heading.width, o.shortcuts_heading.height};
  float width = 0.0f, height = 0.0f;
  // When Esc is not shown its box keeps zero width, and place_group takes that as the sign to
  // leave no space for it.
  if (kestrin_controls_shortcut_shown(c.home, kEsc)) {
    key_box(c, kEsc, 10.0f, 2.0f);
    width += o.key_boxes[kEsc].width + 10.0f;
    height = o.key_boxes[kEsc].height;
  }
  menu_cell(c, 64.0f, 34.0f);
  // Each part adds its width and a gap of 10, and place_group advances by the same amounts. The
  // sums must agree, or lines break at the wrong place or groups overlap.
  width += o.menu_cell.width + 10.0f;
  height = std::max(height, o.menu_cell.height);
  if (c.home->mobile != 0) {
    line_at(&o.back_text, style(c, s_key), "Back", 0.0f, 0.0f);
    o.back_chip = {0.0f, 0.0f, o.back_text.width + 20.0f, o.back_text.height + 4.0f};
    width += o.back_chip.width + 10.0f;
    height = std::max(height, o.back_chip.height);
  }
  line_at(&o.labels[kEsc], style(c, s_label), kestrin_controls_shortcuts[kEsc].label, 0.0f, 0.0f);
  // The label ends the group, so no gap follows it. An Esc box of 50, a menu cell of 64 and a
  // label of 80 make 60 + 74 + 80 = 214.
  groups[n++] = {footer_menu, kEsc, width + o.labels[kEsc].width, std::max(height, o.labels[kEsc].height)};
  for (int i = 0; i < kEsc; ++i) {
    if (!kestrin_controls_shortcut_shown(c.home, i)) continue;
    key_box(c, i, 10.0f, 2.0f);
    line_at(&o.labels[i], style(c, s_label), kestrin_controls_shortcuts[i].label, 0.0f, 0.0f);
    groups[n++] = {footer_shortcut, i, o.key_boxes[i].width + 10.0f + o.labels[i].width,
                   std::max(o.key_boxes[i].height, o.labels[i].height)};
  }
  return n;
}

// Places a group's parts from x, each centred on the line's middle.
void place_group(const ctx &c, const footer_group &g, float x, float middle) {
  kestrin_ui_controls_layout &o = *c.out;
  // Boxes and labels differ in height, so each is centred on the line's middle by its own height
  // instead of sharing a top.
  const auto centre = [middle](float height) { return middle - height / 2.0f; };
  if (g.kind == footer_heading) {
    pl_move_line(&o.shortcuts_heading, x, centre(o.shortcuts_heading.height));
    return;
  }
  if (g.kind == footer_menu) {
    // Widths above zero tell which optional parts footer_groups laid out, so the conditions on Esc
    // and mobile are not repeated here.
    if (o.key_boxes[kEsc].width > 0.0f) {
      place_key_box(c, kEsc, x, centre(o.key_boxes[kEsc].height), 10.0f, 2.0f);
      x += o.key_boxes[kEsc].width + 10.0f;
    }
    place_menu_cell(c, x, centre(o.menu_cell.height));
    x += o.menu_cell.width + 10.0f;
    if (o.back_chip.width > 0.0f) {
      o.back_chip.x = x;
      o.back_chip.y = centre(o.back_chip.height);
      // 10 and 2 are half of the 20 and 4 by which footer_groups made the chip larger than its
      // text.
      pl_move_line(&o.back_text, x + 10.0f, o.back_chip.y + 2.0f);
      x += o.back_chip.width + 10.0f;
    }
    pl_move_line(&o.labels[kEsc], x, centre(o.labels[kEsc].height));
    return;
  }
  place_key_box(c, g.index, x, centre(o.key_boxes[g.index].height), 10.0f, 2.0f);
  pl_move_line(&o.labels[g.index], x + o.key_boxes[g.index].width + 10.0f, centre(o.labels[g.index].height));
}

// The fixed keys' footer, packed into lines at most 824 wide from (968, 930); returns its bottom.
float footer_16_9(const ctx &c) {
  footer_group groups[kestrin_controls_shortcut_count + 1];
  const int n = footer_groups(c, groups);
  constexpr float kLeft = 968.0f, kWidth = 824.0f, kGap = 28.0f;
  float y = 930.0f;
  int first = 0;
  // Greedy filling: groups keep their order and a line takes as many as fit. Widths 100, 300 and
  // 250 use 706 with their gaps; a further 200 would make 934, over 824, so it starts the next
  // line.
  while (first < n) {
    // The first group is taken without a width test. This keeps the loop moving on even when one
    // group is wider than the whole line.
    float used = groups[first].width, height = groups[first].height;
    int end = first + 1;
    while (end < n && used + kGap + groups[end].width <= kWidth) {
      used += kGap + groups[end].width;
      height = std::max(height, groups[end].height);
      ++end;
    }
    float x = kLeft;
    // Placing waits until the line is complete, because its tallest group sets the middle for the
    // others.
    for (int i = first; i < end; ++i) {
      place_group(c, groups[i], x, y + height / 2.0f);
      x += groups[i].width + kGap;
    }
    y += height + 10.0f;
    first = end;
  }
  // Takes off the gap added after the last line. There is at least one line, since the heading and
  // the menu group are present in each case.
  return y - 10.0f;
}

void right_16_9(const ctx &c) {
  kestrin_ui_controls_layout &o = *c.out;
  const float chip_height = chips(c, kestrin_ui_controls_mode_choices, 1771.0f, 227.0f, o.hotkeys_chips);
  line_at(&o.hotkeys_label, style(c, s_choice), "Item hotkeys", 0.0f, 0.0f);
  centre_in_height(&o.hotkeys_label, 989.0f, 227.0f, chip_height);
  const float last = hotkeys_texts(c, 989.0f, 227.0f + chip_height + 2.0f);
  // Starts 12 above the chips at 227 and ends 12 below the last text, so the row's height follows
  // the optional notes.
  o.hotkeys_row = {969.0f, 215.0f, 822.0f, last + 12.0f - 215.0f};
  const char *texts[4] = {"Hotkeys", "Keyboard", "Gamepad", kestrin_controls_item_heading(c.home)};
  // Again the middles of the cell columns, 1155 + 90 and 1351 + 90. The first and last headings
  // start at the left edge of their columns instead.
  static constexpr float xs[4] = {969.0f, 0.0f, 0.0f, 1547.0f}, centres[4] = {0.0f, 1245.0f, 1441.0f, 0.0f};
  float y = headings(c, o.hotkey_headings, texts, xs, centres, 4, bottom(o.hotkeys_row) + 16.0f) + 14.0f;
  static constexpr float cell_xs[2] = {1155.0f, 1351.0f};
  for (int32_t row = 0; row < kestrin_controls_hotkey_count; ++row) {
    const bool slot = row < kestrin_controls_slot_count;
    // The rows after the item slots are set apart by 28. The usual 8 is already in y, so 20 is
    // added. These rows have a keyboard cell only and no item.
    if (row == kestrin_controls_slot_count) y += 28.0f - 8.0f;
    const float height = grid_row_16_9(c, kestrin_controls_column_hotkey_keys, row, y, cell_xs, 180.0f, slot ? 2 : 1,
                                       &o.hotkey_names[row], kestrin_controls_hotkey_rows[row], 969.0f);
    if (slot) item_line(c, row, 1547.0f, y, height);
    y += height + 8.0f;
  }
  line_at(&o.slots_note, style(c, s_slots_note), kestrin_ui_controls_slots, 969.0f, y - 8.0f + 20.0f);
  float text_bottom = bottom(o.slots_note);
  if (kestrin_controls_hotkeys_off_line(c.home)) {
    line_at(&o.off_line, style(c, s_text), kestrin_ui_controls_hotkeys_off, 969.0f, text_bottom + 8.0f);
    text_bottom = bottom(o.off_line);
  }
  // The footer starts at a fixed height and not below the notes, so either can end lower; the
  // panel has to enclose both.
  text_bottom = std::max(text_bottom, footer_16_9(c));
  o.right_panel = {936.0f, 190.0f, 888.0f, panel_bottom_16_9(text_bottom) - 190.0f};
}

// ---- 4:3

// One 4:3 grid row, 90 high: its name at 84 and its cells of the given columns.
void grid_row_4_3(const ctx &c, int32_t first_column, int32_t row, float y, const float *xs, float width,
                  int cell_count, kestrin_ui_line *name, const char *name_text) {
  // Rows here keep 90 during a capture, unlike in 16:9, so nothing below them moves.
  line_at(name, style(c, s_name), name_text, 0.0f, 0.0f);
  centre_in_height(name, 84.0f, y, 90.0f);
  for (int i = 0; i < cell_count; ++i) cell(c, first_column + i, row, xs[i], y, width, 90.0f);
}

void buttons_4_3(const ctx &c) {
  kestrin_ui_controls_layout &o = *c.out;
  static constexpr float xs[3] = {84.0f, 0.0f, 0.0f}, centres[3] = {0.0f, 830.0f, 1186.0f};
  float tallest = 0.0f;
  headings(c, o.grid_headings, grid_heading_texts, xs, centres, 3, 120.0f);
  for (const kestrin_ui_line &h : o.grid_headings) tallest = std::max(tallest, h.height);
  // headings aligned the bottoms, while this design wants the tops level, so y is reset and only
  // the x it worked out is kept. That is also why the tallest height is found again instead of
  // using its return value.
  for (kestrin_ui_line &h : o.grid_headings) pl_move_line(&h, h.x, 120.0f);
  float y = 120.0f + tallest + 4.0f;
  static constexpr float cell_xs[2] = {660.0f, 1016.0f};
  // Rows follow each other without a gap. With the tallest heading 36 high the first row starts at
  // 160 and the fourth at 430.
  for (int32_t row = 0; row < kestrin_controls_button_count; ++row, y += 90.0f)
    grid_row_4_3(c, kestrin_controls_column_keys, row, y, cell_xs, 340.0f, 2, &o.button_names[row],
                 kestrin_controls_buttons[row]);
  o.reset = {64.0f, y + 4.0f, 1312.0f, 90.0f};
  line_at(&o.reset_text, style(c, s_reset), kResetLabel, 0.0f, 0.0f);
  // Centres the text in the row's 90. The height was measured just above, before reset_lines lays
  // the text again.
  reset_lines(c, 1356.0f, o.reset.y + (90.0f - o.reset_text.height) / 2.0f);
}

void hotkeys_4_3(const ctx &c) {
  kestrin_ui_controls_layout &o = *c.out;
  o.hotkeys_row = {64.0f, 120.0f, 1312.0f, 90.0f};
  chips_4_3(kestrin_ui_controls_mode_choices, 120.0f, o.hotkeys_chips);
  line_at(&o.hotkeys_label, style(c, s_choice), "Item hotkeys", 0.0f, 0.0f);
  centre_in_height(&o.hotkeys_label, 84.0f, 120.0f, 90.0f);
  // The texts start 4 below the row, which ends at 210. Here the row's box stays 90 high and does
  // not grow with the notes as in 16:9.
  const float last = hotkeys_texts(c, 84.0f, 214.0f);
  const char *texts[4] = {"Hotkeys", "Keyboard", "Gamepad", kestrin_controls_item_heading(c.home)};
  static constexpr float xs[4] = {84.0f, 0.0f, 0.0f, 872.0f}, centres[4] = {0.0f, 450.0f, 726.0f, 0.0f};
  const float top = last + 10.0f;
  headings(c, o.hotkey_headings, texts, xs, centres, 4, top);
  float tallest = 0.0f;
  // As on the buttons tab, the headings are moved back to one common top, and the tallest sets
  // where the grid begins.
  for (kestrin_ui_line &h : o.hotkey_headings) {
    tallest = std::max(tallest, h.height);
    pl_move_line(&h, h.x, top);
  }
  float y = top + tallest + 4.0f;
  static constexpr float cell_xs[2] = {320.0f, 596.0f};
  for (int32_t row = 0; row < kestrin_controls_hotkey_count; ++row, y += 90.0f) {
    const bool slot = row < kestrin_controls_slot_count;
    if (row == kestrin_controls_slot_count) y += 8.0f;
    grid_row_4_3(c, kestrin_controls_column_hotkey_keys, row, y, cell_xs, 260.0f, slot ? 2 : 1, &o.hotkey_names[row],
                 kestrin_controls_hotkey_rows[row]);
    if (slot) item_line(c, row, 872.0f, y, 90.0f);
  }
  // y is now the bottom of the last row, so the line goes 10 below the grid.
  if (kestrin_controls_hotkeys_off_line(c.home))
    line_at(&o.off_line, style(c, s_text), kestrin_ui_controls_hotkeys_off, 84.0f, y + 10.0f);
}

// The Esc row of the In game tab: its key box, the menu pad cell and the menu label; returns its height.
float esc_row_4_3(const ctx &c, float y) {
  kestrin_ui_controls_layout &o = *c.out;
  // Without an Esc box the menu cell and label keep their columns at 268 and 472, so they stay in
  // line with the rows below.
  const bool esc = kestrin_controls_shortcut_shown(c.home, kEsc) != 0;
  if (esc) key_box(c, kEsc, 15.0f, 3.0f);
  menu_cell(c, 180.0f, 90.0f);
  // Wrapped at y 0 because the row's height depends on how many lines it takes. The lines are
  // moved to their centred place below.
  kestrin_ui_wrap(style(c, s_label), kestrin_controls_menu_label(c.home), 884.0f, 472.0f, 0.0f, &o.menu_label);
  // The tallest part sets the row. A label 120 high makes the row 120, and the menu cell of 90
  // then starts 15 below its top.
  const float height = std::max({90.0f, esc ? o.key_boxes[kEsc].height : 0.0f, o.menu_label.height});
  if (esc) place_key_box(c, kEsc, 84.0f, y + (height - o.key_boxes[kEsc].height) / 2.0f, 15.0f, 3.0f);
  place_menu_cell(c, 268.0f, y + (height - 90.0f) / 2.0f);
  pl_move_wrapped(&o.menu_label, y + (height - o.menu_label.height) / 2.0f);
  return height;
}

// An F-key row of the In game tab; returns its height.
float key_row_4_3(const ctx &c, int index, float y) {
  kestrin_ui_controls_layout &o = *c.out;
  key_box(c, index, 15.0f, 3.0f);
  line_at(&o.labels[index], style(c, s_label), kestrin_controls_shortcuts[index].label, 0.0f, 0.0f);
  // 72 is the least height; a taller box or label raises it, and both are then centred in the
  // result.
  const float height = std::max({72.0f, o.key_boxes[index].height, o.labels[index].height});
  place_key_box(c, index, 84.0f, y + (height - o.key_boxes[index].height) / 2.0f, 15.0f, 3.0f);
  centre_in_height(&o.labels[index], 472.0f, y, height);
  return height;
}

void swim_4_3(const ctx &c, float y) {
  kestrin_ui_controls_layout &o = *c.out;
  chips_4_3(kestrin_ui_controls_swim_choices, y, o.swim_chips);
  line_at(&o.swim_label, style(c, s_choice), "Swimming", 0.0f, 0.0f);
  centre_in_height(&o.swim_label, 84.0f, y, 90.0f);
  kestrin_ui_wrap_pretty(style(c, s_text), kestrin_ui_controls_swim_text, 1272.0f, 84.0f, y + 94.0f, &o.swim_text);
  float last = y + 94.0f + o.swim_text.height;
  // The fan-game text belongs to the time outside a session, and swim_note gives the refusal text
  // only while paused. The two can still appear together when the choice is locked.
  if (c.home->paused == 0 && kestrin_home_refuses(c.home, 4) != 0) {
    line_at(&o.swim_fan, style(c, s_text), kestrin_ui_controls_swim_fan, 84.0f, last + 2.0f);
    last = bottom(o.swim_fan);
  }
  o.swim_note_text = swim_note(c.home);
  if (o.swim_note_text != nullptr) {
    line_at(&o.swim_note, style(c, s_note), o.swim_note_text, 84.0f, last + 2.0f);
    last = bottom(o.swim_note);
  }
  o.swim_row = {64.0f, y, 1312.0f, last + 10.0f - y};
}

void in_game_4_3(const ctx &c) {
  kestrin_ui_controls_layout &o = *c.out;
  o.shortcuts_heading_text = "Fixed keys in game";
  line_at(&o.shortcuts_heading, style(c, s_heading), o.shortcuts_heading_text, 84.0f, 140.0f);
  float y = bottom(o.shortcuts_heading) + 16.0f;
  for (int index : order_4_3) {
    // Esc gets its row even when its key is not shown, because that row also holds the menu pad
    // cell, which must stay reachable.
    if (index != kEsc && !kestrin_controls_shortcut_shown(c.home, index)) continue;
    y += (index == kEsc ? esc_row_4_3(c, y) : key_row_4_3(c, index, y)) + 8.0f;
  }
  // Replaces the gap of 8 after the last row by the wider 24 before the swimming section.
  swim_4_3(c, y - 8.0f + 24.0f);
}

bool inside(const kestrin_ui_box &box, float x, float y) {
  // The size test keeps elements that were not laid out from being hit. The right and lower edges
  // are outside, so of two touching boxes, such as 4:3 rows at 160 and 250, just one answers at y
  // = 250.
  return box.width > 0.0f && box.height > 0.0f && x >= box.x && x < box.x + box.width && y >= box.y &&
         y < box.y + box.height;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

struct painter {
  kestrin_ui_draw *draw;
  const kestrin_home *home;
  const kestrin_ui_style *const *styles;
  const look &l;
  uint32_t accent;  // a colour word
  const kestrin_ui_controls_layout &o;
};

void text(const painter &p, int s, const kestrin_ui_line &line, const char *value, uint32_t colour) {
  const kestrin_ui_style *st = p.styles[s];
  // These tests let the drawing functions ask for optional texts without conditions: a missing
  // style, a line that was not laid out, or a null or empty string draws nothing.
  if (st == nullptr || line.height <= 0.0f || value == nullptr || value[0] == 0) return;
  kestrin_ui_draw_text(p.draw, st, line.x, line.baseline, value, colour);
}

void text_rgb(const painter &p, int s, const kestrin_ui_line &line, const char *value, uint32_t rgb, float opacity) {
  text(p, s, line, value, kestrin_ui_rgba(rgb, opacity));
}

void wrapped(const painter &p, int s, const kestrin_ui_wrapped &w, uint32_t rgb, float opacity) {
  // The array's size bounds the loop too, so a count larger than the stored lines cannot read past
  // them.
  for (uint32_t i = 0; i < w.count && i < static_cast<uint32_t>(kestrin_ui_wrap_line_count); ++i)
    text_rgb(p, s, w.boxes[i], w.lines[i], rgb, opacity);
}

void fill(const painter &p, const kestrin_ui_box &b, float radius, uint32_t colour) {
  if (b.width > 0.0f) kestrin_ui_fill_round_rect(p.draw, b.x, b.y, b.width, b.height, radius, colour);
}

void stroke(const painter &p, const kestrin_ui_box &b, float radius, float width, uint32_t colour) {
  if (b.width > 0.0f) kestrin_ui_stroke_round_rect(p.draw, b.x, b.y, b.width, b.height, radius, width, colour);
}

void panel(const painter &p, const kestrin_ui_box &b) {
  fill(p, b, kPanelRadius, kestrin_ui_rgba(kPanel, 0.92f));
  stroke(p, b, kPanelRadius, 1.0f, kestrin_ui_rgba(kWhite, 0.07f));
}

// A cell of the grid at an opacity: focused, locked or plain.
void draw_cell(const painter &p, int32_t column, int32_t row, float opacity) {
  // The order is that of the layout: locked, then under the cursor, then plain. A locked cell
  // shows no focus even if the cursor is on it.
  const kestrin_ui_box &b = p.o.cells[column][row];
  if (b.width <= 0.0f) return;
  const kestrin_controls &c = p.home->controls;
  const char *value = kestrin_controls_cell_text(p.home, column, row);
  const kestrin_ui_line &line = p.o.cell_texts[column][row];
  if (kestrin_controls_cell_locked(column, row)) {
    kestrin_ui_stroke_dashed_rect(p.draw, b.x, b.y, b.width, b.height, p.l.cell_radius, 1.0f,
                                  kestrin_ui_rgba(kWhite, 0.1f * opacity));
    text_rgb(p, s_cell_locked, line, value, kUnboundText, opacity);
    return;
  }
  if (c.cursor_column == column && c.cursor_row == row) {
    const bool waiting = c.capture != 0;
    // opacity scales the cell's own values. At 0.5 for a grid that is off, a focus fill of 0.06
    // becomes 0.03, and the accent is faded the same way.
    fill(p, b, p.l.cell_radius, kestrin_ui_rgba(kWhite, (waiting ? 0.1f : 0.06f) * opacity));
    stroke(p, b, p.l.cell_radius, waiting ? 2.0f : 1.0f, kestrin_ui_fade(p.accent, opacity));
    text(p, waiting ? s_cell_waiting : s_cell, line, value, kestrin_ui_fade(p.accent, opacity));
    return;
  }
  stroke(p, b, p.l.cell_radius, 1.0f, kestrin_ui_rgba(kWhite, 0.14f * opacity));
  // Wrapped in a string_view to compare the characters; comparing the two pointers would depend on
  // where the text is stored.
  text_rgb(p, s_cell, line, value, std::string_view(value) == kDash ? kUnboundText : kText, opacity);
}

// A row with a label and two chips: Item hotkeys or Swimming.
void choice_line(const painter &p, const kestrin_ui_box &row, const kestrin_ui_line &label, const char *label_text,
                 const kestrin_ui_chip chips[kestrin_controls_chip_count],
                 const char *const names[kestrin_controls_chip_count], int selected, bool focused, float opacity) {
  // The highlight goes down first so that the label and chips lie over it.
  if (focused) fill(p, row, p.l.highlight_radius, kestrin_ui_rgba(kWhite, 0.055f * opacity));
  text_rgb(p, s_choice, label, label_text, kText, opacity);
  for (int i = 0; i < kestrin_controls_chip_count; ++i) {
    const kestrin_ui_chip &chip = chips[i];
    uint32_t outline = kestrin_ui_rgba(kWhite, 0.1f * opacity), colour = kestrin_ui_rgba(kDim, opacity);
    // The chosen chip stays recognisable without focus, by a brighter outline and text. The accent
    // is kept for the row that has the cursor.
    if (i == selected) {
      outline = focused ? kestrin_ui_fade(p.accent, opacity) : kestrin_ui_rgba(kWhite, 0.4f * opacity);
      colour = focused ? kestrin_ui_fade(p.accent, opacity) : kestrin_ui_rgba(kText, opacity);
    }
    stroke(p, chip.box, p.l.chip_radius, p.l.chip_outline, outline);
    text(p, s_chip, chip.name, names[i], colour);
  }
}

void draw_buttons(const painter &p) {
  for (int i = 0; i < 3; ++i) text_rgb(p, s_heading, p.o.grid_headings[i], grid_heading_texts[i], kHeading, 1.0f);
  for (int row = 0; row < kestrin_controls_button_count; ++row) {
    text_rgb(p, s_name, p.o.button_names[row], kestrin_controls_buttons[row], kText, 1.0f);
    draw_cell(p, kestrin_controls_column_keys, row, 1.0f);
    draw_cell(p, kestrin_controls_column_pads, row, 1.0f);
  }
  // Only the row is compared, as the reset row spans both columns.
  const bool focused = p.home->controls.cursor_row == kestrin_controls_row_reset;
  if (focused) fill(p, p.o.reset, p.l.highlight_radius, kestrin_ui_rgba(kWhite, 0.055f));
  const uint32_t colour = focused ? p.accent : kestrin_ui_rgb(kResetText);
  text(p, s_reset, p.o.reset_text, kResetLabel, colour);
  text(p, s_reset, p.o.reset_marker, kestrin_ui_item_dot, colour);
}

void draw_hotkeys(const painter &p) {
  const kestrin_ui_controls_layout &o = p.o;
  // A choice that cannot be changed is dimmed to 0.4 with its explanation. The fan-game refusal
  // and the off line stay at full strength, since they tell the reason.
  const float opacity = hotkeys_note(p.home) != nullptr ? 0.4f : 1.0f;
  choice_line(p, o.hotkeys_row, o.hotkeys_label, "Item hotkeys", o.hotkeys_chips, kestrin_ui_controls_mode_choices,
              kestrin_controls_hotkeys_on(p.home), p.home->controls.cursor_row == kestrin_controls_row_item_hotkeys,
              opacity);
  text_rgb(p, s_text, o.hotkeys_text, kestrin_ui_controls_mode_text, kHeading, opacity);
  text_rgb(p, s_note, o.hotkeys_savestate, kestrin_ui_controls_mode_note, kNote, opacity);
  text_rgb(p, s_text, o.fan_refusal, o.fan_refusal_text, kFanNote, 1.0f);
  text_rgb(p, s_note, o.hotkeys_note, o.hotkeys_note_text, kNote, opacity);
  // Separate from the opacity above: the grid fades when item hotkeys are off, whether or not the
  // choice itself can be changed.
  const float grid = kestrin_controls_hotkeys_on(p.home) ? 1.0f : 0.5f;
  const char *texts[4] = {"Hotkeys", "Keyboard", "Gamepad", kestrin_controls_item_heading(p.home)};
  for (int i = 0; i < 4; ++i) text_rgb(p, s_heading, o.hotkey_headings[i], texts[i], kHeading, grid);
  for (int row = 0; row < kestrin_controls_hotkey_count; ++row) {
    text_rgb(p, s_name, o.hotkey_names[row], kestrin_controls_hotkey_rows[row], kText, grid);
    draw_cell(p, kestrin_controls_column_hotkey_keys, row, grid);
    if (row < kestrin_controls_slot_count) {
      draw_cell(p, kestrin_controls_column_hotkey_pads, row, grid);
      const bool empty = kestrin_controls_item(p.home, row)[0] == 0;
      text_rgb(p, empty ? s_item_empty : s_item, o.items[row], kestrin_ui_controls_item_text(p.home, row),
               empty ? kNote : kKeyText, grid);
    }
  }
  // Has no style and no layout in 4:3, so there text() returns without drawing.
  text_rgb(p, s_slots_note, o.slots_note, kestrin_ui_controls_slots, kHeading, grid);
  text_rgb(p, s_text, o.off_line, kestrin_ui_controls_hotkeys_off, kHeading, 1.0f);
}

void draw_swim(const painter &p) {
  const kestrin_ui_controls_layout &o = p.o;
  // Reads the note stored by the layout, so dimming and note appear together.
  const float opacity = o.swim_note_text != nullptr ? 0.4f : 1.0f;
  choice_line(p, o.swim_row, o.swim_label, "Swimming", o.swim_chips, kestrin_ui_controls_swim_choices,
              p.home->controls.swim_hold != 0 ? kestrin_controls_chip_on : kestrin_controls_chip_off,
              p.home->controls.cursor_row == kestrin_controls_row_swimming, opacity);
  wrapped(p, s_text, o.swim_text, kHeading, opacity);
  // Laid out by the 4:3 tab only; in 16:9 the line has zero height and is skipped.
  text_rgb(p, s_text, o.swim_fan, kestrin_ui_controls_swim_fan, kFanNote, 1.0f);
  text_rgb(p, s_note, o.swim_note, o.swim_note_text, kNote, opacity);
}

void draw_menu_cell(const painter &p) {
  const kestrin_ui_controls_layout &o = p.o;
  if (o.menu_cell.width <= 0.0f) return;
  const kestrin_controls &c = p.home->controls;
  const char *value =
      kestrin_controls_cell_text(p.home, kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad);
  // Matches on the row alone, like capturing_menu, so the style drawn is the one that was measured
  // whichever column the cursor holds.
  if (c.cursor_row == kestrin_controls_row_menu_pad) {
    const bool waiting = c.capture != 0;
    fill(p, o.menu_cell, kMenuCellRadius, kestrin_ui_rgba(kWhite, waiting ? 0.1f : 0.06f));
    stroke(p, o.menu_cell, kMenuCellRadius, waiting ? 2.0f : 1.0f, p.accent);
    text(p, waiting ? s_menu_cell_waiting : s_menu_cell, o.menu_text, value, p.accent);
    return;
  }
  stroke(p, o.menu_cell, kMenuCellRadius, 1.0f, kestrin_ui_rgba(kWhite, 0.14f));
  text(p, s_menu_cell, o.menu_text, value, kestrin_ui_rgb(std::string_view(value) == kDash ? kUnboundText : kText));
}

void draw_shortcuts(const painter &p) {
  const kestrin_ui_controls_layout &o = p.o;
  text(p, s_heading, o.shortcuts_heading, o.shortcuts_heading_text, kestrin_ui_rgb(kHeading));
  // Goes over the hidden shortcuts too; their boxes and lines have zero size. The Esc label is
  // laid out in 16:9 only, and the wrapped menu label below takes its place in 4:3.
  for (int i = 0; i < kestrin_controls_shortcut_count; ++i) {
    stroke(p, o.key_boxes[i], p.l.key_radius, 1.0f, kestrin_ui_rgb(kKeyOutline));
    text(p, s_key, o.keys[i], kestrin_controls_shortcuts[i].key, kestrin_ui_rgb(kKeyText));
    text(p, s_label, o.labels[i], kestrin_controls_shortcuts[i].label, kestrin_ui_rgb(kShortcutLabel));
  }
  wrapped(p, s_label, o.menu_label, kShortcutLabel, 1.0f);
  stroke(p, o.back_chip, p.l.key_radius, 1.0f, kestrin_ui_rgb(kKeyOutline));
  text(p, s_key, o.back_text, "Back", kestrin_ui_rgb(kKeyText));
  draw_menu_cell(p);
}

// The shown tab's box with its two upper corners rounded (radius 7), as a 14-point polygon.
void tab_background(const painter &p, const kestrin_ui_box &b) {
  constexpr float kRadius = 7.0f, kStep = 18.0f * 3.14159265f / 180.0f;
  // Two lower corners and six points for each rounded one: 2 + 2 x 6 = 14. A change to the number
  // of steps must change this size.
  float points[14][2];
  int n = 0;
  points[n][0] = b.x;
  points[n++][1] = b.y + b.height;
  // Steps of 18 degrees from 0 to 90. i = 0 gives (x, y + 7) on the left side and i = 5 gives (x +
  // 7, y) on the top, so the arc joins both edges.
  for (int i = 0; i <= 5; ++i) {  // upper left, from the left side to the top
    const float a = static_cast<float>(i) * kStep;
    points[n][0] = b.x + kRadius - kRadius * std::cos(a);
    points[n++][1] = b.y + kRadius - kRadius * std::sin(a);
  }
  // Counts down so that the outline goes on in the same direction. Counting up would make it cross
  // itself at the top edge.
  for (int i = 5; i >= 0; --i) {  // upper right, from the top to the right side
    const float a = static_cast<float>(i) * kStep;
    points[n][0] = b.x + b.width - kRadius + kRadius * std::cos(a);
    points[n++][1] = b.y + kRadius - kRadius * std::sin(a);
  }
  points[n][0] = b.x + b.width;
  points[n++][1] = b.y + b.height;
  kestrin_ui_fill_polygon(p.draw, points, n, kestrin_ui_rgba(kWhite, 0.07f));
}

void draw_tabs(const painter &p) {
  const int shown = kestrin_controls_tab(p.home);
  const bool on_tabs = p.home->controls.cursor_row == kestrin_controls_row_tabs;
  for (int i = 0; i < kestrin_controls_tab_count; ++i) {
    // During a prompt the tabs have no size, and the polygon and bar must not be drawn for them,
    // since neither goes through a helper that checks.
    if (p.o.tabs[i].width <= 0.0f) continue;
    uint32_t colour = kestrin_ui_rgb(kDim);
    if (i == shown) {
      const kestrin_ui_box &bar = p.o.tab_bars[i];
      kestrin_ui_fill_rect(p.draw, bar.x, bar.y, bar.width, bar.height, p.accent);
      if (on_tabs) tab_background(p, p.o.tabs[i]);
      colour = on_tabs ? p.accent : kestrin_ui_rgb(kTitle);
    }
    text(p, s_tab, p.o.tab_texts[i], kestrin_controls_tab_names[i], colour);
  }
}

}  // namespace

// Values other than 1 mean 16:9, the same rule as in the layout and drawing.
const kestrin_ui_style *const *kestrin_ui_controls_styles(int design) {
  return design == 1 ? styles_4_3 : styles_16_9;
}

// Used for measuring and for drawing, so an empty slot shows the placeholder in both. The result
// is either the item's own text or a literal, and the caller does not free it.
const char *kestrin_ui_controls_item_text(const kestrin_home *home, int32_t slot) {
  const char *item = kestrin_controls_item(home, slot);
  return item[0] != 0 ? item : "Empty";
}

// out is cleared before anything else, so a struct used before keeps nothing from another design
// or tab. With a null home it stays cleared, which draws nothing and cannot be hit.
void kestrin_ui_layout_controls(int design, const kestrin_home *home, kestrin_ui_controls_layout *out) {
  *out = {};
  if (home == nullptr) return;
  const ctx c{design == 1 ? 1 : 0, home, kestrin_ui_controls_styles(design), out};
  head(c);
  if (c.design == 0) {
    left_16_9(c);
    right_16_9(c);
    return;
  }
  // A single tab is filled in; the other tabs' elements stay at zero size and so need no test when
  // hit. An unknown tab value falls back to the buttons.
  switch (kestrin_controls_tab(home)) {
    case kestrin_controls_tab_hotkeys:
      hotkeys_4_3(c);
      break;
    case kestrin_controls_tab_in_game:
      in_game_4_3(c);
      break;
    default:
      buttons_4_3(c);
      break;
  }
}

// Draws back to front: a panel is painted before the texts and cells on it. The layout lives on
// the stack for this one call.
void kestrin_ui_controls_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent) {
  if (draw == nullptr || home == nullptr) return;
  kestrin_ui_controls_layout o;
  kestrin_ui_layout_controls(home->design, home, &o);
  const bool wide = home->design != 1;
  const painter p{draw, home, kestrin_ui_controls_styles(home->design), wide ? controls_look_16_9 : controls_look_4_3, accent, o};
  text(p, s_title, o.title, "Controls", kestrin_ui_rgb(kTitle));
  text(p, s_prompt, o.prompt, kestrin_controls_prompt(home), accent);
  if (wide) {
    panel(p, o.left_panel);
    draw_buttons(p);
    draw_swim(p);
    panel(p, o.right_panel);
    draw_hotkeys(p);
    draw_shortcuts(p);
    return;
  }
  draw_tabs(p);
  // Must choose the same case as the layout's switch, or it would draw elements that have no size.
  switch (kestrin_controls_tab(home)) {
    case kestrin_controls_tab_hotkeys:
      draw_hotkeys(p);
      break;
    case kestrin_controls_tab_in_game:
      draw_shortcuts(p);
      draw_swim(p);
      break;
    default:
      draw_buttons(p);
      break;
  }
}

// Returns 1 on a hit and 0 otherwise, and each output pointer may be null. On a miss column and
// row keep their old values, while choice is set to -1.
int kestrin_ui_controls_hit(const kestrin_home *home, float x, float y, int32_t *column, int32_t *row,
                            int32_t *choice) {
  if (choice != nullptr) *choice = -1;
  if (home == nullptr) return 0;
  kestrin_ui_controls_layout o;
  kestrin_ui_layout_controls(home->design, home, &o);
  int32_t hit_column = 0, hit_row = 0, hit_choice = -1;
  bool hit = false;
  // Records a target and sets hit, which ends the loops and closes the later tests. The first
  // match wins, so the order of the tests below matters.
  const auto take = [&](int32_t c, int32_t r, int32_t ch) {
    hit_column = c;
    hit_row = r;
    hit_choice = ch;
    hit = true;
  };
  for (int32_t i = 0; i < kestrin_controls_tab_count && !hit; ++i)
    if (inside(o.tabs[i], x, y)) take(kestrin_controls_tab_column(i), kestrin_controls_row_tabs, i);
  // Covers the button and the hotkey cells, since both are stored by column and row. Locked cells
  // are passed over, so a point on one goes on to the later tests.
  for (int32_t c = 0; c < kestrin_controls_column_count && !hit; ++c)
    for (int32_t r = 0; r < kestrin_controls_button_count && !hit; ++r)
      if (!kestrin_controls_cell_locked(c, r) && inside(o.cells[c][r], x, y)) take(c, r, -1);
  if (!hit && inside(o.reset, x, y)) take(kestrin_controls_column_keys, kestrin_controls_row_reset, -1);
  if (!hit && inside(o.menu_cell, x, y))
    take(home->design == 1 ? kestrin_controls_column_keys : kestrin_controls_column_hotkey_keys,
         kestrin_controls_row_menu_pad, -1);
  // Chips are tested before the row that contains them. A point on the second chip gives choice 1;
  // elsewhere in the row it gives the same row with choice -1. Testing the row first would hide
  // the chips.
  for (int32_t i = 0; i < kestrin_controls_chip_count && !hit; ++i)
    if (inside(o.swim_chips[i].box, x, y)) take(kestrin_controls_column_keys, kestrin_controls_row_swimming, i);
  if (!hit && inside(o.swim_row, x, y)) take(kestrin_controls_column_keys, kestrin_controls_row_swimming, -1);
  for (int32_t i = 0; i < kestrin_controls_chip_count && !hit; ++i)
    if (inside(o.hotkeys_chips[i].box, x, y))
      take(kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys, i);
  if (!hit && inside(o.hotkeys_row, x, y))
    take(kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys, -1);
  if (!hit) return 0;
  // Written only after a hit, so a caller may pass its current cursor and keep it when nothing is
  // under the point.
  if (column != nullptr) *column = hit_column;
  if (row != nullptr) *row = hit_row;
  if (choice != nullptr) *choice = hit_choice;
  return 1;
}
