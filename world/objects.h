// The object tracker: numbers the objects the game creates while a room loads, remembers their identity
// bytes once the room has loaded, and latches one record per object the first time it is ready to be drawn.
//
// The game keeps its objects in WRAM bank 1, 64 bytes each, slot s of class c at 0xD000 + 256 s + 64 c. The
// tracker follows classes 1 (interactions), 2 (enemies) and 3 (parts). It is fed guest events as plain
// records (kestrin_objects_event), reads the objects through its guest, keeps all its state in its record and
// takes no locks: one tracker serves one core on that core's thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_guest;
struct kestrin_guest_event;

// One object as the tracker latched it. "Drawn" fields are the object's bytes at the time it was drawn
// (zero until kestrin_objects_note_drawn fills them).
struct kestrin_object_snapshot {
  uint8_t object_class;  // 1 interactions, 2 enemies, 3 parts
  uint8_t slot;          // 0..15
  uint8_t creation;      // order of creation during the room's load, 1..255; 0 not numbered
  uint8_t in_use;        // byte 0
  uint8_t identity[4];   // bytes 1..4 (the last is the state)
  uint8_t byte_8;
  uint8_t drawn_flag;  // byte 0x1A
  uint8_t identity_at_load[3];
  uint16_t drawn_y;  // bytes 0x0A-0x0B
  uint8_t drawn_x_fraction, drawn_x;
  uint8_t drawn_flag_at_drawing;
  uint8_t drawn_height;
  uint8_t drawn_1c, drawn_1d;
  uint16_t drawn_word_20, drawn_word_1e, drawn_word_22;
  uint8_t byte_1c, byte_1d;
  uint8_t position[4];                             // bytes 0x0A..0x0D: y fraction, y, x fraction, x
  uint8_t height;                                  // byte 0x0F
  uint16_t animation;                              // the word at 0x1E
  uint8_t animation_counter, animation_parameter;  // bytes 0x20, 0x21
  uint16_t animation_pointer;                      // the word at 0x22
  uint16_t creator;                                // where the game's slot routine returned to
  uint8_t randomly_placed;
  uint8_t animation_probed;
};

inline constexpr uint32_t kestrin_objects_classes = 3;  // classes 1..3
inline constexpr uint32_t kestrin_objects_slots = 16;
inline constexpr uint32_t kestrin_objects_records = kestrin_objects_classes * kestrin_objects_slots;

// Event types of the tracker's own hooks.
enum : uint32_t {
  kestrin_objects_event_placing = 7,     // the random-placement routine begins
  kestrin_objects_event_placed = 8,      // ... ends
  kestrin_objects_event_late_done = 34,  // the late-capture routine returns
};

struct kestrin_objects;

// A zeroed tracker holding the guest; null when memory is short.
kestrin_objects *kestrin_objects_create(kestrin_guest *guest);
void kestrin_objects_destroy(kestrin_objects *tracker);
// Clears everything but the guest.
void kestrin_objects_forget(kestrin_objects *tracker);
// Adds the random-placement begin (event 7), late-capture return (34) and random-placement end (8) hooks; -1
// when one of the first two is refused, else the third's result.
int kestrin_objects_add_hooks(kestrin_guest *guest);
// Feeds one guest event (room load 2 and 3, slot routines 4..6, 7, 8, 34); others are ignored.
void kestrin_objects_event(kestrin_objects *tracker, const kestrin_guest_event *event);
// Latches every numbered object in use whose state is nonzero and clears the numbers of slots not in use.
void kestrin_objects_latch(kestrin_objects *tracker);
// Latches every numbered, unlatched object in use whatever its state; clears nothing.
void kestrin_objects_latch_remaining(kestrin_objects *tracker);
// Copies the latched records, class 1..3 and slot by slot, at most max; answers the count.
uint32_t kestrin_objects_latched(const kestrin_objects *tracker, kestrin_object_snapshot *records, uint32_t max);
// One record for every object in use now (drawn part zero); answers the count.
uint32_t kestrin_objects_snapshot(kestrin_objects *tracker, kestrin_object_snapshot *records, uint32_t max);
// Fills the drawn part of each record from its object when still the same one, else from the record.
void kestrin_objects_note_drawn(kestrin_objects *tracker, kestrin_object_snapshot *records, uint32_t count);
// The record with its drawn values in place of the latched ones (the animation words only when the latched
// animation pointer is 0).
kestrin_object_snapshot kestrin_objects_as_drawn(const kestrin_object_snapshot *record);
int kestrin_objects_randomly_placed(const kestrin_objects *tracker, const kestrin_object_snapshot *record);
// The killed-enemies mask of the room in a list of 8 (room, mask) pairs; 0 when the room is not there.
uint8_t kestrin_objects_killed_in_list(const uint8_t *list, uint8_t room);
// The same in the game's own list; 0 when it cannot be read.
uint8_t kestrin_objects_killed_enemies(kestrin_guest *guest, uint8_t room);
