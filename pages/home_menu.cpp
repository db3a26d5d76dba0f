/*
 * Builds the menu that fits the home's current state and answers where the focus stands in it.
 * kestrin_home_items picks one of three builders: the pause menu, the list of fan games or the
 * menu of a single game. The focus functions build that array again on their own stack, so no menu
 * is cached and their answers follow the model at once. menu_focus is an index into the items,
 * with the update and version lines counted after them on the home page. Items come and go with
 * the state, so a given entry is focused by its id.
 */
#include "pages/home_menu.h"

#include <cstdio>

#include "pages/cartridge.h"
#include "pages/mods.h"

namespace {

// Appends without a bounds check, so a builder may add at most kestrin_home_items_max (7) items.
// The slot is cleared first because callers pass uninitialised arrays, and fields left unset must
// read as none. The returned reference lets a builder point value at the item's own buffer; a
// copied item would still point into the old one.
kestrin_home_item &add_item(kestrin_home_item *out, int32_t &n, int32_t id, const char *label) {
  kestrin_home_item &item = out[n++];
  item = kestrin_home_item{};
  item.id = id;
  item.label = label;
  return item;
}

bool in_pause(const kestrin_home *home) { return home->state == kestrin_home_page_paused || home->paused != 0; }

int32_t pause_items(const kestrin_home *home, kestrin_home_item *out) {
  int32_t n = 0;
  add_item(out, n, 10, "Resume");
  add_item(out, n, 11, "Save state");
  kestrin_home_item &load = add_item(out, n, 12, "Load state");
  if (home->savestate_text[0] != 0) {
    // The array size is given as the precision, so the text may fill its array without a closing
    // zero byte. Longer text is cut to the 63 characters that value_buffer holds.
    std::snprintf(load.value_buffer, sizeof load.value_buffer, "%.*s", static_cast<int>(sizeof home->savestate_text),
                  home->savestate_text);
    load.value = load.value_buffer;
  } else {
    load.disabled = 1;
    load.note = "No savestate yet";
  }
  if (home->narrow == 0) {
    add_item(out, n, 2, "Controls");
    add_item(out, n, 3, "Display");
    if (home->cheats_unavailable == 0 && kestrin_home_refuses(home, 16) == 0) add_item(out, n, 5, "Cheats");
  }
  add_item(out, n, 13, "Quit to launcher");
  return n;
}

int32_t list_items(const kestrin_home *home, kestrin_home_item *out) {
  int32_t n = 0;
  for (const kestrin_home_fan_game_row &row : kestrin_home_fan_games) {
    kestrin_home_item &item = add_item(out, n, row.item, kestrin_home_title(row.hero));
    kestrin_home_state(home, row.hero, item.value_buffer);
    item.value = item.value_buffer;
  }
  add_item(out, n, 6, "Exit");
  return n;
}

int32_t game_items(const kestrin_home *home, int32_t game, kestrin_home_item *out) {
  const kestrin_home_game_state &g = home->games[game];
  const bool fan = kestrin_home_fan_game(game) != nullptr;
  int32_t n = 0;
  kestrin_home_item &start = add_item(out, n, 0, "Start game");
  if (g.ready == 0) {
    start.disabled = 1;
    start.note = fan ? "Choose both files in Cartridge first" : "Choose a ROM in Cartridge first";
  }
  kestrin_home_item &cartridge = add_item(out, n, 1, "Cartridge");
  const int32_t language = kestrin_page_language(home, &g);
  // Language 0 and numbers outside the name table leave the item without a value, which also keeps
  // the index in range.
  if (language > 0 && language < kestrin_page_language_count) cartridge.value = kestrin_page_language_names[language];
  add_item(out, n, 2, "Controls");
  kestrin_home_item &display = add_item(out, n, 3, "Display");
  const int32_t profile = kestrin_page_profile(&g, home->display.profile);
  display.value = kestrin_home_profile_text(profile < 0 ? home->display.profile : profile);
  kestrin_home_item &mods = add_item(out, n, 4, "Mods");
  if (fan) {
    mods.disabled = 1;
    mods.note = "Mods play on the original ROMs";
  } else if (const uint32_t active = kestrin_mods_active(home, game); active != 0) {
    std::snprintf(mods.value_buffer, sizeof mods.value_buffer, "%u active", static_cast<unsigned>(active));
    mods.value = mods.value_buffer;
  }
  if ((g.refusals & 16) == 0 && g.rom_state != kestrin_home_rom_unrecognized) add_item(out, n, 5, "Cheats");
  add_item(out, n, 6, "Exit");
  return n;
}

}  // namespace

int32_t kestrin_home_at_home(const kestrin_home *home) {
  return home != nullptr && home->state == kestrin_home_page_home && home->paused == 0 ? 1 : 0;
}

int32_t kestrin_home_items(const kestrin_home *home, kestrin_home_item out[kestrin_home_items_max]) {
  if (home == nullptr) return 0;
  if (in_pause(home)) return pause_items(home, out);
  const int32_t game = kestrin_home_game(home);
  return game < 0 ? list_items(home, out) : game_items(home, game, out);
}

int32_t kestrin_home_positions(const kestrin_home *home) {
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  if (home == nullptr || !kestrin_home_at_home(home)) return n;
  // With 7 items and the update line shown there are 9 positions: items 0 to 6, the update line at
  // 7 and the version line at 8. Without the update line the version line moves up to 7.
  return n + 1 + (kestrin_home_update_shown(home) != 0 ? 1 : 0);
}

int32_t kestrin_home_focus(const kestrin_home *home) {
  if (home == nullptr) return 0;
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  const int32_t positions = kestrin_home_positions(home);
  return home->menu_focus >= 0 && home->menu_focus < positions ? home->menu_focus : n - 1;
}

int32_t kestrin_home_focus_item(kestrin_home *home, int32_t id) {
  if (home == nullptr) return 0;
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  home->menu_focus = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (items[i].id == id) home->menu_focus = i;
  }
  return n;
}

void kestrin_home_back_to_menu(kestrin_home *home, int32_t id) {
  if (home == nullptr) return;
  // The state is written before the focus is looked up, because kestrin_home_items chooses its
  // menu from state and paused.
  home->state = home->paused != 0 ? 6 : 0;
  kestrin_home_focus_item(home, id);
}

int32_t kestrin_home_update_shown(const kestrin_home *home) {
  return home != nullptr && home->newer_version[0] != 0 && home->update_check != 0 && kestrin_home_at_home(home) ? 1 : 0;
}

int32_t kestrin_home_update_focused(const kestrin_home *home) {
  if (kestrin_home_update_shown(home) == 0) return 0;
  kestrin_home_item items[kestrin_home_items_max];
  return home->menu_focus == kestrin_home_items(home, items) ? 1 : 0;
}

int32_t kestrin_home_version_focused(const kestrin_home *home) {
  if (home == nullptr || !kestrin_home_at_home(home)) return 0;
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  // The at-home part of kestrin_home_update_shown is already settled above, so just its other two
  // conditions are tested. They decide whether the version line comes directly after the items or
  // one position later.
  const bool update = home->newer_version[0] != 0 && home->update_check != 0;
  return home->menu_focus == n + (update ? 1 : 0) ? 1 : 0;
}
