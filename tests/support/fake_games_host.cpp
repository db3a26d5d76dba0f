#include "support/fake_games_host.h"

#include <cstdio>

#include "support/page_font.h"

namespace kestrin::test {
namespace {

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

void fan(kestrin_home *home, int32_t index, const char *patch, int state) {
  kestrin_home_game_state *game = &home->games[index];
  game->fan = kestrin_home_fan_game(index);
  game->rom_state = 1;
  put(game->rom_name, index == 4 ? "Oracle of Seasons (USA).gbc" : "Oracle of Ages (USA).gbc");
  put(game->rom_folder, "/home/player/Games/Oracles");
  game->patch_state = state;
  put(game->patch_name, patch);
  put(game->patch_folder, "/home/player/Games/Fan");
  if (state == 3) {
    put(game->patch_message, "this patch is not made for this game's ROM");
    return;
  }
  game->ready = 1;
  game->image_state = 1;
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
      ready(ages, "Oracle of Ages (USA).gbc", "Oracle of Ages (USA).sav");
      ready(seasons, "Oracle of Seasons (USA).gbc", "Oracle of Seasons (USA).sav");
      ages->has_mods_save = seasons->has_mods_save = which == games_case::mods_saves;
      break;
    case games_case::unrecognized:
      ready(ages, "ages-hack.gbc", "");
      ages->rom_state = 2;
      ages->font_present = 0;
      break;
    case games_case::refused:
      ages->rom_state = 3;
      put(ages->rom_name, "pokemon.gbc");
      put(ages->rom_message, "this is not Oracle of Ages (USA)");
      break;
    case games_case::fan_games:
    case games_case::fan_refused:
      ready(ages, "Oracle of Ages (USA).gbc", "");
      ready(seasons, "Oracle of Seasons (USA).gbc", "");
      fan(home, 2, "Gifts of Kinomi v1.2.bps", 1);
      fan(home, 3, "Moonrise Regalia v2.0.bps", which == games_case::fan_refused ? 3 : 1);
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

kestrin_home_host fake_games_host(games_case *which) { return {which, refresh}; }

}  // namespace kestrin::test
