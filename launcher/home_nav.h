// The home's menus and navigation: the home and pause menus with their focus, the update and version lines, the
// hint bar per input device, the slow-game notice, and the protocol by which an action, hover or click goes into
// the home model (pages/home.h) and a home command code comes out. In the page states the action, hover or
// click goes to the open page through one table of page operations. Nothing here fails. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"

inline constexpr int kestrin_home_items_max = 7;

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
// The hint bar; returns the count, 1..4.
int32_t kestrin_home_hints(const kestrin_home *home, kestrin_home_hint out[kestrin_home_hints_max]);
// The slow-game notice after a slow run by the Display page's quality: its sentence and the page path to link
// ("Display › View" or "Display › Quality"); 1, or 0 (and an empty text) when no lighter choice exists.
int32_t kestrin_home_slow_text(const kestrin_home *home, char *buffer, size_t size, const char **link);

// Records the input device; 1 when the hints must be redrawn (another device, or the keyboard's first use).
int32_t kestrin_home_input(kestrin_home *home, int32_t device);
// A click on a hero's tab: clears the slow notice; another hero kind (0..2) is selected with its first item.
void kestrin_home_select(kestrin_home *home, int32_t kind);
// The pointer over a menu position: focuses it when it is one; returns the number of focus positions.
int32_t kestrin_home_hover(kestrin_home *home, int32_t position);
// A click on a menu position; returns a command code.
int32_t kestrin_home_click(kestrin_home *home, int32_t position);
// An action in any page state; returns a command code.
int32_t kestrin_home_act(kestrin_home *home, int32_t action);
// The pointer over, or a click on, the open page; command codes (0 for a page without pointer logic).
int32_t kestrin_home_page_hover(kestrin_home *home, const kestrin_home_page_hit *hit);
int32_t kestrin_home_page_click(kestrin_home *home, const kestrin_home_page_hit *hit);
// The slow notice's link: clears the notice, opens the Display page with its sections closed and the focus on
// View (3) when the quality is Custom, else on Quality (1); returns that row.
int32_t kestrin_home_slow_open(kestrin_home *home);
