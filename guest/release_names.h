// Names of the released games' items, treasures, sounds, global flags and rings, indexed by value, for their table
// sets (group of names in kestrin_guest_table_set). Each text is the identifier the game's disassembly gives
// that value in the game's own branch, in lower case ("mus_none", "snd_selectitem"); "" marks a value no
// identifier names.
#pragma once

#include <array>

#include "guest/profile.h"

extern const std::array<const char *, kestrin_item_name_count> kestrin_ages_item_names;
extern const std::array<const char *, kestrin_treasure_name_count> kestrin_ages_treasure_names;
extern const std::array<const char *, kestrin_sound_name_count> kestrin_ages_sound_names;
extern const std::array<const char *, kestrin_flag_name_count> kestrin_ages_flag_names;

extern const std::array<const char *, kestrin_item_name_count> kestrin_seasons_item_names;
extern const std::array<const char *, kestrin_treasure_name_count> kestrin_seasons_treasure_names;
extern const std::array<const char *, kestrin_sound_name_count> kestrin_seasons_sound_names;
extern const std::array<const char *, kestrin_flag_name_count> kestrin_seasons_flag_names;

// The rings are the same in both games.
extern const std::array<const char *, kestrin_ring_name_count> kestrin_ring_names;
