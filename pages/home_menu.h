// The home's menus: the home and pause menus of the situation with their items, the focus positions (the items,
// then on the home page the update line when shown and the version line), and the records a menu, its hint bar
// and a page's hit test share. Pure logic over the home model (pages/home.h); nothing here fails. Main thread
// only.
#pragma once

#include <cstdint>

#include "pages/home.h"

inline constexpr int kestrin_home_items_max = 7;

// Menu item ids: the home's items, the fan games' (their rows' item), then the pause menu's.
enum kestrin_home_item_id : int32_t {
  kestrin_home_item_start = 0,
  kestrin_home_item_cartridge = 1,
  kestrin_home_item_controls = 2,
  kestrin_home_item_display = 3,
  kestrin_home_item_mods = 4,
  kestrin_home_item_cheats = 5,
  kestrin_home_item_exit = 6,
  kestrin_home_item_kinomi = 7,
  kestrin_home_item_moonrise = 8,
  kestrin_home_item_temple = 9,
  kestrin_home_item_resume = 10,
  kestrin_home_item_save_state = 11,
  kestrin_home_item_load_state = 12,
  kestrin_home_item_quit = 13,
};

// One menu item. value points into value_buffer when it was built, so an item is read where it was made.
struct kestrin_home_item {
  int32_t id;  // 0 Start game, 1 Cartridge, 2 Controls, 3 Display, 4 Mods, 5 Cheats, 6 Exit, 7..9 the fan games,
               // 10 Resume, 11 Save state, 12 Load state, 13 Quit to launcher
  const char *label;
  const char *value;  // shown beside the label; none without
  int32_t disabled;
  const char *note;  // why it is disabled; none without
  char value_buffer[64];
};

inline constexpr int kestrin_home_hints_max = 4;

// One hint of the hint bar.
struct kestrin_home_hint {
  const char *key;    // the key as the input device shows it
  const char *label;  // what it does
  int32_t back;       // a click on it acts as back
  int32_t width;      // characters reserved for the key: the larger count of its canonical and gamepad forms
};

// A pointer hit on a page, as its hit test gives it: the column (Controls), the row, and a choice inside the
// row (-1 none).
struct kestrin_home_page_hit {
  int32_t column, row, choice;
};

// The menu of the situation (paused, a game's hero, the fan-games list); returns the count, 1..7.
int32_t kestrin_home_items(const kestrin_home *home, kestrin_home_item out[kestrin_home_items_max]);
// The number of focus positions: on the home page the items, the update line when shown and the version line;
// in every other state, and while paused, the items.
int32_t kestrin_home_positions(const kestrin_home *home);
// The menu focus when it is a focus position, else the last item.
int32_t kestrin_home_focus(const kestrin_home *home);
// Focuses the item of that id (position 0 when none is there); returns the item count.
int32_t kestrin_home_focus_item(kestrin_home *home, int32_t id);
// The page's back: the pause menu when paused, else the home page, with the focus on the item of that id.
void kestrin_home_back_to_menu(kestrin_home *home, int32_t id);
// The update line is shown: a newer version is known, the update check is on, on the home page, not paused.
int32_t kestrin_home_update_shown(const kestrin_home *home);
int32_t kestrin_home_update_focused(const kestrin_home *home);
int32_t kestrin_home_version_focused(const kestrin_home *home);
// On the home page itself (not a page, not paused).
int32_t kestrin_home_at_home(const kestrin_home *home);
