// The scene tables: which objects in the game's object memory may take the controls from the player (start
// a scene), per game. Kinds are object kinds (byte 1 of an object record); a set holds bit k of byte k / 8.
#pragma once

#include <cstdint>

struct kestrin_room_scene_subids {
  uint8_t kind;   // 0 ends the list
  uint64_t mask;  // bit s: subid s takes the controls
};

struct kestrin_room_scene_tables {
  uint8_t interactions[32];
  uint8_t enemies[32];
  uint8_t parts[32];
  const kestrin_room_scene_subids *subids;  // interactions that take the controls only for some subids
};

// The tables of a family (1 Ages, 2 Seasons); none for another.
const kestrin_room_scene_tables *kestrin_room_scene_tables_of(uint32_t family);
