#include "launcher/home_nav.h"

#include <cstdio>
#include <cstring>

#include "pages/controls.h"
#include "pages/cartridge.h"
#include "pages/cheats.h"
#include "pages/display.h"
#include "pages/page_kit.h"
#include "pages/mods.h"

namespace {

// ---------------------------------------------------------------------------------------------------------
// Menus

kestrin_home_item &add_item(kestrin_home_item *out, int32_t &n, int32_t id, const char *label) {
  kestrin_home_item &item = out[n++];
  item = kestrin_home_item{};
  item.id = id;
  item.label = label;
  return item;
}

bool in_pause(const kestrin_home *home) { return home->state == 6 || home->paused != 0; }

bool on_home_page(const kestrin_home *home) { return home->state == 0 && home->paused == 0; }

int32_t pause_items(const kestrin_home *home, kestrin_home_item *out) {
  int32_t n = 0;
  add_item(out, n, 10, "Resume");
  add_item(out, n, 11, "Save state");
  kestrin_home_item &load = add_item(out, n, 12, "Load state");
  if (home->savestate_text[0] != 0) {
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
  if ((g.refusals & 16) == 0 && g.rom_state != 2) add_item(out, n, 5, "Cheats");
  add_item(out, n, 6, "Exit");
  return n;
}

// The item's effect, shared by activate and click.
int32_t item_effect(kestrin_home *home, int32_t id) {
  switch (id) {
    case 0:
      return kestrin_home_start_command(kestrin_home_game(home));
    case 1:
      home->state = 1;
      home->focus_row = 0;
      home->eu_button = 0;
      return 0;
    case 2:
      kestrin_controls_open(home);
      return 0;
    case 3:
      home->state = 2;
      home->focus_row = 0;
      home->advanced_open = home->text_open = home->picture_open = 0;
      return 0;
    case 4:
    case 5:
      home->state = id;
      home->focus_row = 0;
      return 0;
    case 6:
      return 6;
    case 10:
    case 11:
    case 12:
    case 13:
      return id + 11;
    default:
      break;
  }
  for (const kestrin_home_fan_game_row &row : kestrin_home_fan_games) {
    if (row.item == id) {
      home->fan_game = row.hero;
      home->menu_focus = 0;
    }
  }
  return 0;
}

int32_t activate_item(kestrin_home *home, const kestrin_home_item &item) {
  return item.disabled != 0 ? 0 : item_effect(home, item.id);
}

void open_about(kestrin_home *home) {
  home->state = 7;
  home->focus_row = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Pages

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
  if (hit->row >= 0 && hit->row < kestrin_cheats_count) home->focus_row = hit->row;
  return 0;
}

int32_t cheats_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  return kestrin_cheats_click(home, hit->row, hit->choice);
}

int32_t about_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  return kestrin_about_click(home, hit->choice);
}

// What the open page answers, by page state; a page without an operation answers 0.
struct page_ops {
  int32_t (*act)(kestrin_home *, int32_t);
  int32_t (*hover)(kestrin_home *, const kestrin_home_page_hit *);
  int32_t (*click)(kestrin_home *, const kestrin_home_page_hit *);
};

constexpr page_ops pages[8] = {
    {},                                                    // 0 home: the menu
    {kestrin_page_act, cartridge_hover, cartridge_click},  // 1 Cartridge
    {kestrin_display_act, display_hover, display_click},   // 2 Display
    {kestrin_controls_act, controls_hover, controls_click},  // 3 Controls
    {kestrin_mods_act, mods_hover, mods_click},            // 4 Mods
    {kestrin_cheats_act, cheats_hover, cheats_click},      // 5 Cheats
    {},                                                    // 6 paused: the menu
    {kestrin_about_act, nullptr, about_click},             // 7 About
};

const page_ops *open_page(const kestrin_home *home) {
  if (home == nullptr || home->state < 0 || home->state > 7 || home->state == 0 || home->state == 6) return nullptr;
  return &pages[home->state];
}

// ---------------------------------------------------------------------------------------------------------
// Hints

// The key texts of the hint bar: canonical (and pointer), keyboard and gamepad forms.
struct hint_key {
  const char *forms[3];
};

enum hint_key_index { keys_up_down, keys_left_right, keys_all, keys_enter, keys_escape_b, keys_escape };

constexpr hint_key hint_keys[6] = {
    {{"↑↓", "↑↓", "D-pad ↑↓"}},    {{"←→", "←→", "D-pad ←→"}}, {{"↑↓←→", "↑↓←→", "D-pad"}},
    {{"Enter / A", "Enter", "A"}}, {{"Esc / B", "Esc", "B"}},  {{"Esc", "Esc", nullptr}},
};

int32_t characters(const char *text) {
  int32_t n = 0;
  for (const char *c = text; *c != 0; ++c) {
    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

const char *gamepad_form(const kestrin_home *home, int32_t key) {
  if (key != keys_escape) return hint_keys[key].forms[2];
  return home->controls.menu_pad[0] != 0 ? kestrin_controls_button_label(home->controls.menu_pad) : "Guide";
}

void add_hint(const kestrin_home *home, kestrin_home_hint *out, int32_t &n, int32_t key, const char *label,
              int32_t back) {
  const char *gamepad = gamepad_form(home, key);
  kestrin_home_hint &hint = out[n++];
  if (home->device == 1)
    hint.key = hint_keys[key].forms[1];
  else if (home->device == 2)
    hint.key = gamepad;
  else
    hint.key = hint_keys[key].forms[0];
  hint.label = label;
  hint.back = back;
  const int32_t canonical = characters(hint_keys[key].forms[0]);
  const int32_t pad = characters(gamepad);
  hint.width = canonical > pad ? canonical : pad;
}

}  // namespace

int32_t kestrin_home_items(const kestrin_home *home, kestrin_home_item out[kestrin_home_items_max]) {
  if (home == nullptr) return 0;
  if (in_pause(home)) return pause_items(home, out);
  const int32_t game = kestrin_home_game(home);
  return game < 0 ? list_items(home, out) : game_items(home, game, out);
}

int32_t kestrin_home_positions(const kestrin_home *home) {
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  if (home == nullptr || !on_home_page(home)) return n;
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
  home->state = home->paused != 0 ? 6 : 0;
  kestrin_home_focus_item(home, id);
}

int32_t kestrin_home_update_shown(const kestrin_home *home) {
  return home != nullptr && home->newer_version[0] != 0 && home->update_check != 0 && on_home_page(home) ? 1 : 0;
}

int32_t kestrin_home_update_focused(const kestrin_home *home) {
  if (kestrin_home_update_shown(home) == 0) return 0;
  kestrin_home_item items[kestrin_home_items_max];
  return home->menu_focus == kestrin_home_items(home, items) ? 1 : 0;
}

int32_t kestrin_home_version_focused(const kestrin_home *home) {
  if (home == nullptr || !on_home_page(home)) return 0;
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  const bool update = home->newer_version[0] != 0 && home->update_check != 0;
  return home->menu_focus == n + (update ? 1 : 0) ? 1 : 0;
}

int32_t kestrin_home_hints(const kestrin_home *home, kestrin_home_hint out[kestrin_home_hints_max]) {
  if (home == nullptr) return 0;
  int32_t n = 0;
  const bool main_section = home->advanced_open == 0 && home->text_open == 0 && home->picture_open == 0;
  if (home->state == 0) {
    add_hint(home, out, n, keys_left_right, "Game", 0);
    add_hint(home, out, n, keys_up_down, "Menu", 0);
    const bool open = kestrin_home_update_focused(home) != 0 || kestrin_home_version_focused(home) != 0;
    add_hint(home, out, n, keys_enter, open ? "Open" : "Select", 0);
    if (kestrin_home_game(home) >= 2) add_hint(home, out, n, keys_escape_b, "Fan games", 1);
  } else if (home->state == 6) {
    add_hint(home, out, n, keys_up_down, "Menu", 0);
    add_hint(home, out, n, keys_enter, "Select", 0);
    add_hint(home, out, n, keys_escape_b, "Resume", 1);
  } else if (home->state == 3 && home->controls.capture != 0) {
    add_hint(home, out, n, keys_escape, "Cancel", 1);
  } else if (home->state == 3) {
    add_hint(home, out, n, keys_all, "Move", 0);
    add_hint(home, out, n, keys_enter, "Rebind", 0);
    add_hint(home, out, n, keys_escape_b, "Back", 1);
  } else if (home->state == 2 && main_section &&
             (home->focus_row == 5 || home->focus_row == 7 || home->focus_row == 19)) {
    add_hint(home, out, n, keys_up_down, "Move", 0);
    add_hint(home, out, n, keys_enter, "Open", 0);
    add_hint(home, out, n, keys_escape_b, "Back", 1);
  } else {
    add_hint(home, out, n, keys_up_down, "Move", 0);
    add_hint(home, out, n, keys_left_right, "Change", 0);
    add_hint(home, out, n, keys_enter, "Select", 0);
    add_hint(home, out, n, keys_escape_b, "Back", 1);
  }
  return n;
}

int32_t kestrin_home_slow_text(const kestrin_home *home, char *buffer, size_t size, const char **link) {
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (link != nullptr) *link = "";
  if (home == nullptr) return 0;
  const int32_t quality = kestrin_display_quality(home);
  const int32_t view = home->display.view;
  if (quality == 4 && (view == 1 || view == 2)) {
    if (buffer != nullptr && size > 0)
      std::snprintf(buffer, size, "The game ran slowly in the %s view: the %s view may play smoother.",
                    kestrin_display_view_names[view], kestrin_display_view_names[view - 1]);
    if (link != nullptr) *link = "Display › View";
    return 1;
  }
  if (quality >= 1 && quality <= 3) {
    if (buffer != nullptr && size > 0)
      std::snprintf(buffer, size, "The game ran slowly at %s: %s may play smoother.",
                    kestrin_display_quality_names[quality], kestrin_display_quality_names[quality - 1]);
    if (link != nullptr) *link = "Display › Quality";
    return 1;
  }
  return 0;
}

int32_t kestrin_home_input(kestrin_home *home, int32_t device) {
  if (home == nullptr) return 0;
  int32_t redraw = home->device != device ? 1 : 0;
  home->device = device;
  if (device == 1 && home->key_used == 0) {
    home->key_used = 1;
    redraw = 1;
  }
  return redraw;
}

void kestrin_home_select(kestrin_home *home, int32_t kind) {
  if (home == nullptr) return;
  home->slow_notice = 0;
  if (kind < 0 || kind > 2 || kind == home->hero) return;
  home->hero = kind;
  home->fan_game = 2;
  home->menu_focus = 0;
}

int32_t kestrin_home_hover(kestrin_home *home, int32_t position) {
  const int32_t positions = kestrin_home_positions(home);
  if (home != nullptr && position >= 0 && position < positions) home->menu_focus = position;
  return positions;
}

int32_t kestrin_home_click(kestrin_home *home, int32_t position) {
  if (home == nullptr) return 0;
  home->slow_notice = 0;
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  if (position < 0) return 0;
  if (position < n) {
    home->menu_focus = position;
    return activate_item(home, items[position]);
  }
  if (!on_home_page(home)) return 0;
  const bool update = kestrin_home_update_shown(home) != 0;
  if (update && position == n) {
    home->menu_focus = position;
    return 16;
  }
  if (position == n + (update ? 1 : 0)) {
    home->menu_focus = position;
    open_about(home);
  }
  return 0;
}

int32_t kestrin_home_act(kestrin_home *home, int32_t action) {
  if (home == nullptr) return 0;
  home->slow_notice = 0;
  if (const page_ops *page = open_page(home); page != nullptr) {
    return page->act != nullptr ? page->act(home, action) : 0;
  }
  if (home->state != 0 && home->state != 6) return 0;
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  const int32_t positions = kestrin_home_positions(home);
  const int32_t f = kestrin_home_focus(home);
  const bool pause = home->state == 6;
  switch (action) {
    case 0:
      home->menu_focus = (f + positions - 1) % positions;
      return 0;
    case 1:
      home->menu_focus = (f + 1) % positions;
      return 0;
    case 2:
    case 3:
      if (pause) return 0;
      home->hero = action == 2 ? (home->hero + 2) % 3 : (home->hero + 1) % 3;
      home->fan_game = 2;
      home->menu_focus = 0;
      return 0;
    case 4:
      if (f < n) return activate_item(home, items[f]);
      if (kestrin_home_update_shown(home) != 0 && f == n) return 16;
      open_about(home);
      return 0;
    case 5:
      if (pause) return 21;
      if (kestrin_home_game(home) >= 2) {
        home->fan_game = 2;
        home->menu_focus = 0;
      }
      return 0;
    default:
      return 0;
  }
}

int32_t kestrin_home_page_hover(kestrin_home *home, const kestrin_home_page_hit *hit) {
  const page_ops *page = open_page(home);
  return page != nullptr && page->hover != nullptr && hit != nullptr ? page->hover(home, hit) : 0;
}

int32_t kestrin_home_page_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  const page_ops *page = open_page(home);
  return page != nullptr && page->click != nullptr && hit != nullptr ? page->click(home, hit) : 0;
}

int32_t kestrin_home_slow_open(kestrin_home *home) {
  if (home == nullptr) return 0;
  home->slow_notice = 0;
  home->state = 2;
  home->advanced_open = home->text_open = home->picture_open = 0;
  home->focus_row = kestrin_display_quality(home) == 4 ? 3 : 1;
  return home->focus_row;
}
