/*
 * Turns the six actions, clicks and hovers into changes of the home model and a returned command
 * code; apart from writing text and hints, it carries out nothing itself. A page state is looked
 * up in the page table and handed to that page's own function, while the home and pause menus are
 * answered here. Both menus share one numbering of focus positions: the items first, then, on the
 * home page alone, the update line when shown, then the version line. Click and act must read that
 * numbering alike, and both clear the slow-game notice before doing anything else.
 */
#include "launcher/home_nav.h"

#include <cstdio>
#include <cstring>

#include "launcher/home_pages.h"
#include "pages/cartridge.h"
#include "pages/cheats.h"
#include "pages/controls.h"
#include "pages/display.h"
#include "pages/mods.h"

namespace {

// The item's effect, shared by activate and click.
int32_t item_effect(kestrin_home *home, int32_t id) {
  // Pages are opened by setting the state and the first focused row together, since the focus row
  // is shared by the pages and a row left from another page would mean something else. Starting,
  // exiting and the pause items change nothing here and only answer a command.
  switch (id) {
    case kestrin_home_item_start:
      return kestrin_home_start_command(kestrin_home_game(home));
    case kestrin_home_item_cartridge:
      home->state = kestrin_home_page_cartridge;
      home->focus_row = kestrin_cartridge_row_rom;
      // The row can hold more than one button, so the focus within it is set back as well when the
      // page is entered.
      home->eu_button = kestrin_home_eu_button_choose;
      return kestrin_home_command_none;
    case kestrin_home_item_controls:
      kestrin_controls_open(home);
      return kestrin_home_command_none;
    case kestrin_home_item_display:
      home->state = kestrin_home_page_display;
      home->focus_row = kestrin_display_row_profile;
      // With the three sections closed the page opens on its main list, which is also what the
      // hint bar tests before it offers Open.
      home->advanced_open = home->text_open = home->picture_open = 0;
      return kestrin_home_command_none;
    case kestrin_home_item_mods:
    case kestrin_home_item_cheats:
      home->state = id == kestrin_home_item_mods ? kestrin_home_page_mods : kestrin_home_page_cheats;
      home->focus_row = id == kestrin_home_item_mods ? kestrin_mods_row_folder : kestrin_cheats_row_no_damage;
      return kestrin_home_command_none;
    case kestrin_home_item_exit:
      return kestrin_home_command_exit;
    case kestrin_home_item_resume:
    case kestrin_home_item_save_state:
    case kestrin_home_item_load_state:
    case kestrin_home_item_quit:  // the pause items and their commands run in the same order
      // The distance from the resume item is added to the resume command, so the item after resume
      // gives the command after resume. Inserting an item or a command in only one of the two
      // enums breaks this mapping.
      return id - kestrin_home_item_resume + kestrin_home_command_resume;
    default:
      break;
  }
  // Ids without a case are looked up among the fan games. A match only selects that game and puts
  // the focus on its first item; the game starts later, through the start item. An id found
  // nowhere changes nothing.
  for (const kestrin_home_fan_game_row &row : kestrin_home_fan_games) {
    if (row.item == id) {
      home->fan_game = row.hero;
      home->menu_focus = 0;
    }
  }
  return kestrin_home_command_none;
}

int32_t activate_item(kestrin_home *home, const kestrin_home_item &item) {
  // A disabled item answers 0 and has no effect, though a click has already moved the focus to it.
  return item.disabled != 0 ? 0 : item_effect(home, item.id);
}

void open_about(kestrin_home *home) {
  home->state = kestrin_home_page_about;
  home->focus_row = kestrin_about_row_update_check;
}

// ---------------------------------------------------------------------------------------------------------
// Hints

// The key texts of the hint bar: canonical (and pointer), keyboard and gamepad forms.
struct hint_key {
  const char *forms[3];
};

// These values index hint_keys, so the order here and the order of the table's rows must stay the
// same.
enum hint_key_index { keys_up_down, keys_left_right, keys_all, keys_enter, keys_escape_b, keys_escape };

// The last row has no gamepad text because it depends on the binding; gamepad_form supplies it and
// must be used instead of reading that entry directly.
constexpr hint_key hint_keys[6] = {
    {{"↑↓", "↑↓", "D-pad ↑↓"}},    {{"←→", "←→", "D-pad ←→"}}, {{"↑↓←→", "↑↓←→", "D-pad"}},
    {{"Enter / A", "Enter", "A"}}, {{"Esc / B", "Esc", "B"}},  {{"Esc", "Esc", nullptr}},
};

// Counts UTF-8 characters rather than bytes by skipping continuation bytes, whose top two bits are
// 10. Two arrows take six bytes but count as 2.
int32_t characters(const char *text) {
  int32_t n = 0;
  for (const char *c = text; *c != 0; ++c) {
    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// While a binding is captured, the gamepad key that cancels is the menu button itself, so its
// current label is shown, or Guide when none is bound.
const char *gamepad_form(const kestrin_home *home, int32_t key) {
  if (key != keys_escape) return hint_keys[key].forms[2];
  return home->controls.menu_pad[0] != 0 ? kestrin_controls_button_label(home->controls.menu_pad) : "Guide";
}

// Appends one hint and advances n without a bound check; the caller's array must have room, and
// the branches of kestrin_home_hints add four at most.
void add_hint(const kestrin_home *home, kestrin_home_hint *out, int32_t &n, int32_t key, const char *label,
              int32_t back) {
  const char *gamepad = gamepad_form(home, key);
  kestrin_home_hint &hint = out[n++];
  if (home->device == kestrin_home_device_keyboard)
    hint.key = hint_keys[key].forms[1];
  else if (home->device == kestrin_home_device_gamepad)
    hint.key = gamepad;
  else
    hint.key = hint_keys[key].forms[0];
  hint.label = label;
  hint.back = back;
  // The width is the longer of the pointer and gamepad texts, so it stays the same when the device
  // changes. For the up and down key that is 8, from the gamepad text, against 2. Keyboard texts
  // need no measuring: none in the table is longer than its pointer text.
  const int32_t canonical = characters(hint_keys[key].forms[0]);
  const int32_t pad = characters(gamepad);
  hint.width = canonical > pad ? canonical : pad;
}

}  // namespace

int32_t kestrin_home_hints(const kestrin_home *home, kestrin_home_hint out[kestrin_home_hints_max]) {
  if (home == nullptr) return 0;
  int32_t n = 0;
  const bool main_section = home->advanced_open == 0 && home->text_open == 0 && home->picture_open == 0;
  if (home->state == kestrin_home_page_home) {
    add_hint(home, out, n, keys_left_right, "Game", 0);
    add_hint(home, out, n, keys_up_down, "Menu", 0);
    // The update and version lines lead to something that opens, so the confirm key is named
    // differently there than on the menu's items.
    const bool open = kestrin_home_update_focused(home) != 0 || kestrin_home_version_focused(home) != 0;
    add_hint(home, out, n, keys_enter, open ? "Open" : "Select", 0);
    if (kestrin_home_game(home) >= 2) add_hint(home, out, n, keys_escape_b, "Fan games", 1);
  } else if (home->state == kestrin_home_page_paused) {
    add_hint(home, out, n, keys_up_down, "Menu", 0);
    add_hint(home, out, n, keys_enter, "Select", 0);
    add_hint(home, out, n, keys_escape_b, "Resume", 1);
  } else if (home->state == kestrin_home_page_controls && home->controls.capture != 0) {
    // This case stands before the general Controls case, because during a capture the other keys
    // are candidates for the binding and do not move or go back.
    add_hint(home, out, n, keys_escape, "Cancel", 1);
  } else if (home->state == kestrin_home_page_controls) {
    add_hint(home, out, n, keys_all, "Move", 0);
    add_hint(home, out, n, keys_enter, "Rebind", 0);
    add_hint(home, out, n, keys_escape_b, "Back", 1);
  } else if (home->state == kestrin_home_page_display && main_section &&
             (home->focus_row == kestrin_display_row_text_link || home->focus_row == kestrin_display_row_advanced ||
              home->focus_row == kestrin_display_row_picture)) {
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
  // Both outputs are emptied before any return, so a caller that ignores the result still reads an
  // empty text and link.
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (link != nullptr) *link = "";
  if (home == nullptr) return 0;
  const int32_t quality = kestrin_display_quality(home);
  const int32_t view = home->display.view;
  // The suggestion is always the entry one below the current one: view 2 names view 1, and quality
  // 3 names quality 2. View 0 and quality 0 have nothing below them and give no notice.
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
  // The comparison must come before the store. The keyboard's first use asks for a redraw even
  // when the device was already the keyboard, and key_used is never cleared here.
  int32_t redraw = home->device != device ? 1 : 0;
  home->device = device;
  if (device == kestrin_home_device_keyboard && home->key_used == 0) {
    home->key_used = 1;
    redraw = 1;
  }
  return redraw;
}

void kestrin_home_select(kestrin_home *home, int32_t kind) {
  if (home == nullptr) return;
  // The notice goes even when the kind is out of range or already selected; only the selection is
  // guarded.
  home->slow_notice = 0;
  if (kind < kestrin_home_kind_ages || kind > kestrin_home_kind_fan || kind == home->hero) return;
  home->hero = kind;
  home->fan_game = kestrin_home_hero_list;
  home->menu_focus = 0;
}

int32_t kestrin_home_hover(kestrin_home *home, int32_t position) {
  const int32_t positions = kestrin_home_positions(home);
  // A position outside the menu leaves the focus where it was, and the count is returned either
  // way.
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
  // The pause menu has no lines after its items, so a position past them means nothing there.
  if (!kestrin_home_at_home(home)) return 0;
  const bool update = kestrin_home_update_shown(home) != 0;
  if (update && position == n) {
    home->menu_focus = position;
    return kestrin_home_command_release_page;
  }
  // The version line moves up when no update is shown. With 5 items it is position 6 below an
  // update line at 5, or position 5 without one.
  if (position == n + (update ? 1 : 0)) {
    home->menu_focus = position;
    open_about(home);
  }
  return 0;
}

int32_t kestrin_home_act(kestrin_home *home, int32_t action) {
  if (home == nullptr) return 0;
  home->slow_notice = 0;
  // An open page takes every action, back included, so leaving a page is the page's own matter.
  if (const kestrin_home_page_row *page = kestrin_home_page_of(home); page != nullptr) {
    return page->act != nullptr ? page->act(home, action) : 0;
  }
  if (home->state != kestrin_home_page_home && home->state != kestrin_home_page_paused) return 0;
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(home, items);
  const int32_t positions = kestrin_home_positions(home);
  const int32_t f = kestrin_home_focus(home);
  const bool pause = home->state == kestrin_home_page_paused;
  switch (action) {
    case kestrin_home_action_up:
      // Adding positions before subtracting keeps the dividend from going negative: from focus 0
      // of 6 this gives 5, the last position.
      home->menu_focus = (f + positions - 1) % positions;
      return kestrin_home_command_none;
    case kestrin_home_action_down:
      home->menu_focus = (f + 1) % positions;
      return kestrin_home_command_none;
    case kestrin_home_action_left:
    case kestrin_home_action_right:
      if (pause) return 0;
      // Adding 2 modulo 3 steps one to the left, so hero 0 goes to 2. The new hero starts with no
      // fan game selected and the focus on its first item.
      home->hero = action == kestrin_home_action_left ? (home->hero + 2) % 3 : (home->hero + 1) % 3;
      home->fan_game = kestrin_home_hero_list;
      home->menu_focus = 0;
      return kestrin_home_command_none;
    case kestrin_home_action_activate:
      if (f < n) return activate_item(home, items[f]);
      // Focus positions from n on are not items, so they must be kept from indexing the array; the
      // order is the one used for clicks.
      if (kestrin_home_update_shown(home) != 0 && f == n) return kestrin_home_command_release_page;
      open_about(home);
      return kestrin_home_command_none;
    case kestrin_home_action_back:
      if (pause) return kestrin_home_command_resume;
      // Back leaves a fan game for its hero's list. Anywhere else on the home page it does
      // nothing; in particular it does not exit.
      if (kestrin_home_game(home) >= kestrin_game_kinomi) {
        home->fan_game = kestrin_home_hero_list;
        home->menu_focus = 0;
      }
      return kestrin_home_command_none;
    default:
      return kestrin_home_command_none;
  }
}

int32_t kestrin_home_page_hover(kestrin_home *home, const kestrin_home_page_hit *hit) {
  const kestrin_home_page_row *page = kestrin_home_page_of(home);
  // A state without a row, a page without the operation and a null hit all answer 0, so callers
  // need not ask which page is open.
  return page != nullptr && page->hover != nullptr && hit != nullptr ? page->hover(home, hit) : 0;
}

int32_t kestrin_home_page_click(kestrin_home *home, const kestrin_home_page_hit *hit) {
  const kestrin_home_page_row *page = kestrin_home_page_of(home);
  return page != nullptr && page->click != nullptr && hit != nullptr ? page->click(home, hit) : 0;
}

int32_t kestrin_home_slow_open(kestrin_home *home) {
  if (home == nullptr) return 0;
  home->slow_notice = 0;
  home->state = kestrin_home_page_display;
  home->advanced_open = home->text_open = home->picture_open = 0;
  // The focus lands on the setting that the notice named, so the player can change it at once.
  home->focus_row = kestrin_display_quality(home) == kestrin_display_quality_custom ? kestrin_display_row_view
                                                                                    : kestrin_display_row_quality;
  return home->focus_row;
}
