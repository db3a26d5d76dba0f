/*
 * Binds each page state to the functions that draw, hit-test and answer that page. The small
 * adapters unpack the common hit record into the arguments each page takes, and turn functions
 * without a result into command 0. The navigation and the scene then reach the open page through
 * kestrin_home_page_of without knowing which one it is.
 */
#include "launcher/home_pages.h"

#include "pages/cartridge.h"
#include "pages/cheats.h"
#include "pages/controls.h"
#include "pages/controls_layout.h"
#include "pages/display.h"
#include "pages/display_layout.h"
#include "pages/mods.h"
#include "pages/mods_layout.h"

namespace {

int32_t cartridge_hover(kestrin_home *home, const kestrin_home_page_hit *hit) {
  return kestrin_page_hover(home, hit->row, hit->choice);
}

int32_t cartridge_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  return kestrin_page_click(home, hit->row, hit->choice);
}

int32_t display_hover(kestrin_home *home, const kestrin_home_page_hit *hit) {
  return kestrin_display_hover(home, hit->row);
}

int32_t display_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  return kestrin_display_click(home, hit->row, hit->choice);
}

int32_t controls_hover(kestrin_home *home, const kestrin_home_page_hit *hit) {
  // The page's hover reports no command; pointer notices the change by comparing the cursor before
  // and after.
  kestrin_controls_hover(home, hit->column, hit->row);
  return 0;
}

int32_t controls_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  return kestrin_controls_click(home, hit->column, hit->row, hit->choice);
}

int32_t mods_hover(kestrin_home *home, const kestrin_home_page_hit *hit) {
  kestrin_mods_hover(home, hit->row);
  return 0;
}

int32_t mods_click(kestrin_home *home, const kestrin_home_page_hit *hit) { return kestrin_mods_click(home, hit->row); }

int32_t cheats_hover(kestrin_home *home, const kestrin_home_page_hit *hit) {
  // A row outside the list leaves the focus alone, so the focus stays a valid cheat row.
  if (hit->row >= 0 && hit->row < kestrin_cheats_count) home->focus_row = hit->row;
  return 0;
}

int32_t cheats_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  return kestrin_cheats_click(home, hit->row, hit->choice);
}

int32_t about_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  // Only the choice is passed on; the row under the pointer does not matter to this page.
  return kestrin_about_click(home, hit->choice);
}

int32_t mods_hit(const kestrin_home *home, float x, float y, int32_t *choice) {
  *choice = -1;
  // The page's own test knows no choices, so the caller's value is set to -1 first and never left
  // unset.
  return kestrin_ui_mods_hit(home, x, y);
}

// clang-format off
constexpr kestrin_home_page_row rows[] = {
    {kestrin_home_page_cartridge, kestrin_ui_page_draw, kestrin_ui_page_hit,
     kestrin_page_act, cartridge_hover, cartridge_click},
    {kestrin_home_page_display, kestrin_ui_display_draw, kestrin_ui_display_hit,
     kestrin_display_act, display_hover, display_click},
    // The Controls page's cells are hit by their own test, with a column.
    {kestrin_home_page_controls, kestrin_ui_controls_draw, nullptr,
     kestrin_controls_act, controls_hover, controls_click},
    {kestrin_home_page_mods, kestrin_ui_mods_draw, mods_hit,
     kestrin_mods_act, mods_hover, mods_click},
    {kestrin_home_page_cheats, kestrin_ui_cheats_draw, kestrin_ui_cheats_hit,
     kestrin_cheats_act, cheats_hover, cheats_click},
    {kestrin_home_page_about, kestrin_ui_about_draw, kestrin_ui_about_hit,
     kestrin_about_act, nullptr, about_click},
};
// clang-format on

}  // namespace

// The state is compared with each row, so the order of the table is free and a new page needs only
// a row. A null result is normal, as on the home page, and callers must test for it.
const kestrin_home_page_row *kestrin_home_page_of(const kestrin_home *home) {
  if (home == nullptr) return nullptr;
  for (const kestrin_home_page_row &row : rows) {
    if (row.state == home->state) return &row;
  }
  return nullptr;
}
