// The game's tile animation, modelled: an animation record of up to four streams, each walking a script in
// ROM that names tile images and how long each stays; a step pushes image indices into a 32-entry ring, and one
// queued image a frame is copied from ROM into VRAM. The functions read the record from game memory, step a
// copy exactly as the game does, list the images a record can show, lock a neighbour room's streams to the
// live room's phase, and spread a room's animation over the frames of a scroll.
//
// ROM formats (the game's own):
// - Script step at pointer p: image index, delay (0 counts 256 when periods are summed). A delay of 0xFF is a
//   jump to t = p + b - 254 (b the byte after it): the delay is the byte at t and the stream goes on at t + 1;
//   the image at p is still pushed. Otherwise the stream goes on at p + 2.
// - Image table entry (6 bytes): source bank, source address (big-endian), destination (big-endian: VRAM
//   address in bits 4-15, VRAM bank in bit 0), tiles - 1 (bits 0-6). Usable when the destination lies in
//   0x8000..0x97FF with all its tiles and the source inside the ROM.
// A ROM position is bank x 0x4000 + (address - 0x4000), or the address itself in bank 0; every read is bounded
// by the ROM's length. The scripts' bank is the bank of the table set's animation_scripts; the image table is
// animation_images.
//
// Head and tail come from game memory and are masked with 31 wherever a record is taken in. Everything here
// works on plain values (only kestrin_animation_read touches game memory), keeps no global state, and runs on
// the ghosts' worker threads as well.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_guest;
struct kestrin_guest_table_set;

struct kestrin_animation_stream {
  uint8_t counter;   // frames left on the current script step
  uint16_t pointer;  // the script pointer
};

struct kestrin_animation {
  uint8_t index;  // 0xFF: no tile animation (every operation treats the record as empty)
  uint8_t flags;  // bits 0-3 streams on, 6 an image was copied, 7 advance every stream at the next step
  kestrin_animation_stream streams[4];
  uint8_t queue[32];
  uint8_t head;  // the ring position consumed last
  uint8_t tail;  // the ring position written last; empty when head == tail
};

inline constexpr size_t kestrin_animation_tile_buffer_size = 12288;  // VRAM banks 0 and 1, 6144 bytes each
inline constexpr size_t kestrin_animation_bitmap_size = 96;          // 768 tiles, tile t of bank b at t + 384 b
inline constexpr uint32_t kestrin_animation_max_cycle = 32;

// A neighbour stream locked to a live stream at a phase, with both cycles.
struct kestrin_animation_follow_entry {
  uint8_t neighbour_stream, live_stream;
  uint8_t phase;   // the live step that goes with the neighbour's step 0
  uint8_t length;  // 1..32; 0 an empty entry
  uint16_t neighbour_pointers[kestrin_animation_max_cycle];
  uint8_t neighbour_images[kestrin_animation_max_cycle];
  uint16_t live_pointers[kestrin_animation_max_cycle];
  uint8_t live_images[kestrin_animation_max_cycle];
  uint16_t last_pointer;
  uint8_t pending, pending_step;
};

struct kestrin_animation_follow_list {
  uint32_t count;  // 0..4
  kestrin_animation_follow_entry entries[4];
};

// The animation of the room entered during a scroll.
struct kestrin_scroll_animation {
  kestrin_animation start;    // the live record when the scroll began (its queue is consulted)
  kestrin_animation running;  // the copy whose streams are stepped
  uint32_t period[4];         // frames of one cycle; 0 off or no cycle
  uint32_t planned[4];        // whole cycles, at most 65535 frames
  uint32_t progress[4];       // frames run, 16.16
  uint32_t short_frames[4];   // frames in which the stream was behind its plan
};

// Reads the record at the table set's addresses; blocks that cannot be reached stay zero.
void kestrin_animation_read(kestrin_guest *guest, kestrin_animation *record);
// One frame of the game's animation: 1 when a queued image was copied, 0 when not (or index 0xFF), -1 when a
// script or image lies outside the ROM or no tile buffer is given (the record then stays as it was).
int kestrin_animation_step(kestrin_animation *record, const kestrin_guest_table_set *tables, const uint8_t *rom,
                           size_t rom_length, uint8_t *tile_buffer, uint8_t *bitmap);
// The same, the streams of except_mask neither counted down nor advanced.
int kestrin_animation_step_except(kestrin_animation *record, uint32_t except_mask,
                                  const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                  uint8_t *tile_buffer, uint8_t *bitmap);
// The mask of neighbour streams a follow list covers.
uint32_t kestrin_animation_followed_streams(const kestrin_animation_follow_list *list);
// Every (tile, source position) pair the record can still show: queued images, then each stream's script
// (at most 64 steps); answers the count (at most capacity).
uint32_t kestrin_animation_images(const kestrin_animation *record, const kestrin_guest_table_set *tables,
                                  const uint8_t *rom, size_t rom_length, int16_t *tiles, int32_t *positions,
                                  uint32_t capacity);
// Sets the bits of the tiles the pending queue will change; answers the pairs found (at most 256).
uint32_t kestrin_animation_queued_tiles(const kestrin_animation *record, const kestrin_guest_table_set *tables,
                                        const uint8_t *rom, size_t rom_length, uint8_t *bitmap);
// Rebuilds the follow list of a neighbour record against the live one; answers its count.
uint32_t kestrin_animation_match(const kestrin_animation *neighbour, const kestrin_animation *live,
                                 const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                 kestrin_animation_follow_list *list);
// Moves the neighbour's followed streams to the live phase and copies due images (each of tile buffer, bitmap
// and shown may be null; shown[b] is VRAM bank b's tile data as the live screen shows it); answers the copies.
uint32_t kestrin_animation_follow(kestrin_animation *neighbour, const kestrin_animation *live,
                                  kestrin_animation_follow_list *list, const kestrin_guest_table_set *tables,
                                  const uint8_t *rom, size_t rom_length, uint8_t *tile_buffer, uint8_t *bitmap,
                                  const uint8_t *const shown[2]);
// Frames of one cycle of a stream; 0 when off, without a cycle within 32 steps, or not readable.
uint32_t kestrin_animation_stream_period(const kestrin_animation *record, uint32_t stream,
                                         const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length);
// Frames two records' streams are apart (0 in step), 0xFFFF when they cannot meet.
uint32_t kestrin_animation_gap(const kestrin_animation *a, const kestrin_animation *b,
                               const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length);
// Starts a scroll animation over `frames`; answers the streams planned.
uint32_t kestrin_scroll_animation_begin(kestrin_scroll_animation *scroll, const kestrin_animation *live,
                                        uint32_t frames, const kestrin_guest_table_set *tables, const uint8_t *rom,
                                        size_t rom_length);
// Plans again for a new number of frames; answers the streams planned.
uint32_t kestrin_scroll_animation_plan(kestrin_scroll_animation *scroll, uint32_t frames);
// One frame of the scroll animation: the images copied, or -1. A null tile buffer moves the streams only.
int kestrin_scroll_animation_step(kestrin_scroll_animation *scroll, uint32_t frames_left,
                                  const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                  uint8_t *tile_buffer, uint8_t *bitmap);
