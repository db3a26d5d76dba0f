/*
 * Fills the launcher's game records with invented names, states and messages for one chosen case,
 * without reading a file. The host keeps the caller's games_case pointer as its context and
 * refresh reads it on each call, so the variable must outlive the host and changing it switches
 * the case. refresh does not clear the home first: fields a case leaves alone keep their earlier
 * values.
 */
#include "support/fake_games_host.h"

#include <cstdio>

#include "support/page_font.h"

namespace kestrin::test {
namespace {

// N is deduced from the array, so text that is too long is cut and still terminated.
template <size_t N>
void put(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

void ready(kestrin_home_game_state *game, const char *rom, const char *save) {
  game->ready = 1;
  game->rom_state = 1;
  put(game->rom_name, rom);
  put(game->rom_folder, "/home/player/Games/Oracles");
  put(game->save_name, save);
  put(game->last_session, "3 Mar 2026");
  put(game->save_date, "3 Mar 2026, 21:40");
  page_font(game);  // an original ROM gives its font
}

// Sets up a fan game by its patch state. State 0 stops before the patch folder, state 3 adds a
// message but is not ready, and any other state counts as ready with its image built.
void fan(kestrin_home *home, int32_t index, const char *patch, int state) {
  kestrin_home_game_state *game = &home->games[index];
  game->fan = kestrin_home_fan_game(index);
  game->rom_state = 1;
  put(game->rom_name, index == 4 ? "Oracle of Seasons (USA).gbc" : "Oracle of Ages (USA).gbc");
  put(game->rom_folder, "/home/player/Games/Oracles");
  game->patch_state = state;
  put(game->patch_name, patch);
  if (state == 0) return;
  put(game->patch_folder, "/home/player/Games/Fan");
  if (state == 3) {
    put(game->patch_message, "this patch is not made for this game's ROM");
    return;
  }
  game->ready = 1;
  game->image_state = 1;
}

void ten_mods(kestrin_home *home) {
  kestrin_home_mods &list = home->mods[0];
  list.count = 10;
  for (uint32_t i = 0; i < list.count; ++i) {
    kestrin_home_mod &mod = list.rows[i];
    std::snprintf(mod.name, sizeof mod.name, "mod-%02u", i);
    std::snprintf(mod.text, sizeof mod.text, "What mod %u changes in the game.", i);
    // Rows 0, 3, 6 and 9 get the first flag and even rows the second, so rows 0 and 6 have both
    // while 1, 5 and 7 have neither.
    mod.houses_ages = i % 3 == 0 ? 1 : 0;
    mod.houses_seasons = i % 2 == 0 ? 1 : 0;
  }
  // Must follow the loop, which would otherwise overwrite this row's text.
  list.rows[1].refused = 1;
  put(list.rows[1].text, "Refused: main.lua is missing");
  list.rows[0].on = list.rows[3].on = list.rows[4].on = 1;
}

void refresh(void *context, kestrin_home *home, SDL_Window *) {
  const games_case which = *static_cast<const games_case *>(context);
  kestrin_home_game_state *ages = &home->games[0], *seasons = &home->games[1];
  home->display.accurate_offered = 1;  // this build's cores, as the settings give them
  switch (which) {
    case games_case::none:
      break;
    case games_case::ready:
    case games_case::mods_saves:
    case games_case::cheats_locked:
    case games_case::newer_version:
    case games_case::ten_mods:
      ready(ages, "Oracle of Ages (USA).gbc", "Oracle of Ages (USA).sav");
      ready(seasons, "Oracle of Seasons (USA).gbc", "Oracle of Seasons (USA).sav");
      // Written for all five cases that share this branch, so the four others set both flags to 0.
      ages->has_mods_save = seasons->has_mods_save = which == games_case::mods_saves;
      put(home->mods_folder, "/home/player/.local/share/kestrin/mods");
      if (which == games_case::cheats_locked) {
        home->cheats_locked = 1;
        ages->cheats = seasons->cheats = 5;
      }
      if (which == games_case::newer_version) put(home->newer_version, "v1.5.0");
      if (which == games_case::ten_mods) ten_mods(home);
      break;
    case games_case::unrecognized:
      ready(ages, "ages-hack.gbc", "");
      // ready set the accepted state and the font, so both are overridden after it.
      ages->rom_state = 2;
      ages->font_present = 0;
      break;
    case games_case::refused:
      // ready is not called here, so this game gets no save, session or font.
      ages->rom_state = 3;
      put(ages->rom_name, "pokemon.gbc");
      put(ages->rom_message, "this is not Oracle of Ages (USA)");
      break;
    case games_case::fan_games:
    case games_case::fan_refused:
    case games_case::fan_no_patch:
      ready(ages, "Oracle of Ages (USA).gbc", "");
      ready(seasons, "Oracle of Seasons (USA).gbc", "");
      fan(home, 2, "Gifts of Kinomi v1.2.bps", 1);
      // One game varies between the three cases: no patch gives an empty name with state 0, a
      // refused one state 3, and otherwise state 1.
      fan(home, 3, which == games_case::fan_no_patch ? "" : "Moonrise Regalia v2.0.bps",
          which == games_case::fan_refused ? 3 : which == games_case::fan_no_patch ? 0 : 1);
      fan(home, 4, "Temple of Seasons v1.0.bps", 1);
      break;
    case games_case::european:
      ready(ages, "Oracle of Ages (USA).gbc", "Oracle of Ages (USA).sav");
      ages->eu_state = 1;
      put(ages->eu_name, "Oracle of Ages (Europe).gbc");
      ages->language = 2;
      break;
  }
}

}  // namespace

kestrin_home_host fake_games_host(games_case *which) {
  kestrin_home_host host{};
  host.context = which;
  host.refresh = refresh;
  return host;
}

}  // namespace kestrin::test
