// Object animation: one object's animation script stepped as the game steps it, without a running game.
//
// ROM data per class (1 to 3, the table set's object_animations pairs): the first location gives the bank B and
// the animation table, the second the pose table (its bank tells only whether the data exist). Both hold one
// little-endian word per object id, read in bank B: the address of the id's list of animation start words, and
// the address of its pose-pointer list. A script is 3-byte frames (duration, pose offset, parameter); a
// duration of 0xFF loops to pointer + second byte - 255, whose frame is read instead. A frame's pose is the
// word at (pose list + pose offset), low 14 bits, plus 0x4000 for classes 1 and 3. Frames lie in
// 0x4000..0x7FFD, words in 0x4000..0x7FFE, everything inside the ROM; a read outside fails.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_guest_table_set;
struct kestrin_object_snapshot;

struct kestrin_object_animation {
  uint8_t object_class;  // 1..3
  uint8_t id;
  uint8_t counter;
  uint8_t parameter;
  uint16_t animation_pointer;
  uint16_t pose_pointer;
};

// 1 when both banks of the class's pair are present (class 1..3).
int kestrin_object_animation_resolved(const kestrin_guest_table_set *tables, uint32_t object_class);
void kestrin_object_animation_from_record(kestrin_object_animation *state, const kestrin_object_snapshot *snapshot);
// One frame: 1 when a new frame was read, 0 when the counter was only counted down, -1 when the class is not
// 1..3, its data are absent or a read fails (the state then stays).
int kestrin_object_animation_step(kestrin_object_animation *state, const kestrin_guest_table_set *tables,
                                  const uint8_t *rom, size_t rom_length);
// The distinct pose pointers the animation will show (the current one first), with the cycle's period in
// frames and its pose changes (both 0 when no cycle closes within 32 frames); 0 on a failure.
uint32_t kestrin_object_animation_poses(const kestrin_object_animation *state, const kestrin_guest_table_set *tables,
                                        const uint8_t *rom, size_t rom_length, uint16_t *poses, uint32_t capacity,
                                        uint32_t *period, uint32_t *changes);
// 1 when after is before advanced by exactly one frame.
int kestrin_object_animation_one_step(const kestrin_object_animation *before, const kestrin_object_animation *after,
                                      const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length);
// 1 when the pointer stands just after the first frame of one of the id's animations (at most 64 looked at).
int kestrin_object_animation_is_set(const kestrin_object_animation *state, uint16_t pointer,
                                    const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length);
// 1 for classes 1 and 3, whose animations the ghost probes.
int kestrin_object_animation_probed(uint32_t object_class);
// 1 when the snapshot's class is 1 or 3, its data are present and the ghost's probe marked it animated.
int kestrin_object_animation_animated(const kestrin_guest_table_set *tables, const kestrin_object_snapshot *snapshot);
