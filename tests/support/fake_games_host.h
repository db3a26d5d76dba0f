// A games host for tests of the launcher's screens: its refresh fills the home's game records from one case of a
// small table, so that every page can be pictured without the real host or any ROM.
#pragma once

#include "launcher/home_host.h"

namespace kestrin::test {

enum class games_case {
  none,          // no file chosen
  ready,         // Ages and Seasons ready with a save and a font (page_font.h), Ages last played on 3 Mar 2026
  unrecognized,  // Ages' ROM accepted by its header only (Faithful only, no font)
  refused,       // Ages' ROM refused
  fan_games,     // every fan game's patch accepted and its image built, the Oracles ready
  fan_refused,   // Moonrise Regalia's patch refused
  european,      // Ages ready with its European ROM in French
  mods_saves,    // Ages and Seasons ready, each save with a save of mods beside it
  fan_no_patch,  // the fan games' base ROMs chosen, Moonrise Regalia without its patch
  cheats_locked, // Ages and Seasons ready, the run's options giving the cheats (no damage and rupees on)
  newer_version, // Ages and Seasons ready, a newer version known
  ten_mods,      // Ages and Seasons ready, ten mods for Ages: the second refused, the first, fourth and fifth on
};

// The host whose context is the case; refresh fills the home as that case finds the files.
kestrin_home_host fake_games_host(games_case *which);

}  // namespace kestrin::test
