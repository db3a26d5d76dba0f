/*
 * Fills a short-lived page description from the home model, turns it into boxes and text lines for
 * one of two designs, then draws those or tests a point against them. Drawing and hit testing go
 * through the same layout functions and keep nothing between calls, so a change to the home shows
 * at the next call. The action and click functions work on the home alone: they move the focus,
 * flip a cheat bit or the update switch, and return the command that tells the caller whether to
 * store the settings.
 */
#include "pages/cheats.h"

#include <cstdio>
#include <cstring>

#include "core/version.h"
#include "pages/cartridge.h"
#include "pages/home_menu.h"

const char *const kestrin_cheats_labels[kestrin_cheats_count] = {"No damage", "Ammo never runs out",
                                                                 "Rupees never run out"};
const char *const kestrin_cheats_texts[kestrin_cheats_count] = {
    "Enemies, spikes and falls no longer cost hearts.", "Seeds, bombs and Bombchus are not used up.",
    "Buying costs nothing."};
const char *const kestrin_cheats_notes[kestrin_cheats_count] = {"Link is still knocked back.", "",
                                                                "Mods still charge."};
const char *const kestrin_cheats_note = "Cheats play with your usual save: what you keep stays in it.";
const char *const kestrin_about_label = "Update check";
// On is chip 0 here, the reverse of choice_names below, so a chip index on this page is not the
// switch's value.
const char *const kestrin_about_choices[kestrin_list_chip_count] = {"On", "Off"};
const char *const kestrin_about_explanation =
    "On: the launcher asks GitHub once at launch whether a newer version is out. Off: no network request.";
const char *const kestrin_about_help = "On: one request to GitHub at launch.";
const char *const kestrin_about_help_note = "Off: no network request.";
const char *const kestrin_about_unbuilt_explanation =
    "Not part of this build: the launcher never asks whether a newer version is out. The switch counts in a "
    "release build.";
const char *const kestrin_about_unbuilt_help = "No update check in this build.";

namespace {

// Off comes first so that a chip's index equals the cheat bit it stands for; the Cheats page uses
// the bit directly as its selected chip.
const char *const choice_names[kestrin_list_chip_count] = {"Off", "On"};

// Colours, 0xRRGGBB.
constexpr uint32_t label_grey = 0xA19EAA, path_grey = 0x8F8C98, help_colour = 0xC9C6CF;
// Page style slots.
constexpr int slot_page_note = 4, slot_row_label = 5, slot_row_text = 9, slot_help = 17, slot_second_note = 18;

// The result serves as an array index and as a shift count in the changed mask, so a value outside
// the games, on either side, becomes game 0.
int32_t game_of(const kestrin_home *home) {
  const int32_t game = kestrin_home_game(home);
  return game < 0 || game >= kestrin_home_game_count ? 0 : game;
}

// Relies on the order of the game enum: a game numbered from kestrin_game_kinomi upwards counts as
// a fan game.
bool fan_game(const kestrin_home *home) { return game_of(home) >= kestrin_game_kinomi; }

// The focus row is a field of the home that the About page writes too, so a value that is no
// cheat's row falls back to the first.
int32_t cheat_row(int32_t row) { return row >= 0 && row < kestrin_cheats_count ? row : 0; }

// Flips the row's cheat of the current game and marks the game's cheats changed.
int32_t flip(kestrin_home *home, int32_t row) {
  const int32_t game = game_of(home);
  // Row must already be in range, since it is the shift count, and the callers test the lock
  // first. With cheats 5 (rows 0 and 2 on), row 1 gives 5 ^ 2 = 7, and again gives 5.
  home->games[game].cheats ^= 1 << row;
  // Set with OR, not toggled: flipping a cheat on and back off still leaves its game marked.
  home->cheats_changed |= 1 << game;
  return kestrin_home_command_store_settings;
}

// Most texts are kept as pointers; the explanations are copied, because each is joined from two
// strings.
void cheats_page(const kestrin_home *home, kestrin_ui_list_page *page) {
  *page = {};
  const int32_t hero = kestrin_home_hero(home);
  page->section = "Cheats";
  page->over = kestrin_home_over(hero);
  page->title = kestrin_home_title(hero);
  page->count = kestrin_cheats_count;
  page->message = kestrin_cheats_note;
  for (int32_t r = 0; r < kestrin_cheats_count; ++r) {
    page->labels[r] = kestrin_cheats_labels[r];
    const char *note = kestrin_cheats_row_note(home, r);
    // The space goes in only with a note, so an empty note leaves no trailing blank. Row 0 gives
    // "Enemies, spikes and falls no longer cost hearts. Link is still knocked back."
    std::snprintf(page->explanations[r], sizeof page->explanations[r], "%s%s%s", kestrin_cheats_texts[r],
                  note[0] != 0 ? " " : "", note);
  }
  page->choices = choice_names;
  // The two note lines follow the focused row, so moving the focus changes the text under the 4:3
  // rows; the 16:9 layout gives them no place.
  const int32_t focus = cheat_row(home->focus_row);
  page->note = kestrin_cheats_texts[focus];
  page->second_note = kestrin_cheats_row_note(home, focus);
}

// The message is kept as a pointer, so the caller's buffer has to outlive the page.
void about_page(int design, const char *message, kestrin_ui_list_page *page) {
  design = design == 1 ? 1 : 0;
  *page = {};
  page->section = "About";
  page->over = design == 1 ? nullptr : "The Kestrin";
  page->title = design == 1 ? "The Kestrin Project" : "Project";
  page->count = 1;
  page->message = message;
  page->labels[kestrin_about_row_update_check] = kestrin_about_label;
  const bool built = kestrin_update_check_built() != 0;  // a build without a release address asks nothing
  char *explanation = page->explanations[kestrin_about_row_update_check];
  std::snprintf(explanation, sizeof page->explanations[kestrin_about_row_update_check], "%s",
                built ? kestrin_about_explanation : kestrin_about_unbuilt_explanation);
  page->choices = kestrin_about_choices;
  page->note = built ? kestrin_about_help : kestrin_about_unbuilt_help;
  page->second_note = kestrin_about_help_note;
}

// The zeroing matters: draw_list draws the panel, explanations and notes in both designs, and
// whatever a design does not place must be left with no size and no lines.
void lay_out(int design, const kestrin_ui_list_page *page, kestrin_ui_list_layout *layout) {
  *layout = {};
  if (design == 1)
    list_4_3(page, layout);
  else
    list_16_9(page, layout);
}

// Lower edge of the title's last line as placed, or of the section line when the title has no
// lines; the message hangs from it.
float title_bottom(const kestrin_ui_page_head &head) {
  return head.title.count > 0 ? head.title.boxes[0].y + head.title.height : head.section.y + head.section.height;
}

// The 16:9 row boxes: from x 1069 to 20 past the panel's right edge, their texts 20 in and 14 down, a row's label 18
// down; an explanation block at least 58 high at a pitch of 29, 24 clear of the chips.
constexpr float row_x_16_9 = 1069.0f, row_inset = 20.0f, row_padding = 14.0f, label_drop = 18.0f;
// Ends 20 past the panel's right edge, so the texts inset by 20 and the chips, which end at that
// edge, have equal margins.
constexpr float row_width_16_9 = pl_right_16_9 + row_inset - row_x_16_9;
constexpr float text_x_16_9 = row_x_16_9 + row_inset, text_least = 58.0f, text_pitch = 29.0f, chips_gap = 24.0f;
// The 4:3 chips: from x 708, 12 apart, at least 110 x 90, 48 wider and 12 higher than their names (a pitch of
// 41.4); rows 5 above and below the taller of label and chips.
constexpr float chips_x_4_3 = 708.0f, chip_gap_4_3 = 12.0f, chip_least_width = 110.0f, chip_least_height = 90.0f;
constexpr float chip_padding_x = 48.0f, chip_padding_y = 12.0f, chip_pitch_4_3 = 41.4f, row_margin_4_3 = 5.0f;
// The 4:3 message 4 under the title; the notes 14 under the rows, the second 4 under the first (pitches 47, 40).
constexpr float message_drop_4_3 = 4.0f, notes_drop_4_3 = 14.0f, note_pitch_4_3 = 47.0f, second_pitch_4_3 = 40.0f;
// The 16:9 message 28 under the title at a pitch of 32; the empty panel 50 high.
constexpr float message_drop_16_9 = 28.0f, message_pitch_16_9 = 32.0f, empty_panel = 50.0f;

// One 16:9 row from its upper edge e; returns the height it takes.
float row_16_9(const kestrin_ui_list_page *page, int r, float e, kestrin_ui_list_layout *layout) {
  pl_line_at(&layout->labels[r], &kestrin_ui_row_label, page->labels[r], pl_label_x_16_9, e + label_drop, 0.0f);
  kestrin_ui_chip *chips = layout->chips[r];
  // The chips come first, at y 0: their left edge limits the explanation's width and their height
  // enters the row's. Both are moved down once the row's height is known.
  pl_choices(page->choices, nullptr, 2, pl_right_16_9, 0.0f, chips);
  kestrin_ui_wrapped &text = layout->explanations[r];
  // Width left for the text: were the first chip at x 1400, it would be 1400 - 24 - 1089 = 287.
  pl_wrap_pretty_lines(&kestrin_ui_row_text, page->explanations[r], chips[0].box.x - chips_gap - text_x_16_9,
                       text_x_16_9, 0.0f, text_pitch, &text);
  const float chip_height = chips[0].box.height;
  // 58 is two lines at the pitch of 29, so rows with one or two lines of text come out equally
  // high unless the chips are taller.
  const float block = pl_max_f(text_least, text.height);
  const float content = pl_max_f(block, chip_height);
  // It is the block that is centred, not the text: a single line sits at the top of its 58. With a
  // block of 87 and chips 50 high, the text starts at e + 14 and the chips at e + 14 + 18.5.
  pl_move_wrapped(&text, e + row_padding + (content - block) / 2.0f);
  for (int c = 0; c < kestrin_list_chip_count; ++c)
    pl_shift_option(&chips[c], 0.0f, e + row_padding + (content - chip_height) / 2.0f);
  pl_box(&layout->rows[r], row_x_16_9, e, row_width_16_9, content + 2.0f * row_padding);
  // A label reaching lower than the box pushes the next row down, but the box itself does not grow
  // with it.
  return pl_max_f(layout->labels[r].height + label_drop, content + 2.0f * row_padding);
}

// One 4:3 row from its upper edge y; returns its height A + 10.
float row_4_3(const kestrin_ui_list_page *page, int r, float y, kestrin_ui_list_layout *layout) {
  kestrin_ui_chip *chips = layout->chips[r];
  // Tallest starts at the least chip height, so the row is at least 90 + 10 = 100 high.
  float x = chips_x_4_3, tallest = chip_least_height;
  for (int c = 0; c < kestrin_list_chip_count; ++c) {
    kestrin_ui_chip &chip = chips[c];
    chip = {};
    // Placed at the origin just to measure the name; the final position needs the row's height,
    // which depends on all chips and the label.
    pl_line_at(&chip.name, &kestrin_ui_row_button_4_3, page->choices[c], 0.0f, 0.0f, chip_pitch_4_3);
    // A name 40 wide gives 88 and so the least width 110, one 80 wide gives 128. After a chip of
    // 110 the next starts at 708 + 110 + 12 = 830.
    pl_box(&chip.box, x, 0.0f, pl_max_f(chip_least_width, chip.name.width + chip_padding_x),
           pl_max_f(chip_least_height, chip.name.height + chip_padding_y));
    tallest = pl_max_f(tallest, chip.box.height);
    x += chip.box.width + chip_gap_4_3;
  }
  kestrin_ui_line &label = layout->labels[r];
  pl_line_at(&label, &kestrin_ui_row_label_4_3, page->labels[r], pl_label_x_4_3, 0.0f, 0.0f);
  // Label and chips are each centred in this height. With 90 and a label 50 high the box is 100
  // high and the label starts at y + 5 + 20.
  const float a = pl_max_f(tallest, label.height);
  pl_box(&layout->rows[r], pl_row_x_4_3, y, pl_row_width_4_3, a + 2.0f * row_margin_4_3);
  pl_move_line(&label, pl_label_x_4_3, y + row_margin_4_3 + (a - label.height) / 2.0f);
  for (int c = 0; c < kestrin_list_chip_count; ++c) {
    kestrin_ui_chip &chip = chips[c];
    chip.box.y = y + row_margin_4_3 + (a - chip.box.height) / 2.0f;
    pl_move_line(&chip.name, chip.box.x + (chip.box.width - chip.name.width) / 2.0f,
                 chip.box.y + (chip.box.height - chip.name.height) / 2.0f);
  }
  // The gap to the next row is not included; list_4_3 adds it.
  return a + 2.0f * row_margin_4_3;
}

// Keeps the loops within the layout's arrays of three rows, whatever count the page carries.
int32_t rows_of(const kestrin_ui_list_page *page) {
  return page->count < 0 ? 0 : page->count > kestrin_ui_list_rows ? kestrin_ui_list_rows : page->count;
}

// What both pages draw alike: head, message, panel, and each row's highlight, label, explanation and chips.
struct list_look {
  // draw_list reads nothing but the design from it; what else depends on the home arrives in the
  // fields below.
  const kestrin_home *home;
  uint32_t accent;
  int32_t focus;                          // the highlighted row, -1 none
  float highlight;                        // its opacity
  float alpha;                            // the rows' opacity
  int32_t selected[kestrin_ui_list_rows]; // the selected chip of each row
  int chips_focused;                      // 1: every chip drawn focused; 0: only the focus row's
};

// Later parts lie over earlier ones: the panel, then a row's highlight, then its texts and chips.
// The layout must come from the same page and design, as the labels and chip names are taken from
// the page while their places come from the layout.
void draw_list(kestrin_ui_draw *draw, const kestrin_ui_list_page *page, const kestrin_ui_list_layout *layout,
               const list_look &look) {
  const int design = look.home->design == 1 ? 1 : 0;
  const kestrin_ui_style *const *styles = kestrin_ui_page_styles(design);
  const kestrin_ui_page_look *page_look = kestrin_ui_page_look_of(design);
  head(draw, styles, &layout->head, page->section, page->over, nullptr, look.accent);
  // The message's style differs by design and has to match the one its layout measured with, or
  // the text would not fit its lines.
  if (design == 1)
    kestrin_ui_page_lines(draw, styles[slot_page_note], layout->message, kestrin_ui_rgb(path_grey));
  else
    kestrin_ui_page_lines(draw, styles[slot_row_text], layout->message, kestrin_ui_rgb(label_grey));
  kestrin_ui_page_panel(draw, layout->panel);
  // The rows' opacity reaches labels, explanations and chips; head, message and notes stay at full
  // strength when the rows are dimmed.
  const uint32_t grey = kestrin_ui_rgba(label_grey, look.alpha);
  for (int32_t r = 0; r < rows_of(page); ++r) {
    if (r == look.focus) kestrin_ui_page_highlight(draw, page_look, layout->rows[r], look.highlight);
    kestrin_ui_page_text(draw, styles[slot_row_label], layout->labels[r], page->labels[r], grey);
    kestrin_ui_page_lines(draw, styles[slot_row_text], layout->explanations[r], grey);
    const int focused = look.chips_focused || r == look.focus;
    for (int c = 0; c < kestrin_list_chip_count; ++c)
      option(draw, styles, page_look, &layout->chips[r][c], page->choices[c], nullptr, look.selected[r] == c, focused,
             look.accent, look.alpha);
  }
  kestrin_ui_page_text(draw, styles[slot_help], layout->note, page->note, kestrin_ui_rgb(help_colour));
  kestrin_ui_page_text(draw, styles[slot_second_note], layout->second_note, page->second_note,
                       kestrin_ui_rgb(path_grey));
}

// Chips are tried before rows because they lie inside the row boxes: a chip hit sets row and
// choice, a hit elsewhere in the row leaves choice at -1. In 16:9 the boxes start at x 1069, right
// of where the labels begin, so the start of a label hits nothing.
int32_t hit_list(const kestrin_ui_list_layout *layout, int32_t rows, float x, float y, int32_t *choice) {
  // Reset first, so that a miss or a plain row hit never leaves the caller's old value standing.
  if (choice != nullptr) *choice = -1;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < kestrin_list_chip_count; ++c)
      if (kestrin_ui_box_holds(layout->chips[r][c].box, x, y)) {
        if (choice != nullptr) *choice = c;
        return r;
      }
  for (int32_t r = 0; r < rows; ++r)
    if (kestrin_ui_box_holds(layout->rows[r], x, y)) return r;
  return -1;
}

}  // namespace

// Expects a zeroed layout and leaves the two notes unset.
void list_16_9(const kestrin_ui_list_page *page, kestrin_ui_list_layout *layout) {
  kestrin_ui_layout_page_head(0, page->section, page->over, page->title, nullptr, &layout->head);
  const float t = title_bottom(layout->head);
  pl_wrap_pretty_lines(&kestrin_ui_row_text, page->message, pl_column_width_16_9, pl_column_x_16_9,
                       t + message_drop_16_9, message_pitch_16_9, &layout->message);
  float e = pl_first_row_16_9, taken = 0.0f;
  const int32_t rows = rows_of(page);
  for (int32_t r = 0; r < rows; ++r) {
    // The gap is added before a row, not after it, so after the loop e + taken is the last row's
    // lower edge, which the panel is sized from.
    if (r > 0) e += taken + pl_row_gap_16_9;
    taken = row_16_9(page, r, e, layout);
  }
  if (rows > 0)
    pl_panel_16_9(&layout->panel, e + taken);
  else
    pl_box(&layout->panel, pl_panel_x_16_9, pl_panel_y_16_9, pl_panel_width_16_9, empty_panel);
}

void list_4_3(const kestrin_ui_list_page *page, kestrin_ui_list_layout *layout) {
  kestrin_ui_layout_page_head(1, page->section, page->over, page->title, nullptr, &layout->head);
  const float t = title_bottom(layout->head);
  kestrin_ui_wrapped &message = layout->message;
  // The wrapped text is filled by hand as a single line, which keeps the message unbroken however
  // wide it is; size and count must be set here too.
  kestrin_ui_copy_whole(message.lines[0], sizeof message.lines[0], page->message);
  message.count = 1;
  pl_line_at(&message.boxes[0], &kestrin_ui_page_note_4_3, message.lines[0], pl_row_x_4_3, t + message_drop_4_3,
             0.0f);
  message.width = message.boxes[0].width;
  message.height = message.boxes[0].height;
  float y = pl_first_row_4_3;
  // Y ends one gap below the last row, so the notes start that gap plus 14 under its box.
  for (int32_t r = 0; r < rows_of(page); ++r) y += row_4_3(page, r, y, layout) + pl_row_gap_4_3;
  const float n = y + notes_drop_4_3;
  pl_line_at(&layout->note, &kestrin_ui_help_4_3, page->note, pl_label_x_4_3, n, note_pitch_4_3);
  // The second note starts 47 + 4 = 51 below the first. The 4 is the constant that also sets the
  // message under the title, so changing it moves both.
  pl_line_at(&layout->second_note, &kestrin_ui_row_note_4_3, page->second_note, pl_label_x_4_3,
             n + note_pitch_4_3 + message_drop_4_3, second_pitch_4_3);
}

void kestrin_ui_layout_cheats(int design, const kestrin_home *home, kestrin_ui_list_layout *layout) {
  kestrin_ui_list_page page;
  cheats_page(home, &page);
  lay_out(design, &page, layout);
}

void kestrin_ui_layout_about(int design, const kestrin_home *home, const char *version, char *buffer, size_t size,
                             kestrin_ui_list_layout *layout) {
  // With the check switched off, a newer version already known is not shown. The length given to
  // the format keeps the read inside the field even when no terminator is found there.
  if (home->update_check != 0 && home->newer_version[0] != 0)
    std::snprintf(buffer, size, "%s \xC2\xB7 %.*s available", version,
                  static_cast<int>(strnlen(home->newer_version, sizeof home->newer_version)), home->newer_version);
  else
    std::snprintf(buffer, size, "%s", version);
  kestrin_ui_list_page page;
  about_page(design, buffer, &page);
  lay_out(design, &page, layout);
}

int32_t kestrin_cheats_row_live(const kestrin_home *home, int32_t row) {
  return row >= 0 && row < kestrin_cheats_count && home->cheats_locked == 0 ? 1 : 0;
}

int32_t kestrin_cheats_on(const kestrin_home *home, int32_t row) {
  if (row < 0 || row >= kestrin_cheats_count) return 0;
  // With cheats 5, rows 0 and 2 give 1 and row 1 gives 0.
  return (home->games[game_of(home)].cheats >> row) & 1;
}

const char *kestrin_cheats_row_note(const kestrin_home *home, int32_t row) {
  // The range test has to come first, as the row indexes the notes below.
  if (row < 0 || row >= kestrin_cheats_count || (row == kestrin_cheats_row_rupees && fan_game(home))) return "";
  return kestrin_cheats_notes[row];
}

int32_t kestrin_cheats_act(kestrin_home *home, int32_t action) {
  // Brought into range before use, since the steps below and flip take it as it is.
  home->focus_row = cheat_row(home->focus_row);
  switch (action) {
    case kestrin_home_action_up:
      // Adding count - 1 steps back without a negative remainder: row 0 goes to (0 + 3 - 1) % 3 =
      // 2, the last row.
      home->focus_row = (home->focus_row + kestrin_cheats_count - 1) % kestrin_cheats_count;
      return kestrin_home_command_none;
    case kestrin_home_action_down:
      home->focus_row = (home->focus_row + 1) % kestrin_cheats_count;
      return kestrin_home_command_none;
    case kestrin_home_action_left:
    case kestrin_home_action_right:
    case kestrin_home_action_activate:
      // Left, right and activate do the same, as a row has just two states. The lock stops the
      // change alone; moving and going back still work.
      return home->cheats_locked != 0 ? 0 : flip(home, home->focus_row);
    case kestrin_home_action_back:
      kestrin_home_back_to_menu(home, kestrin_home_item_cheats);
      return kestrin_home_command_none;
    default:
      return kestrin_home_command_none;
  }
}

int32_t kestrin_cheats_click(kestrin_home *home, int32_t row, int32_t choice) {
  if (row < 0 || row >= kestrin_cheats_count) return kestrin_home_command_none;
  // The focus follows the click even when the cheats are locked or no chip was hit.
  home->focus_row = row;
  if (choice < 0 || home->cheats_locked != 0) return kestrin_home_command_none;
  // True when the clicked chip is already the chosen one: On clicked with the cheat on compares
  // true with true. Nothing is flipped or stored then.
  if ((choice == kestrin_cheats_chip_on) == (kestrin_cheats_on(home, row) != 0)) return kestrin_home_command_none;
  return flip(home, row);
}

int32_t kestrin_about_act(kestrin_home *home, int32_t action) {
  // With a single row, up and down have nothing to move to and fall to the default.
  home->focus_row = kestrin_about_row_update_check;
  switch (action) {
    case kestrin_home_action_left:
    case kestrin_home_action_right:
    case kestrin_home_action_activate:
      home->update_check = home->update_check != 0 ? 0 : 1;
      return kestrin_home_command_store_settings;
    case kestrin_home_action_back: {
      home->state = kestrin_home_page_home;
      kestrin_home_item items[kestrin_home_items_max];
      // Focuses the menu position behind the listed items, one further when the update entry is
      // shown: 6 items give 6, or 7 with it. The array is filled as a by-product; just the
      // returned number is used.
      home->menu_focus = kestrin_home_items(home, items) + kestrin_home_update_shown(home);
      return kestrin_home_command_none;
    }
    default:
      return kestrin_home_command_none;
  }
}

int32_t kestrin_about_click(kestrin_home *home, int32_t choice) {
  home->focus_row = kestrin_about_row_update_check;
  if (choice < 0) return kestrin_home_command_none;
  const int32_t on = choice == kestrin_about_chip_on ? 1 : 0;
  // Both sides are compared as truth values, so any nonzero switch counts as on, and a click on
  // the chosen chip does not ask for a store.
  if ((home->update_check != 0) == (on != 0)) return kestrin_home_command_none;
  home->update_check = on;
  return kestrin_home_command_store_settings;
}

void kestrin_ui_cheats_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent) {
  kestrin_ui_list_page page;
  cheats_page(home, &page);
  kestrin_ui_list_layout layout;
  lay_out(home->design, &page, &layout);
  const int live = home->cheats_locked == 0;
  // Locked cheats stay readable but dimmed: rows at 0.4 and a fainter highlight. The final 0
  // lights the chips of the focused row alone.
  list_look look{home, accent, home->focus_row, live ? 0.055f : 0.022f, live ? 1.0f : 0.4f, {}, 0};
  for (int32_t r = 0; r < kestrin_cheats_count; ++r) look.selected[r] = kestrin_cheats_on(home, r);
  draw_list(draw, &page, &layout, look);
}

void kestrin_ui_about_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent) {
  char version[kestrin_ui_list_text_bytes];
  kestrin_ui_list_layout layout;
  // This writes the version line into the buffer that about_page then takes as its message, so
  // texts and boxes come from the same string.
  kestrin_ui_layout_about(home->design, home, kestrin_version_text, version, sizeof version, &layout);
  kestrin_ui_list_page page;
  about_page(home->design, version, &page);
  // The chips list On first, so the switch has to be translated to a chip index: 1 selects chip 0.
  const int32_t chosen = home->update_check != 0 ? kestrin_about_chip_on : kestrin_about_chip_off;
  list_look look{home, accent, kestrin_about_row_update_check, 0.055f, 1.0f, {chosen}, 1};
  draw_list(draw, &page, &layout, look);
}

int32_t kestrin_ui_cheats_hit(const kestrin_home *home, float x, float y, int32_t *choice) {
  kestrin_ui_list_layout layout;
  kestrin_ui_layout_cheats(home->design, home, &layout);
  // Locked rows are still reported; kestrin_cheats_click decides what a click on them does.
  return hit_list(&layout, kestrin_cheats_count, x, y, choice);
}

int32_t kestrin_ui_about_hit(const kestrin_home *home, float x, float y, int32_t *choice) {
  char version[kestrin_ui_list_text_bytes];
  kestrin_ui_list_layout layout;
  // Same buffer size and version text as in the drawing, so a cut or wrapped message gives the
  // same boxes.
  kestrin_ui_layout_about(home->design, home, kestrin_version_text, version, sizeof version, &layout);
  return hit_list(&layout, 1, x, y, choice);
}
