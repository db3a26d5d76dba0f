// The launcher's table of pages: one row a page, keyed by its page state, with the page's drawing, its hit test
// and what its actions, hovers and clicks answer. The home page and the pause menu's own menu have no row: the
// navigation and the scene draw and answer them. Main thread only.
#pragma once

#include <cstdint>

#include "pages/home.h"
#include "pages/home_menu.h"
#include "ui/ui_draw.h"

struct kestrin_home_page_row {
  int32_t state;  // its page state
  // Draws the page with the home and the accent colour (0xRRGGBB as a colour word).
  void (*draw)(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
  // The row under the scene point (-1 none) and a choice in it; none: the page has its own hit test.
  int32_t (*hit)(const kestrin_home *home, float x, float y, int32_t *choice);
  // What an action, a hover and a click on the page answer: command codes; none answers 0.
  int32_t (*act)(kestrin_home *home, int32_t action);
  int32_t (*hover)(kestrin_home *home, const kestrin_home_page_hit *hit);
  int32_t (*click)(kestrin_home *home, const kestrin_home_page_hit *hit);
};

// The open page's row; none on the home page, in the pause menu's own menu and out of range.
const kestrin_home_page_row *kestrin_home_page_of(const kestrin_home *home);
