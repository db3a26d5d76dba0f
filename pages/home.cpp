/*
 * Answers what the screens ask of the shared home record: which hero and game are selected, which
 * texts go with them and why a game cannot start. The selection is stored as a kind plus a
 * fan-game entry; kestrin_home_hero turns the pair into one hero index, from which the game index
 * and the refusal check follow. kestrin_home_init has to fill the record first, since
 * kestrin_home_pause changes only the fields the pause menu needs and leaves the rest as they
 * were.
 */
#include "pages/home.h"

#include <cstdio>
#include <cstring>

#include "pages/controls.h"

namespace {

constexpr const char *overs[6] = {"Oracle of", "Oracle of", "Community", "Fan games", "Fan games", "Fan games"};
constexpr const char *titles[6] = {
    "Ages", "Seasons", "Fan games", "Gifts of Kinomi", "Moonrise Regalia", "Temple of Seasons"};

// The overs and titles tables have six entries, so a hero index has to pass this before it reaches
// them.
bool valid_hero(int32_t hero) { return hero >= 0 && hero < 6; }

// "Ready · last session %s", "Ready" or the reason the game cannot start.
void game_state_line(const kestrin_home_game_state &g, char out[64]) {
  // A game can be ready and still have trouble with its save, so the three save checks come before
  // the plain "Ready" lines, and the first that applies wins.
  if (g.ready != 0 && g.save_refused[0] != 0) {
    std::snprintf(out, 64, "No save can be stored");
    return;
  }
  if (g.ready != 0 && g.save_played != 0) {  // the start refuses the save while another run plays it
    std::snprintf(out, 64, "Save in play elsewhere");
    return;
  }
  if (g.ready != 0 && g.save_misfit[0] != 0) {  // the start refuses the save there
    std::snprintf(out, 64, "Save of the wrong size");
    return;
  }
  if (g.ready != 0) {
    if (g.last_session[0] != 0) {
      // The precision ends the read at the array's 16 bytes even if the date has no terminating
      // zero.
      std::snprintf(out, 64, "Ready · last session %.*s", static_cast<int>(sizeof g.last_session), g.last_session);
    } else {
      std::snprintf(out, 64, "Ready");
    }
    return;
  }
  // With its ROM found, a fan game that is not ready is put down to its patch, and a refused built
  // image counts as a refused patch. Ages and Seasons have no fan row and fall through to the last
  // line.
  if (g.fan != nullptr && (g.rom_state == kestrin_home_rom_original || g.rom_state == kestrin_home_rom_unrecognized)) {
    std::snprintf(out, 64, "%s",
                  g.patch_state == kestrin_home_patch_refused || g.image_state == kestrin_home_image_refused
                      ? "Patch refused"
                      : "Patch not found");
    return;
  }
  std::snprintf(out, 64, "ROM not found");
}

}  // namespace

void kestrin_home_init(kestrin_home *home) {
  if (home == nullptr) return;
  // Zero already selects the home page, the Ages hero and the first item, so mainly the defaults
  // other than zero are set below. They must come after this call, which would wipe them.
  std::memset(home, 0, sizeof *home);
  home->fan_game = kestrin_home_hero_list;
  kestrin_home_display &d = home->display;
  d.profile = 1;
  d.transitions = 1;
  d.hud = 1;
  d.view = 2;
  d.window = 2;
  d.subpixel_camera = -1;
  d.screen_width = 1920;
  d.screen_height = 1080;
  d.usable_width = 1920;
  d.usable_height = 1016;
  home->update_check = 1;
  kestrin_controls_defaults(&home->controls);
}

void kestrin_home_pause(kestrin_home *home, int32_t game, int32_t profile, int32_t narrow) {
  if (home == nullptr) return;
  const kestrin_home_fan_game_row *fan = kestrin_home_fan_game(game);
  if (game == kestrin_game_ages || game == kestrin_game_seasons) {
    home->hero = game == kestrin_game_ages ? kestrin_home_kind_ages : kestrin_home_kind_seasons;
    home->fan_game = kestrin_home_hero_list;
  } else {
    home->hero = kestrin_home_kind_fan;
    // An index without a fan-game row selects the list, so no earlier fan game stays selected.
    home->fan_game = fan != nullptr ? fan->hero : kestrin_home_hero_list;
  }
  home->state = kestrin_home_page_paused;
  home->paused = 1;
  home->paused_profile = profile;
  home->narrow = narrow;
  home->menu_focus = 0;
}

int32_t kestrin_home_hero(const kestrin_home *home) {
  if (home == nullptr) return kestrin_home_hero_ages;
  if (home->hero == kestrin_home_kind_seasons) return kestrin_home_hero_seasons;
  // fan_game counts only with this kind, and a value outside 3 to 5 reads as the list, so the
  // result is an index from 0 to 5 whatever the record holds.
  if (home->hero == kestrin_home_kind_fan)
    return home->fan_game >= kestrin_home_hero_kinomi && home->fan_game <= kestrin_home_hero_temple
               ? home->fan_game
               : kestrin_home_hero_list;
  return kestrin_home_hero_ages;
}

int32_t kestrin_home_game(const kestrin_home *home) {
  // Heroes and games run in the same order, the fan-games list between the Oracles and the fan games.
  const int32_t hero = kestrin_home_hero(home);
  if (hero < kestrin_home_hero_list) return hero;
  // Hero 4, for example, gives 4 - 3 + kestrin_game_kinomi, the game right after Kinomi.
  return hero == kestrin_home_hero_list ? kestrin_game_none : hero - kestrin_home_hero_kinomi + kestrin_game_kinomi;
}

int32_t kestrin_home_entry_hero(int32_t kind) {
  if (kind == kestrin_home_kind_ages) return kestrin_home_hero_ages;
  return kind == kestrin_home_kind_seasons ? kestrin_home_hero_seasons : kestrin_home_hero_list;
}

const char *kestrin_home_over(int32_t hero) { return valid_hero(hero) ? overs[hero] : ""; }

const char *kestrin_home_title(int32_t hero) { return valid_hero(hero) ? titles[hero] : ""; }

const char *kestrin_home_profile_text(int32_t profile) {
  return profile == 1 ? "Profile: Enhanced" : "Profile: Faithful";
}

int32_t kestrin_home_start_command(int32_t game) { return game >= 1 && game <= 4 ? game + 1 : 1; }

int32_t kestrin_home_refuses(const kestrin_home *home, int32_t mask) {
  // This can run before the null check because kestrin_home_hero answers null with Ages; the check
  // then stops that answer from indexing a null record.
  const int32_t game = kestrin_home_game(home);
  if (home == nullptr || game < 0) return 0;
  return (home->games[game].refusals & mask) != 0 ? 1 : 0;
}

void kestrin_home_others(const kestrin_home *home, int32_t out[2]) {
  const bool valid = home != nullptr && home->hero >= kestrin_home_kind_ages && home->hero <= kestrin_home_kind_fan;
  // A kind out of range is replaced by Ages so that exactly one of the three kinds is skipped.
  // Otherwise the loop would write three entries into an array of two. With Seasons selected the
  // result is 0 and 2.
  const int32_t selected = valid ? home->hero : kestrin_home_kind_ages;
  int32_t n = 0;
  for (int32_t kind = kestrin_home_kind_ages; kind <= kestrin_home_kind_fan; ++kind) {
    if (kind != selected) out[n++] = kind;
  }
}

int32_t kestrin_home_keys_shown(const kestrin_home *home) {
  if (home == nullptr) return 1;
  // Tested before the platform, so that a key used on a touch-first device still brings the key
  // hints up.
  if (home->key_used != 0) return 1;
  if (home->mobile != 0) return 0;
  return home->device != kestrin_home_device_gamepad ? 1 : 0;
}

void kestrin_home_state(const kestrin_home *home, int32_t hero, char out[64]) {
  out[0] = 0;
  if (home == nullptr || !valid_hero(hero)) return;
  if (home->state == kestrin_home_page_paused) {
    std::snprintf(out, 64, "Paused · %s", kestrin_home_profile_text(home->paused_profile));
  } else if (hero == kestrin_home_hero_list) {
    std::snprintf(out, 64, "%u games", static_cast<unsigned>(kestrin_home_fan_game_count));
  } else {
    // The list's hero index has no game, so the fan games' indices are shifted down to reach their
    // entries in games.
    const int32_t game = hero < kestrin_home_hero_list ? hero : hero - kestrin_home_hero_kinomi + kestrin_game_kinomi;
    game_state_line(home->games[game], out);
  }
}
