/*
 * Works out where each text line and box of the home screen and the pause menu goes, in the 16:9
 * design or, for design 1, the 4:3 design. Both share the same code and differ in their style
 * table, metrics and few constants. Most functions first lay their lines at a provisional position
 * to learn their sizes, then build the box and move the lines into it. The menu, hints, toast and
 * slow notice are placed from their bottom edge upwards, the hero blocks from the top down. The
 * version line must be laid out before its update line and link box, and a toast before it is
 * moved clear of another box.
 */
#include "pages/home_layout.h"

#include <algorithm>
#include <cstdio>

namespace {

// Indexed by the kestrin_ui_home_slot constants, so the order here and in styles_4_3 must follow
// them. The null entry stands where the 4:3 table has its tab style; this design has none, so that
// slot must not be used for measuring here. The pad toast shares the toast's style.
constexpr const kestrin_ui_style *styles_16_9[kestrin_ui_home_style_count] = {
    &kestrin_ui_hero_over,  &kestrin_ui_hero_title,
    &kestrin_ui_hero_state, &kestrin_ui_item_note,
    &kestrin_ui_item_label, &kestrin_ui_hint_key,
    &kestrin_ui_hint_label, &kestrin_ui_version,
    &kestrin_ui_toast,      nullptr,
    &kestrin_ui_slow_path,  &kestrin_ui_toast,
    &kestrin_ui_menu_line,
};

constexpr const kestrin_ui_style *styles_4_3[kestrin_ui_home_style_count] = {
    &kestrin_ui_hero_over_4_3,  &kestrin_ui_hero_title_4_3, &kestrin_ui_hero_state_4_3, &kestrin_ui_item_note_4_3,
    &kestrin_ui_item_label_4_3, &kestrin_ui_hint_key_4_3,   &kestrin_ui_hint_label_4_3, &kestrin_ui_version_4_3,
    &kestrin_ui_toast_4_3,      &kestrin_ui_tab_4_3,        &kestrin_ui_slow_path_4_3,  &kestrin_ui_pad_toast_4_3,
    &kestrin_ui_menu_line_4_3,
};

// Distances are in scene units, with x measured from the left and y from the top. A minimum of 0
// leaves the size to the content: a menu item here is as high as its label's line box plus 6 above
// and 6 below.
constexpr kestrin_ui_home_metrics metrics_16_9 = {
    .scene_width = 1920,
    .hero_y = 88,
    .hero_y_paused = 88,
    .hero_right = 1824,
    .over_gap = 16,
    .state_gap = 20,
    .title_pitch = 120,
    .menu_right = 1888,
    .menu_bottom = 1004,
    .item_gap = 4,
    .hotkeys_inset = 6,
    .item_min_width = 720,
    .item_min_height = 0,
    .item_vertical_inset = 6,
    .item_right_inset = 36,
    .item_left_inset = 40,
    .item_inner_gap = 28,
    .item_label_pitch = 0,
    .hints_bottom = 1062,
    .hint_gap = 36,
    .hint_min_height = 0,
    .hint_inset = 10,
    .hint_vertical_inset = 4,
    .key_label_gap = 10,
    .key_cap_inset = 9,
    .key_cap_vertical_inset = 1,
    .version_bottom = 1060,
    .update_position = 0,
    .update_gap = 10,
    .pill_inset = 12,
    .pill_vertical_inset = 4,
    .pill_border = 1,
    .toast_bottom = 1002,
    .toast_inset = 26,
    .toast_vertical_inset = 14,
    .slow_x = 96,
    .slow_bottom = 984,
    .slow_width = 760,
    .slow_inset = 26,
    .slow_vertical_inset = 16,
    .slow_path_gap = 6,
    .slow_line_pitch = 32.4f,
    .pad_toast_offset = 16,
    .pad_toast_inset = 26,
    .pad_toast_vertical_inset = 14,
    .pad_toast_min_height = 0,
    .notice_width = 1200,
};

// This design gives menu items and hints a minimum height of 90. With hints of that height their
// row starts at 1072 - 90 = 982, which keeps it 12 below the menu's bottom at 970. The hero starts
// at 124, under the tabs that end at 28 + 90 = 118, and moves up to 96 while paused.
constexpr kestrin_ui_home_metrics metrics_4_3 = {
    .scene_width = 1440,
    .hero_y = 124,
    .hero_y_paused = 96,
    .hero_right = 1376,
    .over_gap = 0,
    .state_gap = 14,
    .title_pitch = 120,
    .menu_right = 1404,
    .menu_bottom = 970,
    .item_gap = 4,
    .hotkeys_inset = 4,
    .item_min_width = 640,
    .item_min_height = 90,
    .item_vertical_inset = 0,
    .item_right_inset = 28,
    .item_left_inset = 36,
    .item_inner_gap = 24,
    .item_label_pitch = 63.8f,
    .hints_bottom = 1072,
    .hint_gap = 16,
    .hint_min_height = 90,
    .hint_inset = 20,
    .hint_vertical_inset = 0,
    .key_label_gap = 12,
    .key_cap_inset = 10,
    .key_cap_vertical_inset = 0,
    .version_bottom = 1042,
    .update_position = 1,
    .update_gap = 9,
    .pill_inset = 14,
    .pill_vertical_inset = 5,
    .pill_border = 2,
    .toast_bottom = 960,
    .toast_inset = 28,
    .toast_vertical_inset = 16,
    .slow_x = 64,
    .slow_bottom = 960,
    .slow_width = 640,
    .slow_inset = 28,
    .slow_vertical_inset = 18,
    .slow_path_gap = 6,
    .slow_line_pitch = 39,
    .pad_toast_offset = 12,
    .pad_toast_inset = 30,
    .pad_toast_vertical_inset = 0,
    .pad_toast_min_height = 90,
    .notice_width = 1240,
};

// The few numbers of a design that are not in its metrics.
struct design_constants {
  // Left edge of the version line, which toast_width also uses as the margin on both sides of a
  // toast.
  float version_x;
  float link_pitch;  // the version link's line box
  const char *update_prefix;
};
constexpr design_constants constants_16_9 = {24.0f, 28.0f, "\xC2\xB7 "};
constexpr design_constants constants_4_3 = {28.0f, 34.0f, ""};

// The other games' blocks.
constexpr float others_x = 96.0f, others_y = 88.0f, others_title_pitch = 75.6f, others_state_gap = 10.0f,
                others_block_gap = 48.0f;

// The tabs.
constexpr float tabs_x = 64.0f, tabs_gap = 12.0f, tab_padding = 48.0f, tab_text_inset = 24.0f, tab_y = 28.0f,
                tab_height = 90.0f, tab_band = 87.0f, underline_y = 115.0f, underline_height = 3.0f;

// A menu item's note in a pill: the room the pill takes on each side of the note, and its extra height.
constexpr float pill_room = 10.0f, pill_padding = 20.0f, pill_extra_height = 4.0f;

// Any design other than 1 gets the 16:9 values, here and in the two lookups that follow, so a
// stray number still finds a complete set.
const kestrin_ui_home_metrics &metrics(int design) { return design == 1 ? metrics_4_3 : metrics_16_9; }
const design_constants &constants(int design) { return design == 1 ? constants_4_3 : constants_16_9; }
const kestrin_ui_style *style(int design, int slot) { return kestrin_ui_home_styles(design)[slot]; }

// Null and "" count alike, so callers can leave out a note or a text either way.
bool empty(const char *text) { return text == nullptr || *text == '\0'; }

float right_edge(const kestrin_ui_line &line) { return line.x + line.width; }

// Places a line with its right edge at right.
void end_at(kestrin_ui_line *line, float right, float y) { pl_move_line(line, right - line->width, y); }

// Places a line at x, centred vertically on middle.
void centre_on(kestrin_ui_line *line, float x, float middle) { pl_move_line(line, x, middle - line->height / 2.0f); }

// A wrapped text's first three lines, copied into a notice's 256-byte lines with their boxes; returns the count.
// Nothing goes unmarked: a line wider than the width (a long path standing alone) is fitted to it
// (kestrin_ui_fit_line), and the last line kept ends in "…" when lines after it are dropped.
uint32_t keep_three(const kestrin_ui_style *line_style, const kestrin_ui_wrapped &wrapped, float width,
                    char (*lines)[kestrin_ui_notice_line_bytes], kestrin_ui_line *boxes) {
  // Caps the copy at the size of the notice's arrays, however many lines the wrapping gave.
  const uint32_t count = std::min<uint32_t>(wrapped.count, kestrin_ui_notice_line_count);
  for (uint32_t i = 0; i < count; ++i) {
    // The four extra bytes are for the ellipsis, three bytes in UTF-8, and a terminating zero.
    char line[kestrin_ui_wrap_line_bytes + 4];
    // True only for the last line kept, and only when more follow. Of five wrapped lines three are
    // kept, and the one at index 2 gets the mark.
    const bool dropped_after = i + 1 == count && wrapped.count > count;
    std::snprintf(line, sizeof line, "%s%s", wrapped.lines[i], dropped_after ? "\xE2\x80\xA6" : "");
    // The fitting comes after the ellipsis is added, so that the mark counts towards the width as
    // well.
    kestrin_ui_fit_line(line_style, line, width, lines[i], kestrin_ui_notice_line_bytes);
    boxes[i] = wrapped.boxes[i];
    // The copied box has the width of the wrapped text; the ellipsis or the fitting may have
    // changed the text, so the width is measured again. Callers centre the lines and size their
    // boxes by it.
    boxes[i].width = kestrin_ui_text_width(line_style, lines[i]);
  }
  return count;
}

// The text fitted to three lines of the room (kestrin_ui_fit_lines: its last words kept) and pretty-wrapped in the
// slot's style, each line centred on the scene width and stacked down from y 0; the box's width the widest line's
// (the caller places the box and moves the lines down with it). Returns the lines' height.
float centred_lines(int design, int slot, const char *text, float room, kestrin_ui_notice_layout *out) {
  const kestrin_ui_style *line_style = style(design, slot);
  *out = {};
  char fitted[kestrin_ui_line_text_bytes];
  // Shortening the text before it is wrapped lets the cut fall where kestrin_ui_fit_lines chooses;
  // keep_three then only has to catch what still does not fit.
  kestrin_ui_fit_lines(line_style, text, room, kestrin_ui_notice_line_count, fitted, sizeof fitted);
  const float text_width = empty(fitted) ? 0.0f : kestrin_ui_text_width(line_style, fitted);
  kestrin_ui_wrapped wrapped;
  // Asks for no more width than the text itself takes, so a short text gets a narrow box. A text
  // 300 wide in a room of 1000 passes 300, and one of 2000 passes 1000.
  kestrin_ui_wrap_pretty(line_style, fitted, kestrin_ui_wrap_width(line_style, fitted, std::min(text_width, room)),
                         0.0f, 0.0f, &wrapped);
  // Keeps the number of lines before the cut to three, so a value above count shows that lines
  // were dropped.
  out->wrapped = wrapped.count;
  out->count = keep_three(line_style, wrapped, room, out->lines, out->boxes);
  float widest = 0.0f, lines_height = 0.0f;
  for (uint32_t i = 0; i < out->count; ++i) {
    // lines_height is the sum of the lines above, so it serves as this line's y and, after the
    // loop, as the total height.
    pl_move_line(&out->boxes[i], (metrics(design).scene_width - out->boxes[i].width) / 2.0f, lines_height);
    widest = std::max(widest, out->boxes[i].width);
    lines_height += out->boxes[i].height;
  }
  // Only the width is set. The caller has to read it before it fills the box with the final width,
  // borders included.
  out->box.width = widest;
  return lines_height;
}

// The widest a toast's text is: the version line's margin left on both sides of the scene.
float toast_width(int design) {
  const kestrin_ui_home_metrics &m = metrics(design);
  // Each side loses the inset and a border of 1 as well as the margin. In 16:9 that is 1920 - 54 -
  // 48 = 1818, so the widest box is 1872 and leaves 24 free on either side.
  return m.scene_width - 2.0f * (m.toast_inset + 1.0f) - 2.0f * constants(design).version_x;
}

// Stacks a hero-like block's three lines downwards from y at x 0: the over line (none without its style: width
// and height 0), the title over_gap below it at title_pitch, the state line state_gap below the title. The box
// spans the widest line, y to the state line's lower edge; the caller gives the lines and the box their x.
void stack_block(const kestrin_ui_style *const block_styles[3], const char *const texts[3], float y, float over_gap,
                 float title_pitch, float state_gap, kestrin_ui_hero_layout *out) {
  *out = {};
  // A block without an over line still gets a line of no height at y, so the title's position
  // below needs no second case; in 4:3, where over_gap is 0 too, the title starts at y itself.
  if (block_styles[0] != nullptr)
    pl_line_at(&out->over, block_styles[0], texts[0], 0.0f, y, 0.0f);
  else
    out->over = {0.0f, y, 0.0f, 0.0f, y};
  pl_line_at(&out->title, block_styles[1], texts[1], 0.0f, y + out->over.height + over_gap, title_pitch);
  pl_line_at(&out->state, block_styles[2], texts[2], 0.0f, out->title.y + out->title.height + state_gap, 0.0f);
  const float widest = std::max({out->over.width, out->title.width, out->state.width});
  pl_box(&out->box, 0.0f, y, widest, out->state.y + out->state.height - y);
}

// Lays the hotkeys line at the menu's bottom; returns the items' new bottom.
float layout_hotkeys_line(int design, kestrin_ui_hotkeys_line_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  const kestrin_ui_style *line_style = style(design, kestrin_ui_home_slot_menu_line);
  *out = {};
  // Both parts are laid at the origin only to learn their sizes, because the line is built from
  // its right edge: the path ends where the items' markers end, and the lead ends where the path
  // begins.
  pl_line_at(&out->lead, line_style, kestrin_ui_hotkeys_lead, 0.0f, 0.0f, 0.0f);
  pl_line_at(&out->path, line_style, kestrin_ui_hotkeys_path, 0.0f, 0.0f, 0.0f);
  const float height = out->path.height + m.hotkeys_inset;
  const float y = m.menu_bottom - height;
  end_at(&out->path, m.menu_right - m.item_right_inset, y + m.hotkeys_inset);
  end_at(&out->lead, out->path.x, y + m.hotkeys_inset);
  pl_box(&out->box, out->lead.x, y, m.menu_right - out->lead.x, height);
  // The items have to end one gap above this line. In 16:9 a path 30 high gives a box of 36 from y
  // 968, and the items' bottom becomes 964.
  return y - m.item_gap;
}

void layout_item(int design, const char *label, bool pill, const char *note, float y, float height,
                 kestrin_ui_menu_item_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  const kestrin_ui_style *label_style = style(design, kestrin_ui_home_slot_item_label);
  const float middle = y + height / 2.0f;
  *out = {};
  // The item is laid from right to left: marker, label, then note, each centred on the same middle
  // line. A longer label therefore pushes the note left and never moves the marker.
  pl_line_at(&out->marker, label_style, kestrin_ui_item_dot, 0.0f, 0.0f, m.item_label_pitch);
  centre_on(&out->marker, m.menu_right - m.item_right_inset - out->marker.width, middle);
  pl_line_at(&out->label, label_style, label, 0.0f, 0.0f, m.item_label_pitch);
  centre_on(&out->label, out->marker.x - m.item_inner_gap - out->label.width, middle);
  const float pill_inset = pill ? pill_room : 0.0f;
  if (empty(note)) {
    // An absent note keeps a position but has no size, so the width sum below and anything reading
    // the note need no special case.
    out->note = {out->label.x - m.item_inner_gap, middle, 0.0f, 0.0f, middle};
  } else {
    pl_line_at(&out->note, style(design, kestrin_ui_home_slot_item_note), note, 0.0f, 0.0f, 0.0f);
    centre_on(&out->note, out->label.x - m.item_inner_gap - pill_inset - out->note.width, middle);
  }
  // Adds up the same distances as the placement above, so a wide item keeps item_left_inset free
  // before its note or pill. In 16:9 a marker of 20, a label of 300 and a note of 400 in a pill
  // need 872, more than the minimum of 720. The box then starts at 1888 - 872 = 1016 and the pill
  // at 1056, 40 further in.
  const float width =
      std::max(m.item_min_width, m.item_left_inset + 2.0f * pill_inset + out->note.width + m.item_inner_gap +
                                     out->label.width + m.item_inner_gap + out->marker.width + m.item_right_inset);
  pl_box(&out->box, m.menu_right - width, y, width, height);
  // The pill reaches pill_room beyond the note on each side, so pill_padding has to stay twice
  // pill_room. The room was already reserved when the note was placed.
  if (pill) {
    const float pill_height = out->note.height + pill_extra_height;
    pl_box(&out->pill, out->note.x - pill_room, middle - pill_height / 2.0f, out->note.width + pill_padding,
           pill_height);
  }
}

// A box of one line centred on the scene width: the text inset by inset + 1 within a 1-unit border, the box at
// least min_height high with the text centred vertically in it.
void layout_one_line_box(int design, int slot, const char *text, float inset, float vertical_inset, float min_height,
                         float y, kestrin_ui_toast_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  *out = {};
  // The text is neither wrapped nor shortened here, so the box grows with it and a long text makes
  // a box wider than the scene.
  pl_line_at(&out->text, style(design, slot), text, 0.0f, 0.0f, 0.0f);
  const float width = out->text.width + 2.0f * (inset + 1.0f);
  const float height = std::max(min_height, out->text.height + 2.0f * (vertical_inset + 1.0f));
  pl_box(&out->box, (m.scene_width - width) / 2.0f, y, width, height);
  pl_move_line(&out->text, out->box.x + inset + 1.0f, y + (height - out->text.height) / 2.0f);
}

}  // namespace

// Returns a static table with one entry per slot, which the caller must not free. The 16:9 table
// has a null entry, so a pointer taken from it needs care.
const kestrin_ui_style *const *kestrin_ui_home_styles(int design) { return design == 1 ? styles_4_3 : styles_16_9; }

const kestrin_ui_home_metrics *kestrin_ui_home_metrics_of(int design) { return &metrics(design); }

void kestrin_ui_layout_hero(int design, int paused, const char *over, const char *title, const char *state,
                            kestrin_ui_hero_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  // 4:3 has no over line: the home gives its hero title the over text.
  const kestrin_ui_style *const block_styles[3] = {
      design == 1 ? nullptr : style(design, kestrin_ui_home_slot_hero_over),
      style(design, kestrin_ui_home_slot_hero_title), style(design, kestrin_ui_home_slot_hero_state)};
  const char *const texts[3] = {over, title, state};
  stack_block(block_styles, texts, paused != 0 ? m.hero_y_paused : m.hero_y, m.over_gap, m.title_pitch, m.state_gap,
              out);
  // stack_block leaves the lines at x 0 with their final y. Each is now moved by its own width so
  // that all three end at hero_right, and the box follows with the widest line's width.
  for (kestrin_ui_line *line : {&out->over, &out->title, &out->state})
    pl_move_line(line, m.hero_right - line->width, line->y);
  out->box.x = m.hero_right - out->box.width;
}

// These two blocks use fixed styles and constants instead of a design's metrics. They are aligned
// on the left, at others_x.
void kestrin_ui_layout_others(const char *const overs[2], const char *const titles[2], const char *const states[2],
                              kestrin_ui_hero_layout out[2]) {
  const kestrin_ui_style *const block_styles[3] = {&kestrin_ui_other_over, &kestrin_ui_other_title,
                                                   &kestrin_ui_other_state};
  float y = others_y;
  for (int i = 0; i < 2; ++i) {
    const char *const texts[3] = {overs[i], titles[i], states[i]};
    stack_block(block_styles, texts, y, 0.0f, others_title_pitch, others_state_gap, &out[i]);
    for (kestrin_ui_line *line : {&out[i].over, &out[i].title, &out[i].state}) pl_move_line(line, others_x, line->y);
    out[i].box.x = others_x;
    // The second block starts 48 below the first one's measured end, so its y follows from the
    // first block's line heights and the order of the loop matters.
    y = out[i].box.y + out[i].box.height + others_block_gap;
  }
}

void kestrin_ui_layout_tabs(const char *const labels[3], kestrin_ui_tab_layout out[3]) {
  float x = tabs_x;
  for (int i = 0; i < 3; ++i) {
    out[i] = {};
    pl_line_at(&out[i].text, &kestrin_ui_tab_4_3, labels[i], 0.0f, 0.0f, 0.0f);
    // tab_padding is twice tab_text_inset, which is what centres the label in its tab; change the
    // two together.
    const float width = out[i].text.width + tab_padding;
    pl_box(&out[i].box, x, tab_y, width, tab_height);
    pl_box(&out[i].underline, x, underline_y, width, underline_height);
    // Centres the label in the 87 units above the underline, not in the whole 90 of the tab. The
    // underline fills the remaining 3, from 115 to 118, the tab's lower edge.
    pl_move_line(&out[i].text, x + tab_text_inset, tab_y + (tab_band - out[i].text.height) / 2.0f);
    x += width + tabs_gap;
  }
}

void kestrin_ui_layout_menu(int design, const char *const *labels, const int *pill_flags, const char *const *notes,
                            int count, kestrin_ui_hotkeys_line_layout *hotkeys, kestrin_ui_menu_item_layout *items) {
  const kestrin_ui_home_metrics &m = metrics(design);
  // The hotkeys line is laid even when there are no items, because the count is checked only
  // afterwards. When present it takes the bottom of the menu and the items move up.
  const float bottom = hotkeys != nullptr ? layout_hotkeys_line(design, hotkeys) : m.menu_bottom;
  if (count <= 0) return;
  float label_height = 0.0f, label_baseline = 0.0f;
  // The height comes from the style and not from any label, so all items are equally high and the
  // position of each can be computed from its index.
  kestrin_ui_line_box(style(design, kestrin_ui_home_slot_item_label), m.item_label_pitch, &label_height,
                      &label_baseline);
  const float height = std::max(m.item_min_height, label_height + 2.0f * m.item_vertical_inset);
  // Counts back from the bottom, with one gap fewer than there are items. In 4:3 three items of 90
  // start at 970 - 270 - 8 = 692, and the last one ends at 970 again.
  const float first = bottom - static_cast<float>(count) * height - static_cast<float>(count - 1) * m.item_gap;
  for (int i = 0; i < count; ++i) {
    const char *note = notes != nullptr ? notes[i] : nullptr;
    // A flagged item without a note gets no pill, which would otherwise be drawn around nothing.
    const bool pill = pill_flags != nullptr && pill_flags[i] != 0 && !empty(note);
    layout_item(design, labels != nullptr ? labels[i] : nullptr, pill, note,
                first + static_cast<float>(i) * (height + m.item_gap), height, &items[i]);
  }
}

namespace {

// A hint's key cap height and the hint's height, from its key and label line heights.
float cap_height_of(const kestrin_ui_home_metrics &m, float key_height) {
  // The extra 1 on each side is the cap's border.
  return key_height + 2.0f * (m.key_cap_vertical_inset + 1.0f);
}
float hint_height_of(const kestrin_ui_home_metrics &m, float key_height, float label_height) {
  // The taller of cap and label decides. kestrin_ui_hints_top and kestrin_ui_layout_hints both use
  // this function, so the top that one reports matches the boxes the other lays.
  return std::max(m.hint_min_height, std::max(cap_height_of(m, key_height), label_height) + 2.0f * m.hint_vertical_inset);
}

}  // namespace

float kestrin_ui_hints_top(int design) {
  const kestrin_ui_home_metrics &m = metrics(design);
  kestrin_ui_line key, label;
  // Empty texts are enough here, since only the line heights are read; the caller can ask for the
  // row's top before it knows the hints.
  pl_line_at(&key, style(design, kestrin_ui_home_slot_hint_key), "", 0.0f, 0.0f, 0.0f);
  pl_line_at(&label, style(design, kestrin_ui_home_slot_hint_label), "", 0.0f, 0.0f, 0.0f);
  return m.hints_bottom - hint_height_of(m, key.height, label.height);
}

void kestrin_ui_layout_hints(int design, const kestrin_home_hint *hints, int count, kestrin_ui_hint_layout *out) {
  if (count <= 0) return;
  const kestrin_ui_home_metrics &m = metrics(design);
  const kestrin_ui_style *key_style = style(design, kestrin_ui_home_slot_hint_key);
  // The hints take two passes, because the row is centred and its first x is known only after each
  // width has been added. The sum starts with the gaps between them.
  float row_width = static_cast<float>(count - 1) * m.hint_gap;
  for (int i = 0; i < count; ++i) {
    kestrin_ui_hint_layout &hint = out[i];
    hint = {};
    pl_line_at(&hint.key, key_style, hints[i].key, 0.0f, 0.0f, 0.0f);
    pl_line_at(&hint.label, style(design, kestrin_ui_home_slot_hint_label), hints[i].label, 0.0f, 0.0f, 0.0f);
    // The cap is at least as wide as the number of characters the hint asks for, so short key
    // names can share one cap width, while a longer name still widens its cap.
    const float cap_width =
        std::max(hint.key.width, pl_characters(key_style, hints[i].width)) + 2.0f * (m.key_cap_inset + 1.0f);
    const float cap_height = cap_height_of(m, hint.key.height);
    const float width = m.hint_inset + cap_width + m.key_label_gap + hint.label.width + m.hint_inset;
    const float height = hint_height_of(m, hint.key.height, hint.label.height);
    pl_box(&hint.box, 0.0f, m.hints_bottom - height, width, height);
    pl_box(&hint.cap, 0.0f, hint.box.y + (height - cap_height) / 2.0f, cap_width, cap_height);
    row_width += width;
  }
  // Two hints of 200 and 300 in 16:9 make a row of 536 with the gap of 36. The first starts at 692
  // and the second at 928.
  float x = (m.scene_width - row_width) / 2.0f;
  for (int i = 0; i < count; ++i) {
    kestrin_ui_hint_layout &hint = out[i];
    hint.box.x = x;
    hint.cap.x = x + m.hint_inset;
    pl_move_line(&hint.key, hint.cap.x + (hint.cap.width - hint.key.width) / 2.0f,
                 hint.cap.y + 1.0f + m.key_cap_vertical_inset);
    pl_move_line(&hint.label, hint.cap.x + hint.cap.width + m.key_label_gap,
                 hint.box.y + (hint.box.height - hint.label.height) / 2.0f);
    x += hint.box.width + m.hint_gap;
  }
}

void kestrin_ui_layout_version(int design, const char *text, kestrin_ui_line *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  pl_line_at(out, style(design, kestrin_ui_home_slot_version), text, constants(design).version_x, 0.0f, 0.0f);
  // The line is placed by its lower edge, so its height has to be measured by the call before. The
  // update line and the link box take their positions from this result.
  pl_move_line(out, out->x, m.version_bottom - out->height);
}

void kestrin_ui_layout_update(int design, const kestrin_ui_line *version, const char *version_text,
                              kestrin_ui_update_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  *out = {};
  out->border = m.pill_border;
  // The version text comes from the release's tag: cut it whole so no character is split.
  char text[kestrin_ui_update_text_bytes + 16];
  std::snprintf(text, sizeof text, "%s%s available", constants(design).update_prefix,
                version_text != nullptr ? version_text : "");
  kestrin_ui_copy_whole(out->text, sizeof out->text, text);
  pl_line_at(&out->line, style(design, kestrin_ui_home_slot_version), out->text, 0.0f, 0.0f, 0.0f);
  const float inner_x = m.pill_border + m.pill_inset, inner_y = m.pill_border + m.pill_vertical_inset;
  const float width = out->line.width + 2.0f * inner_x, height = out->line.height + 2.0f * inner_y;
  if (m.update_position == 0) {
    // Beside the version, the two texts share a baseline and not a top edge. With the version's
    // baseline at 1050 and this line's baseline 20 below its top, the text starts at 1030 and the
    // box 5 higher, at 1025.
    const float text_y = version->baseline - (out->line.baseline - out->line.y);
    pl_box(&out->box, right_edge(*version) + m.update_gap, text_y - inner_y, width, height);
  } else {
    // Above the version, the box ends update_gap over the version line and starts pill_inset to
    // the left of it, the same left edge as the version link's box.
    pl_box(&out->box, version->x - m.pill_inset, version->y - m.update_gap - height, width, height);
  }
  pl_move_line(&out->line, out->box.x + inner_x, out->box.y + inner_y);
}

void kestrin_ui_layout_version_link(int design, const kestrin_ui_line *version, kestrin_ui_box *out, float *border) {
  const kestrin_ui_home_metrics &m = metrics(design);
  float height = 0.0f, baseline = 0.0f;
  // The box takes its height from link_pitch instead of the version line's own height. The
  // baseline returned is measured from the top of that line box, so subtracting it from the
  // version's baseline gives the top of the box around the text.
  kestrin_ui_line_box(style(design, kestrin_ui_home_slot_version), constants(design).link_pitch, &height, &baseline);
  pl_box(out, version->x - m.pill_inset, version->baseline - baseline - m.pill_vertical_inset,
         version->width + 2.0f * m.pill_inset, height + 2.0f * m.pill_vertical_inset);
  *border = m.pill_border;
}

void kestrin_ui_layout_toast(int design, const char *text, kestrin_ui_notice_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  const float lines_height = centred_lines(design, kestrin_ui_home_slot_toast, text, toast_width(design), out);
  const float width = out->box.width + 2.0f * (m.toast_inset + 1.0f);
  const float height = lines_height + 2.0f * (m.toast_vertical_inset + 1.0f);
  pl_box(&out->box, (m.scene_width - width) / 2.0f, m.toast_bottom - height, width, height);
  for (uint32_t i = 0; i < out->count; ++i)
    pl_move_line(&out->boxes[i], out->boxes[i].x, out->boxes[i].y + out->box.y + m.toast_vertical_inset + 1.0f);
}

void kestrin_ui_toast_text(int design, const char *text, char *destination, size_t size) {
  // Uses the style, room and line count that kestrin_ui_layout_toast passes to centred_lines, so
  // both shorten a text in the same way. A change to one has to be made to the other.
  kestrin_ui_fit_lines(style(design, kestrin_ui_home_slot_toast), text, toast_width(design),
                       kestrin_ui_notice_line_count, destination, size);
}

void kestrin_ui_toast_clear(int design, const kestrin_ui_box *box, kestrin_ui_notice_layout *toast) {
  const kestrin_ui_box &t = toast->box;
  // The comparisons are strict, so boxes that only touch do not meet and the toast stays where it
  // is.
  const bool meet = t.x < box->x + box->width && box->x < t.x + t.width && t.y < box->y + box->height &&
                    box->y < t.y + t.height;
  // A box without width stands for nothing on the screen and moves nothing.
  if (!meet || !(box->width > 0.0f)) return;
  // Computed before the toast moves, because t refers to the same box. A toast from 892 to 1002
  // that meets a box at y 900 moves by 900 - 4 - 1002 = -106 and ends at 896, one item gap above
  // the box.
  const float dy = box->y - metrics(design).item_gap - (t.y + t.height);
  toast->box.y += dy;
  for (uint32_t i = 0; i < toast->count; ++i)
    pl_move_line(&toast->boxes[i], toast->boxes[i].x, toast->boxes[i].y + dy);
}

void kestrin_ui_layout_pad_toast(int design, const char *text, float y, kestrin_ui_toast_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  layout_one_line_box(design, kestrin_ui_home_slot_pad_toast, text, m.pad_toast_inset, m.pad_toast_vertical_inset,
                      m.pad_toast_min_height, y + m.pad_toast_offset, out);
}

void kestrin_ui_layout_notice(int design, const char *text, float y, kestrin_ui_notice_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  const float inset = m.pad_toast_inset + 1.0f;
  const float lines_height =
      centred_lines(design, kestrin_ui_home_slot_pad_toast, text, m.notice_width - 2.0f * inset, out);
  const float width = out->box.width + 2.0f * inset;
  const float height = std::max(m.pad_toast_min_height, lines_height + 2.0f * (m.pad_toast_vertical_inset + 1.0f));
  pl_box(&out->box, (m.scene_width - width) / 2.0f, y + m.pad_toast_offset, width, height);
  // When the minimum height exceeds what the lines need, the spare room is split evenly above and
  // below. The lines still count from y 0 here, so adding top places them.
  const float top = out->box.y + (height - lines_height) / 2.0f;
  for (uint32_t i = 0; i < out->count; ++i) pl_move_line(&out->boxes[i], out->boxes[i].x, out->boxes[i].y + top);
}

float kestrin_ui_layout_slow(int design, const char *text, const char *path, kestrin_ui_slow_layout *out) {
  const kestrin_ui_home_metrics &m = metrics(design);
  const kestrin_ui_style *text_style = style(design, kestrin_ui_home_slot_toast);
  const kestrin_ui_style *path_style = style(design, kestrin_ui_home_slot_slow_path);
  const float inset = m.slow_inset + 1.0f, vertical_inset = m.slow_vertical_inset + 1.0f;
  const float x = m.slow_x + inset;
  *out = {};
  // The path is measured first because its width helps to decide how wide the text above it may
  // run.
  pl_line_at(&out->path, path_style, path, x, 0.0f, 0.0f);
  const float text_width = empty(text) ? 0.0f : kestrin_ui_text_width(text_style, text);
  // The text wraps at the wider of itself and the path, but at no more than the box's inner width:
  // 760 - 54 = 706 in 16:9. A short text over a longer path thus gets a box as wide as the path.
  const float wrap_width = std::min(m.slow_width - 2.0f * inset, std::max(text_width, out->path.width));
  kestrin_ui_wrapped wrapped;
  pl_wrap_pretty_lines(text_style, text, wrap_width, x, 0.0f, m.slow_line_pitch, &wrapped);
  out->count = keep_three(text_style, wrapped, wrap_width, out->lines, out->boxes);
  // The lines were wrapped with this same pitch from y 0, so the pitch gives their height and the
  // path's place below them.
  const float lines_height = static_cast<float>(out->count) * m.slow_line_pitch;
  const float height = lines_height + m.slow_path_gap + out->path.height + 2.0f * vertical_inset;
  // The box grows upwards from slow_bottom. In 16:9 two lines and a path 30 high need 64.8 + 6 +
  // 30 + 34 = 134.8, so the box starts at 849.2.
  pl_box(&out->box, m.slow_x, m.slow_bottom - height, wrap_width + 2.0f * inset, height);
  const float top = out->box.y + vertical_inset;
  for (uint32_t i = 0; i < out->count; ++i) pl_move_line(&out->boxes[i], x, top + out->boxes[i].y);
  pl_move_line(&out->path, x, top + lines_height + m.slow_path_gap);
  return out->path.baseline;
}
