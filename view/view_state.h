// The view's block in a savestate: the camera's two axis states, the observer's loop counts, the view's size
// and the camera's shown offsets, so that a loaded game goes on with the camera exactly where it was.
//
// Layout (offsets from the block's start): the horizontal axis record at 0 and the vertical one at 306 (306
// bytes each, "E11S", big-endian, world/camera.h); "LOOP" at 612 (the two signed loop counts, horizontal first);
// "SIZE" at 624 only when the view is not 256x144 (width and height, 16 bits each); "SHOW" after them (the
// horizontal and vertical shown offsets, signed 32 bits, 0x80000000 for none). "LOOP", "SIZE" and "SHOW" hold
// little-endian numbers. A saved block is 636 or 644 bytes; older ones of 306, 612, 624 and 632 bytes load too.
//
// A block records the surface it was taken on and loads only on that one; the refusals name the setting that
// shows it. Only a block whose layout holds (a length the format has, with its tags) records a surface: a broken
// one is no Display question, it is a block the camera cannot use. Everything read from a block is outside input:
// the whole block is read and checked into a copy (axis records, their epochs, ordinals and area kinds as the
// observer can go on from them, shown offsets, loop counts within the -15..15 a game reaches) and the view and its
// camera change only once all of it is accepted.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_enhanced_view;

inline constexpr size_t kestrin_enhanced_view_block_max = 644;

// The far facts the session keeps from its start for the player's sentence.
struct kestrin_enhanced_far_facts {
  uint32_t far_fixed;                    // the settings' far size is fixed
  uint32_t aspect_forced;                // the settings' aspect is not auto
  uint32_t screen_width, screen_height;  // the screen the far view is fitted to (0: none)
  uint32_t margin_height;                // nonzero while a screen margin is in use
};

// Writes the block: 0 with its length (636 or 644), or -1 when an axis state of the camera cannot be carried
// or the capacity is short (the buffer then holds nothing useful).
int kestrin_enhanced_view_save_state(const kestrin_enhanced_view *view, uint8_t *buffer, size_t capacity,
                                     size_t *length);
// Whether the block's layout holds (one of the six lengths with its tags): 1 with the surface it records ("SIZE"
// in a block of 632 or 644 bytes, else 256x144), or 0 with 0x0 for a block that breaks its layout, which records
// none (a flipped byte of a tag must not read as a block taken in Near).
int kestrin_enhanced_view_state_surface(const uint8_t *block, size_t length, uint32_t *width, uint32_t *height);
// Whether the block is one the load takes, whatever its surface: 1 when its layout holds, its horizontal record
// restores under the camera's configuration or a profile's default (its vertical record, when broken or not one
// to go on from, starts afresh), its epochs, ordinals and area kinds are ones the observer can resume from
// (kestrin_enhanced_observer_can_resume), and its shown offsets and loop counts are within reach; else 0. Reads
// the block into a copy: nothing changes. The load adds two tests: the surface, and the running game's own area
// kind (the observer's next epoch must be the horizontal state's).
int kestrin_enhanced_view_state_valid(const kestrin_enhanced_view *view, const uint8_t *block, size_t length);
// -1 when the block's layout holds and its surface is not the view's size, with the log's sentence in the message
// (when given); else 0 (a broken block is no obstacle here).
int kestrin_enhanced_view_check_state(const kestrin_enhanced_view *view, const uint8_t *block, size_t length,
                                      char *message, size_t size);
// The player's sentence for a block of another surface (far facts may be NULL); "" for the view's own surface and
// for a block that breaks its layout.
void kestrin_enhanced_view_state_message(const kestrin_enhanced_view *view, const uint8_t *block, size_t length,
                                         const kestrin_enhanced_far_facts *facts, char *message, size_t size);
// Restores the camera and forgets the view's earlier frames, after the core's state is loaded: 0, or -1 with
// nothing changed when the block is refused: another surface, a block kestrin_enhanced_view_state_valid refuses,
// or a horizontal state with Link's fix whose area kind is not the running game's. The caller then restarts the
// camera (kestrin_enhanced_view_forget).
int kestrin_enhanced_view_load_state(kestrin_enhanced_view *view, const uint8_t *block, size_t length);
// After a load the block did not restore (or did not carry): the camera restarts and the view forgets every
// earlier frame, as a restoring load does.
void kestrin_enhanced_view_forget(kestrin_enhanced_view *view);
