// The Controls page laid out, drawn and hit-tested in the two designs: 16:9 (scene 1920 wide) shows everything at
// once on two panels with a footer of the fixed keys; 4:3 (1440 wide) splits it into the Buttons, Hotkeys and In
// game tabs, the capture prompt taking the tabs' place while a key or button is awaited. One layout function turns
// the home's controls block into boxes and lines in scene units, and drawing and the hit test both call it, so
// what is drawn is what answers the pointer. Lines of height 0 and boxes of width 0 are not placed: never drawn,
// never hit. Laid out from scratch for every draw and hit test, into a record on the stack; nothing allocates.
// Main thread only.
#pragma once

#include <cstdint>

#include "pages/controls.h"
#include "pages/home.h"
#include "ui/ui_draw.h"
#include "pages/page_kit.h"

// Text styles of the 16:9 design.
inline constexpr kestrin_ui_style kestrin_ui_controls_title = {0, 80.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_prompt = {0, 26.0f, 0.2f, 1};
inline constexpr kestrin_ui_style kestrin_ui_controls_heading = {0, 22.0f, 0.18f, 1};
inline constexpr kestrin_ui_style kestrin_ui_controls_name = {2, 28.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_cell = {2, 26.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_cell_locked = {2, 22.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_cell_waiting = {3, 26.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_item = {1, 25.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_item_empty = {3, 25.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_slots_note = {1, 23.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_shortcut_key = {4, 20.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_shortcut_label = {1, 24.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_reset = {0, 32.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_mode_title = {2, 28.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_mode_text_style = {1, 24.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_note = {3, 22.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_chip = {0, 25.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_menu_cell = {2, 20.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_menu_cell_waiting = {3, 20.0f, 0.0f, 0};
// Text styles of the 4:3 design that the page kit and the home do not already have.
inline constexpr kestrin_ui_style kestrin_ui_controls_title_4_3 = {0, 54.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_heading_4_3 = {0, 30.0f, 0.14f, 1};
inline constexpr kestrin_ui_style kestrin_ui_controls_cell_4_3 = {2, 32.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_cell_locked_4_3 = {2, 27.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_cell_waiting_4_3 = {3, 32.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_shortcut_key_4_3 = {4, 30.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_menu_cell_4_3 = {2, 30.0f, 0.0f, 0};
inline constexpr kestrin_ui_style kestrin_ui_controls_menu_cell_waiting_4_3 = {3, 30.0f, 0.0f, 0};

// Style slots: 0 title, 1 capture prompt, 2 headings, 3 row names, 4 cell, 5 locked cell, 6 cell being captured,
// 7 item, 8 empty item, 9 slots note, 10 shortcut key, 11 shortcut label, 12 Reset to defaults, 13 choice row
// label, 14 explanation, 15 note, 16 chip, 17 tab, 18 menu pad cell, 19 menu pad cell being captured. A slot
// without a style (the 16:9 tab, the 4:3 slots note) is null and never drawn.
inline constexpr int kestrin_ui_controls_style_count = 20;
// Design 1: the 4:3 table; anything else the 16:9 table. Never null.
const kestrin_ui_style *const *kestrin_ui_controls_styles(int design);

// Texts of the page.
inline constexpr const char *kestrin_ui_controls_swim_choices[kestrin_controls_chip_count] = {"Tap", "Hold"};
inline constexpr const char *kestrin_ui_controls_mode_choices[kestrin_controls_chip_count] = {"Off", "On"};
inline constexpr char kestrin_ui_controls_mode_text[] = "A hotkey uses its item at once, without opening the menu.";
inline constexpr char kestrin_ui_controls_mode_note[] =
    "Loading a savestate drops an exchange under way; hotkeys keep working.";
inline constexpr char kestrin_ui_controls_slots[] = "Slots fill in game; the item column is read-only.";
inline constexpr char kestrin_ui_controls_hotkeys_off[] =
    "Off: turn it on to use an item with one key, without opening the inventory.";
inline constexpr char kestrin_ui_controls_swim_text[] =
    "Hold a direction to swim at full speed, instead of tapping A with the flippers or the direction with the "
    "mermaid suit.";
inline constexpr char kestrin_ui_controls_swim_fan[] = "Fan games ignore it for now.";
inline constexpr char kestrin_ui_controls_original_only[] = "Needs an original ROM.";
inline constexpr char kestrin_ui_controls_oracles_only[] = "Ages and Seasons only for now.";

inline constexpr int kestrin_ui_controls_refusal_bytes = 256;

// The page in scene units. Chips carry their box and name line (their detail line stays zero). Shortcut arrays
// are indexed like kestrin_controls_shortcuts (F2, F3, F5, F7, F11, Esc).
struct kestrin_ui_controls_layout {
  kestrin_ui_line title, prompt;
  kestrin_ui_box left_panel, right_panel;  // 16:9
  kestrin_ui_line grid_headings[3];        // "Game buttons", "Keyboard", "Gamepad"
  kestrin_ui_line button_names[kestrin_controls_button_count];
  kestrin_ui_box cells[kestrin_controls_column_count][kestrin_controls_button_count];  // [column][row]
  kestrin_ui_line cell_texts[kestrin_controls_column_count][kestrin_controls_button_count];
  kestrin_ui_box reset;
  kestrin_ui_line reset_text, reset_marker;
  // The Item hotkeys row.
  kestrin_ui_box hotkeys_row;
  kestrin_ui_line hotkeys_label, hotkeys_text, hotkeys_savestate, hotkeys_note;
  const char *hotkeys_note_text;
  kestrin_ui_chip hotkeys_chips[kestrin_controls_chip_count];  // Off, On
  kestrin_ui_line hotkey_headings[4];      // "Hotkeys", "Keyboard", "Gamepad", the item heading
  kestrin_ui_line hotkey_names[kestrin_controls_hotkey_count];
  kestrin_ui_line items[kestrin_controls_slot_count];
  kestrin_ui_line slots_note, off_line;
  kestrin_ui_line shortcuts_heading;
  const char *shortcuts_heading_text;
  kestrin_ui_box key_boxes[6];
  kestrin_ui_line keys[6], labels[6];
  kestrin_ui_box menu_cell;
  kestrin_ui_line menu_text;
  kestrin_ui_box back_chip;  // 16:9 on a mobile platform
  kestrin_ui_line back_text;
  kestrin_ui_wrapped menu_label;  // 4:3
  kestrin_ui_box tabs[kestrin_controls_tab_count], tab_bars[kestrin_controls_tab_count];
  kestrin_ui_line tab_texts[kestrin_controls_tab_count];
  kestrin_ui_line fan_refusal;
  char fan_refusal_text[kestrin_ui_controls_refusal_bytes];
  // The Swimming row.
  kestrin_ui_box swim_row;
  kestrin_ui_line swim_label, swim_fan, swim_note;
  const char *swim_note_text;
  kestrin_ui_chip swim_chips[kestrin_controls_chip_count];  // Tap, Hold
  kestrin_ui_wrapped swim_text;
};

// Zeroes the record and lays out the page of the home's controls block, cursor and capture in the design (1 4:3,
// else 16:9); the 4:3 design lays out only the tab kestrin_controls_tab names.
void kestrin_ui_layout_controls(int design, const kestrin_home *home, kestrin_ui_controls_layout *out);
// Lays out with the home's design and draws; accent is a colour word (kestrin_ui_rgb of the hero's accent).
void kestrin_ui_controls_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
// What is under a scene point, first match wins: the tabs (choice the tab), the cells, Reset, the menu pad cell,
// the Tap and Hold chips (choice 0, 1), the Swimming row, the Off and On chips, the Item hotkeys row. 1 with the
// column and row (the choice -1 unless a tab or chip was hit); 0 with the column and row untouched.
int kestrin_ui_controls_hit(const kestrin_home *home, float x, float y, int32_t *column, int32_t *row,
                            int32_t *choice);
// The item of the slot in the current game, or "Empty".
const char *kestrin_ui_controls_item_text(const kestrin_home *home, int32_t slot);
