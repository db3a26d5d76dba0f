// Object poses: the hardware sprites of the game's objects, built from their records and the ROM's pose and
// terrain-effect lists as the game builds them, with OAM indices given out as the game's drawing pass does.
//
// ROM formats: a list is one byte n and n entries of (dy, dx, tile, attributes). A pose pointer q stands at
// ((pose bank base + (q >> 14)) & 0x1FF) x 0x4000 + (q & 0x3FFF); an effect list's address a, in the bank of
// the table set's effect_sprites, at bank x 0x4000 + ((a & 0x7FFF) | 0x4000) - 0x4000. A list must lie wholly
// inside the ROM, or the call fails with -1.
//
// Object record bytes read: 0 present, 0x0B y, 0x0D x, 0x0F z (signed, negative in the air), 0x1A (bit 7
// visible, bit 6 takes terrain effects, bits 0-1 priority), 0x1C attribute XOR, 0x1D tile base, 0x1E-0x1F pose.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_guest;
struct kestrin_guest_table_set;

struct kestrin_object_sprite_pose {
  int16_t screen_y, screen_x;  // from the game screen's upper left corner, not wrapped
  uint8_t oam_y, oam_x;        // screen + 16 and + 8, wrapped to 8 bits
  uint8_t tile, attributes;
  uint8_t visible;  // OAM x below 168 and OAM y below 160; terrain effects always 1
  uint8_t kind;     // 0 the object's own, 1 a terrain effect over it (grass, water), 2 a shadow
  uint8_t has_index, index;
};

// One object of a drawing pass: its poses in the pose array (shadows follow all objects and are not counted).
// First and count are 16-bit so that a pose array of any capacity is described.
struct kestrin_object_pose_span {
  uint8_t object_class, slot;
  uint16_t first, count;
};

inline constexpr uint32_t kestrin_object_sprites_max = 64;  // sprites of one object in a drawing pass

// Places one pose. placement: object y, object x, y offset (signed), camera y, camera x, attribute XOR, tile
// base. Answers the sprites written (at most capacity), 0 for an empty list, -1 when the list leaves the ROM.
int kestrin_object_sprites_pose(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                const uint8_t placement[7], uint16_t pose_pointer, kestrin_object_sprite_pose *out,
                                uint32_t capacity);
// The sprites of the live object whose record lies at `object` (0xD000..0xDFC0): terrain effects over it, its
// pose, its shadow; no OAM indices. 0 when absent or not visible, -1 on a ROM failure.
int kestrin_object_sprites_build(kestrin_guest *guest, uint16_t object, const uint8_t *rom, size_t rom_length,
                                 kestrin_object_sprite_pose *out, uint32_t capacity);
// The game's drawing pass over its objects from OAM index first_index: answers the spans written and stores
// the poses written in pose_count (when given); -1 on a ROM failure.
int kestrin_object_sprites_all(kestrin_guest *guest, const uint8_t *rom, size_t rom_length, uint32_t first_index,
                               kestrin_object_pose_span *spans, uint32_t span_capacity,
                               kestrin_object_sprite_pose *poses, uint32_t pose_capacity, uint32_t *pose_count);
