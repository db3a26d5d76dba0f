// Next-room prediction: the 176 tile bytes and 176 collision bytes of the room a transition is about to
// enter, worked out from the ROM image alone, or a verdict saying why they cannot be trusted.
//
// Everything here is pure: it reads the ROM image, the game's kestrin_data_tables and a
// kestrin_transition_snapshot and writes only its outputs. Every ROM read is bounded by the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/text.h"
#include "guest/guest_transaction.h"
#include "guest/profile.h"
#include "world/room_scenes.h"

// The image offset of a Game Boy address in a bank: bank 0 is addressed directly (below 0x8000), bank b > 0
// at b * 0x4000 + (address - 0x4000) for an address in 0x4000 to 0x7FFF. 0, or -1 for an address outside
// the window or an offset not inside the image (offset untouched).
int kestrin_banked_offset(const kestrin_rom_image *image, uint32_t bank, uint32_t address, uint64_t *offset);

// Verdicts: 0 predicted, 1 image not qualified, 2 the room not named yet, 3 a large room or a dungeon's
// group, 4 the room's own code, 5 its own code after the graphics, 6 another room's layout, 7 a table
// unreadable, 8 another way out of the room, 9 objects that may take the controls. Outputs are 176 bytes
// each and are meaningful only with verdict 0.
inline constexpr size_t kestrin_room_predict_size = 176;

// Predicts the tiles and collisions of the snapshot's group and room; 1 for a missing argument or a family
// other than 1 or 2.
int kestrin_room_predict(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                         const kestrin_transition_snapshot *snapshot, uint8_t *tiles, uint8_t *collisions);
// The game's changes to a decoded layout for the present flags and room code: 0, 4 or 7 (1 for a missing
// argument). The collision table (256 bytes) may be none; a change that needs it then answers 4.
int kestrin_room_predict_substitute(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                                    const kestrin_transition_snapshot *snapshot, const uint8_t *collision_table,
                                    uint8_t *tiles);
// The room-code and after-graphics checks alone: 3 for a group with bit 2 set, 0 when they pass.
int kestrin_room_predict_excluded(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                                  const kestrin_transition_snapshot *snapshot);
// The collision lookup of each tile with the border marks (0xFF) of a small or a large room.
void kestrin_room_predict_collisions(const uint8_t *collision_table, const uint8_t *tiles, int small,
                                     uint8_t *collisions);

// Asked for the present room and for the neighbour; nonzero: the room is excluded.
using kestrin_room_exclusion_fn = int (*)(const kestrin_transition_snapshot *snapshot, uint8_t room, void *user);

// Predicts the room beside the snapshot's room in direction (0 up, 1 right, 2 down, 3 left) once the crossing
// is found to be a plain edge crossing: its number goes to room, its collision set to collision_set (when
// given). Verdict as above.
int kestrin_room_predict_beside(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                                const kestrin_transition_snapshot *snapshot, int direction,
                                kestrin_room_exclusion_fn excluded, void *user, uint8_t *room, uint8_t *tiles,
                                uint8_t *collisions, uint8_t *collision_set);

// Whether an object in the object memory (WRAM bank 1, 4096 bytes: 16 slot pages, classes 1 to 3 at 64, 128
// and 192) may take the controls: 1 yes (also for missing tables), 0 no, -1 without object memory.
int kestrin_room_predict_scene(const kestrin_room_scene_tables *tables, const uint8_t *object_memory);

// The verdict's name ("predicted", ...), "?" beyond 9.
const char *kestrin_room_predict_verdict_name(int verdict);
