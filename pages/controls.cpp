/*
 * Keeps the state of the controls page inside kestrin_home and changes it on behalf of actions,
 * hovers, clicks and captures. An action or a click moves the cursor, flips a switch or sets the
 * capture flag; while that flag is set, the next accepted key or button name is written to the
 * slot picked by the cursor. Every such write first empties the other slots of the same kind that
 * hold the name, and leaves a line about it in the taken field for the prompt. Functions that
 * return the store-settings command have already changed the state, so the caller has only to save
 * it.
 */
#include "pages/controls.h"

#include <cstdio>
#include <cstring>

#include "pages/home_menu.h"
#include "pages/controls_nav.h"
#include "pages/page_kit.h"
#include "platform/sdl_input.h"
#include "session/settings.h"

// Indexed by grid row. The d-pad's four entries must stay first: the gamepad slots start at row 4,
// and kestrin_controls_capture_button names them by shifting this table by
// kestrin_controls_dpad_count.
const char *const kestrin_controls_buttons[kestrin_controls_button_count] = {"Right", "Left", "Up",     "Down",
                                                                             "A",     "B",    "Select", "Start"};
// Indexed by hotkey row for the key column and, through its first four entries, for the gamepad
// column, so the slots must precede the two bind rows.
const char *const kestrin_controls_hotkey_rows[kestrin_controls_hotkey_count] = {"Slot 1", "Slot 2",    "Slot 3",
                                                                                 "Slot 4", "Bind to B", "Bind to A"};
const char *const kestrin_controls_tab_names[kestrin_controls_tab_count] = {"Buttons", "Hotkeys", "In game"};
const kestrin_controls_shortcut kestrin_controls_shortcuts[kestrin_controls_shortcut_count] = {
    {"F2", "Color"}, {"F3", "Wide world or frame"}, {"F5", "Save state"},
    {"F7", "Load state"}, {"F11", "Fullscreen"},     {"Esc", "Menu"},
};

namespace {

constexpr const char *kUnbound = "\xE2\x80\x94";  // "—"
// Tied to the order of kestrin_controls_shortcuts: F2, F3, F5 and F7 take 0 to 3. Reordering that
// table means changing this number, or another shortcut is hidden on mobile.
constexpr int kF11 = 4;                            // its shortcut index
// The times the item hotkeys tip is counted at most.
constexpr int32_t hotkeys_tip_limit = 3;

// The keys the game window keeps for itself, and the d-pad's buttons.
constexpr const char *fixed_keys[5] = {"F2", "F3", "F5", "F7", "F11"};
constexpr const char *moving_buttons[4] = {"dpup", "dpdown", "dpleft", "dpright"};

using name_slot = char[kestrin_controls_name_size];

// A name into its 32 bytes, longer names cut.
void set_name(name_slot &slot, const char *name) { std::snprintf(slot, sizeof slot, "%s", name); }

// Folds the letters A to Z by hand, so the result does not depend on the locale.
bool same_name(const char *a, const char *b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*b)) return false;
  }
  // The loop stops at the first terminator, so the strings match only if both end here: "a"
  // against "ab" compares 0 with 'b' and is false.
  return *a == *b;
}

// The array is taken by reference so that N comes from its type; a plain pointer would not compile
// here.
template <size_t N>
bool among(const char *name, const char *const (&names)[N]) {
  for (const char *n : names)
    if (same_name(name, n)) return true;
  return false;
}

// Empties every slot of the list holding the name, except the target; rows names the slots. The row of the last
// slot emptied, or `taken` as it was when none was.
const char *clear_others(name_slot *slots, int count, const name_slot *target, const char *name,
                         const char *const *rows, const char *taken) {
  for (int i = 0; i < count; ++i) {
    // The target is told apart by address, not by content, so binding a cell to the name it
    // already holds clears nothing and reports nothing. A target that lies in another list simply
    // matches no slot here.
    if (&slots[i] != target && slots[i][0] != 0 && same_name(slots[i], name)) {
      slots[i][0] = 0;
      // Keeps the latest match, so when lists are searched in turn with the same taken value, a
      // holder in the later list replaces the one found earlier.
      taken = rows[i];
    }
  }
  return taken;
}

// The page's line after a capture that took the key or button (shown as `what`) from another row: that row is
// now unbound, which the player is told rather than left to find out.
void tell_taken(kestrin_controls &c, const char *what, const char *taken) {
  // Emptied first, so a capture that displaced nothing leaves no old line behind.
  c.taken[0] = 0;
  if (taken != nullptr) std::snprintf(c.taken, sizeof c.taken, "%s was on %s: %s is now unbound.", what, taken, taken);
}

bool empty(const char *name) { return name == nullptr || name[0] == 0; }
// A name the settings can keep: one holding a control byte binds nothing (the cell goes on waiting).
bool bindable(const char *name) { return !empty(name) && kestrin_settings_foreign(name) == nullptr; }

// The current game when it is Ages or Seasons, else -1.
int32_t oracle(const kestrin_home *home) {
  // Callers use the result as an index into games and item_names, so they must test it for being
  // negative first. Fan games also give the negative value here.
  const int32_t game = kestrin_home_game(home);
  return game == kestrin_game_ages || game == kestrin_game_seasons ? game : kestrin_game_none;
}

bool swim_refused(const kestrin_home *home) {
  // The lock refuses the change at any time, while kestrin_home_refuses is consulted only during a
  // paused game.
  return home->swim_hold_locked != 0 || (home->paused != 0 && kestrin_home_refuses(home, 4) != 0);
}

// The game's item hotkeys mode when it may change, else none.
int32_t *hotkeys_mode(kestrin_home *home) {
  const int32_t game = oracle(home);
  // A null result covers both a game without item hotkeys and a locked setting; the callers treat
  // both as nothing to change.
  if (game < 0 || home->item_hotkeys_locked != 0) return nullptr;
  return &home->games[game].item_hotkeys;
}

void hotkeys_set(kestrin_home *home, int32_t *mode, int32_t value) {
  *mode = value;
  // Turning the hotkeys on retires their tip for good: -1 fails the count test in
  // kestrin_controls_tips_opened, and the line of a menu that is open now goes away at once.
  // Turning them off later does not bring the tip back; a reset does, since it sets the count to
  // 0.
  if (value != 0) {
    home->controls.hotkeys_tip = -1;
    home->hotkeys_tip_line = 0;
  }
}

int32_t toggle_hotkeys(kestrin_home *home) {
  int32_t *mode = hotkeys_mode(home);
  if (mode == nullptr) return 0;
  hotkeys_set(home, mode, *mode == 0 ? 1 : 0);
  return kestrin_home_command_store_settings;
}

int32_t toggle_swim(kestrin_home *home) {
  if (swim_refused(home)) return 0;
  home->controls.swim_hold = home->controls.swim_hold != 0 ? 0 : 1;
  return kestrin_home_command_store_settings;
}

// Every binding back to its default; the item names, swim hold, the cursor and the tab stay, the tips start again.
void reset(kestrin_controls *c) {
  // kestrin_controls_defaults wipes more than the bindings, so what must survive is copied out
  // before the call and put back after it. A new field that a reset should keep needs the same
  // treatment.
  char items[sizeof c->item_names];
  std::memcpy(items, c->item_names, sizeof items);
  const int32_t swim = c->swim_hold;
  const int32_t column = c->cursor_column;
  const int32_t tab = c->tab;
  kestrin_controls_defaults(c);
  std::memcpy(c->item_names, items, sizeof items);
  c->swim_hold = swim;
  c->cursor_column = column;
  c->tab = tab;
  // The defaults put the cursor on row 0; this returns it to the reset row, where the player
  // activated it.
  c->cursor_row = kestrin_controls_row_reset;
}

// Whether a capture may start on a grid cell.
bool takes_binding(int32_t column, int32_t row) {
  switch (column) {
    case kestrin_controls_column_keys:
      return row >= 0 && row < kestrin_controls_button_count;
    case kestrin_controls_column_pads:
      // Rows 0 to 3 of this column are the locked d-pad cells. This range and the others here must
      // agree with key_target and pad_target, or a capture would start on a cell that has no slot
      // to write to.
      return row >= kestrin_controls_dpad_count && row < kestrin_controls_button_count;
    case kestrin_controls_column_hotkey_keys:
      return row >= 0 && row < kestrin_controls_hotkey_count;
    case kestrin_controls_column_hotkey_pads:
      return row >= 0 && row < kestrin_controls_slot_count;
    default:
      return false;
  }
}

int32_t activate(kestrin_home *home) {
  kestrin_controls &c = home->controls;
  switch (c.cursor_row) {
    case kestrin_controls_row_item_hotkeys:
      return toggle_hotkeys(home);
    case kestrin_controls_row_swimming:
      return toggle_swim(home);
    case kestrin_controls_row_reset:
      reset(&c);
      return kestrin_home_command_store_settings;
    case kestrin_controls_row_menu_pad:
      // The menu pad is recognised by its row alone, so its capture starts whatever the cursor's
      // column is.
      c.capture = 1;
      return 0;
    default:
      if (takes_binding(c.cursor_column, c.cursor_row)) c.capture = 1;
      return 0;
  }
}

void leave(kestrin_home *home) { kestrin_home_back_to_menu(home, kestrin_home_item_controls); }

// The menu pad's cell sits under the game buttons' keys in 4:3, under the hotkeys' in 16:9.
int32_t menu_column(const kestrin_home *home) {
  return home->design == 1 ? kestrin_controls_column_keys : kestrin_controls_column_hotkey_keys;
}

// The tab field, Buttons when out of range.
int32_t tab_of(const kestrin_controls &c) {
  return c.tab >= 0 && c.tab < kestrin_controls_tab_count ? c.tab : kestrin_controls_tab_buttons;
}

// The cursor onto the cell the pointer is over; false (the cursor unchanged) for one it cannot rest on.
bool point_at(kestrin_home *home, int32_t column, int32_t row) {
  kestrin_controls &c = home->controls;
  // The menu pad row counts as one wide cell: each valid column is accepted and replaced by the
  // column of the current design.
  if (row == kestrin_controls_row_menu_pad && column >= 0 && column < kestrin_controls_column_count) {
    c.cursor_column = menu_column(home);
  } else if ((column == kestrin_controls_column_keys && row >= 0 && row <= kestrin_controls_row_swimming) ||
             (column == kestrin_controls_column_pads && row >= kestrin_controls_dpad_count &&
              row <= kestrin_controls_row_swimming)) {
    // Reset and Swimming span both game button columns, so the cursor settles on the key column
    // there. Hovering column 1, row 9 gives column 0, row 9, while column 1, row 5 stays as it is.
    c.cursor_column = row >= kestrin_controls_row_reset ? kestrin_controls_column_keys : column;
  } else if ((column == kestrin_controls_column_hotkey_keys && row >= kestrin_controls_row_item_hotkeys &&
              row < kestrin_controls_hotkey_count) ||
             (column == kestrin_controls_column_hotkey_pads && row >= kestrin_controls_row_item_hotkeys &&
              row < kestrin_controls_slot_count)) {
    // The item hotkeys switch also spans two columns: column 3, row -1 becomes column 2, row -1.
    c.cursor_column = row == kestrin_controls_row_item_hotkeys ? kestrin_controls_column_hotkey_keys : column;
  } else {
    return false;
  }
  // Written only after a branch has accepted the cell, so a refused one leaves both cursor fields
  // alone.
  c.cursor_row = row;
  return true;
}

// The tab row's actions.
int32_t act_on_tabs(kestrin_home *home, int32_t action) {
  kestrin_controls &c = home->controls;
  if (action == kestrin_home_action_back) {
    leave(home);
    return 0;
  }
  // Outside design 1 the cursor should not rest on the tab row, so any action but back sends it to
  // the first cell of the tab's part of the page.
  if (home->design != 1) {
    // The first cell of each tab's part of the page.
    static constexpr int32_t firsts[kestrin_controls_tab_count][2] = {
        {kestrin_controls_column_keys, 0},
        {kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys},
        {kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad}};
    const int32_t tab = tab_of(c);
    c.cursor_column = firsts[tab][0];
    c.cursor_row = firsts[tab][1];
    return 0;
  }
  if (action == kestrin_home_action_up || action == kestrin_home_action_down) {
    kestrin_controls_move(home, action);
    return 0;
  }
  const int32_t tab = tab_of(c);
  // Left adds 2 rather than subtracting 1, which keeps the remainder from going negative: from tab
  // 0 it gives (0 + 2) % 3 = 2. Right and activate both step forward, and from tab 2 they give (2
  // + 1) % 3 = 0.
  c.tab =
      (tab + (action == kestrin_home_action_left ? kestrin_controls_tab_count - 1 : 1)) % kestrin_controls_tab_count;
  // The column follows the tab, so that moving down from the tab row starts in the matching part
  // of the grid.
  c.cursor_column = kestrin_controls_tab_column(c.tab);
  return 0;
}

// The key slot a key capture writes to, or none.
name_slot *key_target(kestrin_controls &c) {
  if (c.cursor_column == kestrin_controls_column_keys && c.cursor_row >= 0 &&
      c.cursor_row < kestrin_controls_button_count)
    return &c.keys[c.cursor_row];
  if (c.cursor_column == kestrin_controls_column_hotkey_keys && c.cursor_row >= 0 &&
      c.cursor_row < kestrin_controls_hotkey_count)
    return &c.hotkey_keys[c.cursor_row];
  return nullptr;
}

name_slot *pad_target(kestrin_controls &c) {
  // The pads array has no entries for the d-pad, so the row is shifted by 4: row 6, Select, is
  // pads[2].
  if (c.cursor_column == kestrin_controls_column_pads && c.cursor_row >= kestrin_controls_dpad_count &&
      c.cursor_row < kestrin_controls_button_count)
    return &c.pads[c.cursor_row - kestrin_controls_dpad_count];
  if (c.cursor_column == kestrin_controls_column_hotkey_pads && c.cursor_row >= 0 &&
      c.cursor_row < kestrin_controls_slot_count)
    return &c.hotkey_pads[c.cursor_row];
  return nullptr;
}

// The empty test comes before the label lookup, which would give an empty string rather than the
// dash.
const char *label_or_unbound(const char *name) { return empty(name) ? kUnbound : kestrin_controls_button_label(name); }
const char *name_or_unbound(const char *name) { return empty(name) ? kUnbound : name; }

}  // namespace

void kestrin_controls_defaults(kestrin_controls *c) {
  if (c == nullptr) return;
  for (int i = 0; i < kestrin_controls_button_count; ++i) set_name(c->keys[i], kestrin_sdl_default_key_names[i]);
  for (int i = 0; i < kestrin_controls_button_count - kestrin_controls_dpad_count; ++i)
    set_name(c->pads[i], kestrin_sdl_default_pad_names[i]);
  for (int i = 0; i < kestrin_controls_slot_count; ++i)
    set_name(c->hotkey_keys[i], kestrin_sdl_default_hotkey_key_names[i]);
  // The two bind keys follow the four slots in the same array, so they land at indices 4 and 5.
  for (int i = 0; i < kestrin_controls_hotkey_count - kestrin_controls_slot_count; ++i)
    set_name(c->hotkey_keys[kestrin_controls_slot_count + i], kestrin_sdl_default_bind_key_names[i]);
  for (int i = 0; i < kestrin_controls_slot_count; ++i)
    set_name(c->hotkey_pads[i], kestrin_sdl_default_hotkey_pad_names[i]);
  set_name(c->menu_pad, kestrin_sdl_default_menu_pad_name);
  std::memset(c->item_names, 0, sizeof c->item_names);
  c->swim_hold = 0;
  c->menu_tip = 0;
  c->hotkeys_tip = 0;
  c->cursor_column = kestrin_controls_column_keys;
  c->cursor_row = 0;
  c->capture = 0;
  c->tab = kestrin_controls_tab_buttons;
  c->taken[0] = 0;
}

void kestrin_controls_open(kestrin_home *home) {
  if (home == nullptr) return;
  home->state = kestrin_home_page_controls;
  home->controls.cursor_column = kestrin_controls_column_keys;
  home->controls.cursor_row = 0;
  home->controls.capture = 0;
  home->controls.tab = kestrin_controls_tab_buttons;
  home->controls.taken[0] = 0;
}

int32_t kestrin_controls_tab(const kestrin_home *home) {
  if (home == nullptr) return 0;
  const kestrin_controls &c = home->controls;
  // The order of the tests matters. On the tab row the tab field decides, and Swimming and the
  // menu pad share columns with the other tabs, so they must be picked out by row before the
  // column is looked at.
  if (c.cursor_row == kestrin_controls_row_tabs) return tab_of(c);
  if (c.cursor_row == kestrin_controls_row_swimming || c.cursor_row == kestrin_controls_row_menu_pad)
    return kestrin_controls_tab_in_game;
  return kestrin_controls_hotkey_column(c.cursor_column) ? kestrin_controls_tab_hotkeys : kestrin_controls_tab_buttons;
}

int32_t kestrin_controls_cell_exists(int32_t column, int32_t row) {
  if (column < 0 || column >= kestrin_controls_column_count) return 0;
  // Exists in every column; point_at then brings the cursor to a single one.
  if (row == kestrin_controls_row_menu_pad) return 1;
  switch (column) {
    case kestrin_controls_column_keys:
    case kestrin_controls_column_pads:
      return row >= 0 && row <= kestrin_controls_row_swimming ? 1 : 0;
    case kestrin_controls_column_hotkey_keys:
      return row >= kestrin_controls_row_item_hotkeys && row < kestrin_controls_hotkey_count ? 1 : 0;
    default:
      return row >= kestrin_controls_row_item_hotkeys && row < kestrin_controls_slot_count ? 1 : 0;
  }
}

int32_t kestrin_controls_cell_locked(int32_t column, int32_t row) {
  return column == kestrin_controls_column_pads && row >= 0 && row < kestrin_controls_dpad_count ? 1 : 0;
}

const char *kestrin_controls_button_label(const char *name) {
  if (name == nullptr) return "";
  for (const kestrin_controls_button_label_entry &l : kestrin_controls_button_labels) {
    if (same_name(name, l.name)) return l.label;
  }
  // Returns the caller's own pointer, so the result lives only as long as the name passed in.
  return name;
}

const char *kestrin_controls_cell_text(const kestrin_home *home, int32_t column, int32_t row) {
  if (home == nullptr) return "";
  const kestrin_controls &c = home->controls;
  if (kestrin_controls_cell_locked(column, row)) return "D-pad, left stick";
  // Handled before the general capture test because the asked column may differ from the cursor's;
  // comparing columns would miss a capture that is under way.
  if (row == kestrin_controls_row_menu_pad) {
    if (c.capture != 0 && c.cursor_row == kestrin_controls_row_menu_pad) return "Press\xE2\x80\xA6";
    return label_or_unbound(c.menu_pad);
  }
  if (c.capture != 0 && c.cursor_column == column && c.cursor_row == row)
    return kestrin_controls_pad_column(column) ? "Press a button\xE2\x80\xA6" : "Press a key\xE2\x80\xA6";
  // Bounds the row before the arrays are indexed; the switch then narrows it for the shorter
  // lists. The switch and reset rows end here with an empty text.
  if (row < 0 || row >= kestrin_controls_button_count) return "";
  switch (column) {
    case kestrin_controls_column_keys:
      return name_or_unbound(c.keys[row]);
    case kestrin_controls_column_pads:
      return row >= kestrin_controls_dpad_count ? label_or_unbound(c.pads[row - kestrin_controls_dpad_count]) : "";
    case kestrin_controls_column_hotkey_keys:
      return row < kestrin_controls_hotkey_count ? name_or_unbound(c.hotkey_keys[row]) : "";
    case kestrin_controls_column_hotkey_pads:
      return row < kestrin_controls_slot_count ? label_or_unbound(c.hotkey_pads[row]) : "";
    default:
      return "";
  }
}

const char *kestrin_controls_prompt(const kestrin_home *home) {
  static char text[64];
  if (home == nullptr) return "";
  // Hands out the taken field itself, so the text changes or vanishes when the next action, click
  // or capture rewrites it.
  if (home->controls.capture == 0) return home->controls.taken;
  const kestrin_controls &c = home->controls;
  // The menu pad's cell lies in a key column in both designs yet waits for a gamepad button, hence
  // the extra row test.
  if (kestrin_controls_key_column(c.cursor_column) && c.cursor_row != kestrin_controls_row_menu_pad)
    return "Press a key \xC2\xB7 Esc cancels";
  if (home->device != kestrin_home_device_gamepad) return "Press a gamepad button \xC2\xB7 Esc cancels";
  char whole[96];
  std::snprintf(whole, sizeof whole, "Press a gamepad button \xC2\xB7 %s cancels",
                empty(c.menu_pad) ? "Guide" : kestrin_controls_button_label(c.menu_pad));
  // The line is built in a larger buffer and then shortened by the helper, because it holds a
  // multi-byte dot and a label whose length depends on the binding.
  kestrin_ui_copy_whole(text, sizeof text, whole);
  return text;
}

const char *kestrin_controls_menu_label(const kestrin_home *home) {
  return home != nullptr && home->mobile != 0 ? "Menu \xC2\xB7 also Back" : "Menu";
}

int32_t kestrin_controls_shortcut_shown(const kestrin_home *home, int32_t index) {
  if (home == nullptr || index < 0 || index >= kestrin_controls_shortcut_count) return 0;
  if (index == kF11 && home->mobile != 0) return 0;
  return kestrin_home_keys_shown(home) != 0 ? 1 : 0;
}

int32_t kestrin_controls_hotkeys_on(const kestrin_home *home) {
  if (home == nullptr) return 0;
  const int32_t game = oracle(home);
  return game >= 0 && home->games[game].item_hotkeys != 0 ? 1 : 0;
}

int32_t kestrin_controls_hotkeys_off_line(const kestrin_home *home) {
  if (home == nullptr) return 0;
  const int32_t game = oracle(home);
  // Not the plain opposite of kestrin_controls_hotkeys_on: with the setting locked, or in another
  // game, both can be 0.
  return game >= 0 && home->item_hotkeys_locked == 0 && home->games[game].item_hotkeys == 0 ? 1 : 0;
}

const char *kestrin_controls_item(const kestrin_home *home, int32_t slot) {
  if (home == nullptr || slot < 0 || slot >= kestrin_controls_slot_count) return "";
  const int32_t game = oracle(home);
  return game >= 0 ? home->controls.item_names[game][slot] : "";
}

const char *kestrin_controls_item_heading(const kestrin_home *home) {
  if (home == nullptr) return "";
  // Asks for the game directly rather than through oracle, which would fold the fan games into the
  // negative value and lose their line.
  const int32_t game = kestrin_home_game(home);
  if (game == kestrin_game_ages) return "In Ages";
  if (game == kestrin_game_seasons) return "In Seasons";
  const kestrin_home_fan_game_row *fan = kestrin_home_fan_game(game);
  return fan != nullptr ? fan->in_line : "";
}

int32_t kestrin_controls_act(kestrin_home *home, int32_t action) {
  if (home == nullptr || action < kestrin_home_action_up || action > kestrin_home_action_back) return 0;
  kestrin_controls &c = home->controls;
  // Cleared before anything else, so the line about a displaced binding lasts until the next
  // action, even one that changes nothing.
  c.taken[0] = 0;
  // During a capture the cursor must stay put, since it decides which slot is written; back ends
  // the capture and the other actions are swallowed.
  if (c.capture != 0) {
    if (action == kestrin_home_action_back) c.capture = 0;
    return 0;
  }
  if (c.cursor_row == kestrin_controls_row_tabs) return act_on_tabs(home, action);
  if (action == kestrin_home_action_activate) return activate(home);
  if (action == kestrin_home_action_back) {
    leave(home);
    return 0;
  }
  const bool sideways = action == kestrin_home_action_left || action == kestrin_home_action_right;
  // The switches have two states, so left and right both flip them, and the cursor does not leave
  // the row sideways.
  if (sideways && c.cursor_row == kestrin_controls_row_item_hotkeys) return toggle_hotkeys(home);
  if (sideways && c.cursor_row == kestrin_controls_row_swimming) return toggle_swim(home);
  kestrin_controls_move(home, action);
  return 0;
}

void kestrin_controls_hover(kestrin_home *home, int32_t column, int32_t row) {
  if (home != nullptr && home->controls.capture == 0) point_at(home, column, row);
}

int32_t kestrin_controls_click(kestrin_home *home, int32_t column, int32_t row, int32_t choice) {
  if (home == nullptr || home->controls.capture != 0) return 0;
  kestrin_controls &c = home->controls;
  c.taken[0] = 0;
  // Comes before point_at, which refuses the tab row.
  if (row == kestrin_controls_row_tabs) {
    if (choice < 0 || choice >= kestrin_controls_tab_count) return 0;
    c.tab = choice;
    c.cursor_row = kestrin_controls_row_tabs;
    c.cursor_column = kestrin_controls_tab_column(choice);
    return 0;
  }
  // Moves the cursor first, because activate at the end works on the cursor's cell and not on the
  // arguments.
  if (!point_at(home, column, row)) return 0;
  if (row == kestrin_controls_row_swimming) {
    if (choice != kestrin_controls_chip_off && choice != kestrin_controls_chip_on) return 0;
    // Clicking the chip that is already chosen, or a refused switch, returns 0 so that nothing is
    // stored needlessly. The cursor has still moved to the row.
    if (c.swim_hold == choice || swim_refused(home)) return 0;
    c.swim_hold = choice;
    return kestrin_home_command_store_settings;
  }
  if (row == kestrin_controls_row_item_hotkeys) {
    if (choice != kestrin_controls_chip_off && choice != kestrin_controls_chip_on) return 0;
    int32_t *mode = hotkeys_mode(home);
    const bool on = choice == kestrin_controls_chip_on;
    // The mode is compared by truth, so any nonzero value counts as on.
    if (mode == nullptr || (*mode != 0) == on) return 0;
    hotkeys_set(home, mode, on ? 1 : 0);
    return kestrin_home_command_store_settings;
  }
  return activate(home);
}

int32_t kestrin_controls_capture_key(kestrin_home *home, const char *name) {
  if (home == nullptr || home->controls.capture == 0 || !bindable(name)) return 0;
  kestrin_controls &c = home->controls;
  // Tested before the column, so Escape also ends a capture that waits for a gamepad button. It
  // can therefore not be bound to a cell.
  if (same_name(name, "Escape")) {
    c.capture = 0;
    return 0;
  }
  if (kestrin_controls_pad_column(c.cursor_column) || c.cursor_row == kestrin_controls_row_menu_pad) return 0;
  if (among(name, fixed_keys)) return 0;
  name_slot *target = key_target(c);
  // A cursor without a key slot ends the capture, which could otherwise not be completed by any
  // key.
  if (target == nullptr) {
    c.capture = 0;
    return 0;
  }
  // One key serves one row across both key lists. If X is on B and is captured for Slot 1, the B
  // slot is emptied, the second search finds no other holder and keeps "B", and the line reads "X
  // was on B: B is now unbound."
  const char *taken =
      clear_others(c.keys, kestrin_controls_button_count, target, name, kestrin_controls_buttons, nullptr);
  taken = clear_others(c.hotkey_keys, kestrin_controls_hotkey_count, target, name, kestrin_controls_hotkey_rows, taken);
  tell_taken(c, name, taken);
  set_name(*target, name);
  c.capture = 0;
  return kestrin_home_command_store_settings;
}

int32_t kestrin_controls_capture_button(kestrin_home *home, const char *name) {
  if (home == nullptr || home->controls.capture == 0 || !bindable(name)) return 0;
  kestrin_controls &c = home->controls;
  name_slot *target = nullptr;
  if (c.cursor_row == kestrin_controls_row_menu_pad) {
    // A refused button leaves the capture waiting, so the menu pad does not take a button away
    // from a game button or a hotkey. The clearing below then finds nothing to empty for this
    // target.
    if (!kestrin_controls_menu_free(&c, name)) return 0;
    target = &c.menu_pad;
  } else {
    if (!kestrin_controls_pad_column(c.cursor_column)) return 0;
    if (among(name, moving_buttons)) return 0;
    target = pad_target(c);
    if (target == nullptr) {
      c.capture = 0;
      return 0;
    }
  }
  // The names are shifted along with the slots, so that pads[0] is reported as "A" and not as
  // "Right".
  const char *taken = clear_others(c.pads, kestrin_controls_button_count - kestrin_controls_dpad_count, target, name,
                                   kestrin_controls_buttons + kestrin_controls_dpad_count, nullptr);
  taken = clear_others(c.hotkey_pads, kestrin_controls_slot_count, target, name, kestrin_controls_hotkey_rows, taken);
  // The line shows the button's label, but the clearing above and the slot below use the raw SDL
  // name.
  tell_taken(c, kestrin_controls_button_label(name), taken);
  set_name(*target, name);
  c.capture = 0;
  return kestrin_home_command_store_settings;
}

int32_t kestrin_controls_menu_free(const kestrin_controls *c, const char *name) {
  // No name is acceptable: it stands for a menu pad left unbound.
  if (empty(name)) return 1;
  if (among(name, moving_buttons) || same_name(name, "guide")) return 0;
  // Without bindings to compare with, only the fixed refusals above apply.
  if (c == nullptr) return 1;
  for (const name_slot &pad : c->pads)
    if (pad[0] != 0 && same_name(pad, name)) return 0;
  for (const name_slot &pad : c->hotkey_pads)
    if (pad[0] != 0 && same_name(pad, name)) return 0;
  return 1;
}

void kestrin_controls_cancel(kestrin_home *home) {
  if (home != nullptr) home->controls.capture = 0;
}

void kestrin_controls_menu_tip(int32_t device, int32_t mobile, const char *menu_pad, char *buffer, size_t size) {
  char text[64];
  // The cases run from the most specific down. A gamepad without a menu button names Guide on a
  // desktop, but on mobile it falls through to the last branch and names Back.
  if (device == kestrin_home_device_gamepad && !empty(menu_pad)) {
    std::snprintf(text, sizeof text, "%s%s opens the menu", kestrin_controls_button_label(menu_pad),
                  mobile != 0 ? " or Back" : "");
  } else if (device == kestrin_home_device_gamepad && mobile == 0) {
    std::snprintf(text, sizeof text, "Guide opens the menu");
  } else if (mobile == 0) {
    std::snprintf(text, sizeof text, "Esc opens the menu");
  } else {
    std::snprintf(text, sizeof text, "%s",
                  device == kestrin_home_device_pointer ? "The pause button opens the menu" : "Back opens the menu");
  }
  if (buffer != nullptr) kestrin_ui_copy_whole(buffer, size, text);
}

int32_t kestrin_controls_menu_tip_due(int32_t count) {
  // A count of -1 marks a reminder that is finished, so it must not pass as being below the limit.
  return count >= 0 && count < kestrin_controls_menu_tip_limit ? 1 : 0;
}

int32_t kestrin_controls_tip_shown(int32_t count, int32_t limit) {
  // With a limit of 3 the count runs 0, 1, 2 and then -1, so the tip is counted three times. The
  // -1 keeps later calls at -1.
  if (count < 0 || count + 1 >= limit) return -1;
  return count + 1;
}

int32_t kestrin_controls_tips_opened(kestrin_home *home, int32_t opened_by_key) {
  if (home == nullptr) return 0;
  kestrin_controls &c = home->controls;
  int32_t changed = 0;
  // Opening the menu by key or button ends the reminder at once, whatever its count. The test for
  // -1 avoids reporting a change on each later opening.
  if (opened_by_key != 0 && c.menu_tip != -1) {
    c.menu_tip = -1;
    changed = 1;
  }
  const int32_t game = oracle(home);
  // The tip needs a paused game whose hotkeys are off and may be changed, and a layout that is not
  // narrow. The test on game must stay ahead of the games lookup, which a negative index would
  // break.
  const bool tip = home->state == kestrin_home_page_paused && home->paused != 0 && game >= 0 &&
                   home->item_hotkeys_locked == 0 && home->games[game].item_hotkeys == 0 && home->narrow == 0 &&
                   c.hotkeys_tip >= 0 && c.hotkeys_tip < hotkeys_tip_limit;
  // Decided once per opening and kept in its own flag, because the third counted showing sets the
  // count to -1 just below while the line must stay visible in this menu.
  home->hotkeys_tip_line = tip ? 1 : 0;
  // An opening by pointer shows the line without using up one of its counted showings.
  if (tip && opened_by_key != 0) {
    c.hotkeys_tip = kestrin_controls_tip_shown(c.hotkeys_tip, hotkeys_tip_limit);
    changed = 1;
  }
  return changed;
}

int32_t kestrin_controls_hotkeys_line(const kestrin_home *home) {
  if (home == nullptr) return 0;
  // The flag dates from the moment the menu opened, so the page, the hotkeys mode and the narrow
  // layout are checked again in case they changed since.
  return home->state == kestrin_home_page_paused && home->hotkeys_tip_line != 0 &&
                 kestrin_controls_hotkeys_on(home) == 0 && home->narrow == 0
             ? 1
             : 0;
}
