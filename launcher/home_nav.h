// The home's menus and navigation: the home and pause menus with their focus, the update and version lines, the
// hint bar per input device, the slow-game notice, and the protocol by which an action, hover or click goes into
// the home model (pages/home.h) and a home command code comes out. In the page states the action, hover or
// click goes to the open page through one table of page operations. Nothing here fails. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"
#include "pages/home_menu.h"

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
