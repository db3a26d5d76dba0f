// The Controls page's model (home state 3): the bindings of the eight game buttons, the four item-hotkey slots
// with their two bind keys, and the menu pad, edited over a grid of cells with a cursor; the capture of a key or
// gamepad button for the cursor's cell with its refusals and the clearing of duplicates; the item hotkeys and
// swim hold switches; the texts of cells and prompts; and the two tips (which button opens the menu; that item
// hotkeys exist) with their counts. It touches no file, window or device: the launcher's input feeds it key
// and button names (launcher/home_input.h), pages/controls_layout.h draws it. Nothing here fails: cells,
// rows and choices out of range are ignored with a result of 0; a result of 15 asks to store the settings.
//
// Cells are (column, row) of the named columns and rows below: the grid's rows are the game buttons' and the
// hotkeys' indices, the d-pad's pad cells locked. Names are SDL key and gamepad names, compared without regard to
// ASCII case.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"

// The grid's columns (kestrin_controls::cursor_column).
enum kestrin_controls_column : int32_t {
  kestrin_controls_column_keys = 0,  // the game buttons' keys
  kestrin_controls_column_pads = 1,  // their gamepad buttons
  kestrin_controls_column_hotkey_keys = 2,
  kestrin_controls_column_hotkey_pads = 3,
};
inline constexpr int32_t kestrin_controls_column_count = 4;

// The cursor's rows (kestrin_controls::cursor_row) around the grid, whose rows are its game buttons' and hotkeys'.
enum kestrin_controls_row : int32_t {
  kestrin_controls_row_tabs = -2,  // the 4:3 design's tab row
  kestrin_controls_row_item_hotkeys = -1,
  kestrin_controls_row_reset = 8,  // Reset to defaults
  kestrin_controls_row_swimming = 9,
  kestrin_controls_row_menu_pad = 10,
};
// The grid's rows: the game buttons (the d-pad's first, whose gamepad cells are locked), the hotkeys (the item
// slots first, which alone have gamepad cells).
inline constexpr int32_t kestrin_controls_button_count = 8;  // Right, Left, Up, Down, A, B, Select, Start
inline constexpr int32_t kestrin_controls_dpad_count = 4;    // Right, Left, Up, Down
inline constexpr int32_t kestrin_controls_hotkey_count = 6;  // Slot 1 to 4, Bind to B, Bind to A
inline constexpr int32_t kestrin_controls_slot_count = 4;

// The 4:3 design's tabs (kestrin_controls::tab).
enum kestrin_controls_tab_index : int32_t {
  kestrin_controls_tab_buttons = 0,
  kestrin_controls_tab_hotkeys = 1,
  kestrin_controls_tab_in_game = 2,
};
inline constexpr int32_t kestrin_controls_tab_count = 3;

// The two chips of the Item hotkeys and Swimming rows: Off or Tap, then On or Hold (swim hold's own values).
enum kestrin_controls_chip : int32_t {
  kestrin_controls_chip_off = 0,
  kestrin_controls_chip_on = 1,
};
inline constexpr int32_t kestrin_controls_chip_count = 2;

// Whether a column holds keys, gamepad buttons, hotkeys; the column a tab's cursor starts in.
constexpr bool kestrin_controls_key_column(int32_t column) {
  return column == kestrin_controls_column_keys || column == kestrin_controls_column_hotkey_keys;
}
constexpr bool kestrin_controls_pad_column(int32_t column) {
  return column == kestrin_controls_column_pads || column == kestrin_controls_column_hotkey_pads;
}
constexpr bool kestrin_controls_hotkey_column(int32_t column) {
  return column == kestrin_controls_column_hotkey_keys || column == kestrin_controls_column_hotkey_pads;
}
constexpr int32_t kestrin_controls_tab_column(int32_t tab) {
  return tab == kestrin_controls_tab_hotkeys ? kestrin_controls_column_hotkey_keys : kestrin_controls_column_keys;
}

// "Right", "Left", "Up", "Down", "A", "B", "Select", "Start".
extern const char *const kestrin_controls_buttons[kestrin_controls_button_count];
// "Slot 1" .. "Slot 4", "Bind to B", "Bind to A".
extern const char *const kestrin_controls_hotkey_rows[kestrin_controls_hotkey_count];
// "Buttons", "Hotkeys", "In game".
extern const char *const kestrin_controls_tab_names[kestrin_controls_tab_count];

// A key the game window keeps for itself, and what it does.
struct kestrin_controls_shortcut {
  const char *key;
  const char *label;
};
inline constexpr int kestrin_controls_shortcut_count = 6;
// F2, F3, F5, F7, F11, then Esc.
extern const kestrin_controls_shortcut kestrin_controls_shortcuts[kestrin_controls_shortcut_count];

// Every binding to its default, the item names emptied; swim hold, both tip counts, the cursor, the capture
// flag and the tab zeroed.
void kestrin_controls_defaults(kestrin_controls *controls);
// Page state 3 with the cursor on the first cell, no capture and the first tab.
void kestrin_controls_open(kestrin_home *home);
// The tab the cursor is on: the tab field on the tab row; In game on Swimming and the menu pad; else Hotkeys for
// the hotkey columns and Buttons for the game buttons' columns.
int32_t kestrin_controls_tab(const kestrin_home *home);
// Whether the cell exists in the grid, and whether it is locked (the d-pad's pad cells: drawn, never hit,
// focused by the pointer or captured).
int32_t kestrin_controls_cell_exists(int32_t column, int32_t row);
int32_t kestrin_controls_cell_locked(int32_t column, int32_t row);
// The label of an SDL gamepad name by the table below, the name matched in any case ("a" -> "A", "leftshoulder" ->
// "LB", "leftstick" -> "L3"); other names unchanged; "" for none.
struct kestrin_controls_button_label_entry {
  const char *name;
  const char *label;
};
inline constexpr kestrin_controls_button_label_entry kestrin_controls_button_labels[13] = {
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"back", "Back"},
    {"start", "Start"},
    {"guide", "Guide"},
    {"leftshoulder", "LB"},
    {"rightshoulder", "RB"},
    {"lefttrigger", "LT"},
    {"righttrigger", "RT"},
    {"leftstick", "L3"},
    {"rightstick", "R3"},
};
const char *kestrin_controls_button_label(const char *name);
// The text shown in a cell: "D-pad, left stick" on the d-pad's pad cells, the prompt of a cell being captured,
// the key name or the label of the pad name, "—" when unbound, "" for a cell without a binding.
const char *kestrin_controls_cell_text(const kestrin_home *home, int32_t column, int32_t row);
// The capture prompt; without a capture, the line of a capture that took its key or button from another row
// ("%s was on %s: %s is now unbound.") until the next action or click, else "". A page-static buffer that the
// next call may overwrite.
const char *kestrin_controls_prompt(const kestrin_home *home);
// "Menu · also Back" on a mobile platform, else "Menu".
const char *kestrin_controls_menu_label(const kestrin_home *home);
// Whether the shortcut (index into kestrin_controls_shortcuts) is listed: keys are shown, and F11 never on a
// mobile platform.
int32_t kestrin_controls_shortcut_shown(const kestrin_home *home, int32_t index);
// The current game is Ages or Seasons with its item hotkeys on.
int32_t kestrin_controls_hotkeys_on(const kestrin_home *home);
// The current game is Ages or Seasons, its item hotkeys may change and are off: the "Off" line is shown.
int32_t kestrin_controls_hotkeys_off_line(const kestrin_home *home);
// The item slot 0..3 holds in the current game; "" for a game other than Ages and Seasons or another slot.
const char *kestrin_controls_item(const kestrin_home *home, int32_t slot);
// "In Ages", "In Seasons", the fan game's "In" line, or "" on the fan-games list.
const char *kestrin_controls_item_heading(const kestrin_home *home);

// A keyboard or gamepad action (0 up, 1 down, 2 left, 3 right, 4 activate, 5 back); 15 or 0.
int32_t kestrin_controls_act(kestrin_home *home, int32_t action);
// The pointer over a cell as the hit test gave it; nothing while a capture is under way.
void kestrin_controls_hover(kestrin_home *home, int32_t column, int32_t row);
// A click as the hit test gave it (choice: a tab index, a chip 0 or 1, or -1); 15 or 0.
int32_t kestrin_controls_click(kestrin_home *home, int32_t column, int32_t row, int32_t choice);
// A key pressed during a capture, by its SDL name: 15 when it was bound. Escape ends the capture; a fixed key
// (F2, F3, F5, F7, F11) and any key for a pad cell or the menu pad leave it waiting.
int32_t kestrin_controls_capture_key(kestrin_home *home, const char *name);
// A gamepad button or trigger pressed during a capture, by its SDL name: 15 when it was bound. The d-pad, a
// button the menu may not take, and any button for a key cell leave the capture waiting.
int32_t kestrin_controls_capture_button(kestrin_home *home, const char *name);
// Whether the button may open the menu: not the d-pad, not "guide", not a game button's or a hotkey's pad.
int32_t kestrin_controls_menu_free(const kestrin_controls *controls, const char *name);
// Ends a capture without binding.
void kestrin_controls_cancel(kestrin_home *home);

// The reminder of which button opens the menu, for the input device, the mobile flag and the menu pad name,
// into the buffer (cut whole at a character start).
void kestrin_controls_menu_tip(int32_t device, int32_t mobile, const char *menu_pad, char *buffer, size_t size);
// The games the menu reminder is shown in at most; it is still to be shown while its count is below.
inline constexpr int32_t kestrin_controls_menu_tip_limit = 10;
int32_t kestrin_controls_menu_tip_due(int32_t count);
// The count after a tip was shown: -1 when the count is negative or count + 1 reaches the limit, else count + 1.
int32_t kestrin_controls_tip_shown(int32_t count, int32_t limit);
// Both tips when the pause menu opens (opened_by_key: a key or button opened it); 1 when a count changed and
// the settings are to be stored.
int32_t kestrin_controls_tips_opened(kestrin_home *home, int32_t opened_by_key);
// Whether the pause menu shows the item hotkeys tip line.
int32_t kestrin_controls_hotkeys_line(const kestrin_home *home);
