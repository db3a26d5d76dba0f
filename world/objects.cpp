/*
 * Follows the game's objects of three classes through a room's life, driven by guest events and by
 * polling calls. A room load event wipes the numbering, slot events number what the game creates,
 * the loaded event copies identity bytes, and a later event closes the window and fills in
 * identities still missing. The latching calls read object memory and freeze one record per
 * numbered slot, which stays available after the object has left that slot.
 * kestrin_objects_note_drawn must fill a record before kestrin_objects_as_drawn has drawn values
 * to put in place.
 */
#include "world/objects.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "guest/guest.h"
#include "guest/profile.h"

// The guest is borrowed: destroying the tracker leaves it alone. The arrays are indexed by class
// minus 1, then by slot.
struct kestrin_objects {
  kestrin_guest *guest;
  uint32_t loading;
  // Set from the loaded event until the late-done event. Slots taken in that span are still
  // numbered although loading is already 0.
  uint32_t late;
  // The last number given out, so the first object of a room gets 1 and 0 can mean not numbered.
  uint8_t counter;
  uint8_t creation[kestrin_objects_classes][kestrin_objects_slots];
  uint16_t creator[kestrin_objects_classes][kestrin_objects_slots];
  uint8_t randomly_placed[kestrin_objects_classes][kestrin_objects_slots];
  uint8_t identity_at_load[kestrin_objects_classes][kestrin_objects_slots][3];
  uint32_t placing;
  // An entry means something only while the latched byte of the same slot is nonzero. Clearing a
  // slot or starting a room leaves the old bytes here.
  kestrin_object_snapshot records[kestrin_objects_classes][kestrin_objects_slots];
  uint8_t latched[kestrin_objects_classes][kestrin_objects_slots];
};

namespace {

// The low byte comes first: bytes 0x34, 0x12 give 0x1234.
uint16_t word_at(const uint8_t *o, size_t at) { return static_cast<uint16_t>(o[at] | o[at + 1] << 8); }

// The object's record (class 1..3 as index 0..2), none when it cannot be had.
const uint8_t *object_of(const kestrin_objects &t, uint32_t c, uint32_t slot) {
  // The guest call takes the slot before the class and counts classes from 1, the reverse of the
  // order used here.
  return kestrin_guest_object(t.guest, slot, c + 1);
}

bool in_use(const uint8_t *o) { return o != nullptr && o[0] != 0; }

// Forgets what the tracker knows of a slot (its number, creator, flag, identity bytes and latch).
void clear_slot(kestrin_objects &t, uint32_t c, uint32_t slot) {
  t.creation[c][slot] = 0;
  t.creator[c][slot] = 0;
  t.randomly_placed[c][slot] = 0;
  std::memset(t.identity_at_load[c][slot], 0, 3);
  t.latched[c][slot] = 0;
}

// The record of an object as it stands: its own bytes and the tracker's knowledge of the slot; drawn part zero.
kestrin_object_snapshot record_of(const kestrin_objects &t, uint32_t c, uint32_t slot, const uint8_t *o) {
  // Starting from zeros matters, since the drawn fields are not assigned below.
  kestrin_object_snapshot r{};
  r.object_class = static_cast<uint8_t>(c + 1);
  r.slot = static_cast<uint8_t>(slot);
  r.creation = t.creation[c][slot];
  r.in_use = o[0];
  std::memcpy(r.identity, o + 1, 4);
  r.byte_8 = o[8];
  r.drawn_flag = o[0x1A];
  std::memcpy(r.identity_at_load, t.identity_at_load[c][slot], 3);
  r.byte_1c = o[0x1C];
  r.byte_1d = o[0x1D];
  std::memcpy(r.position, o + 0x0A, 4);
  r.height = o[0x0F];
  r.animation = word_at(o, 0x1E);
  r.animation_counter = o[0x20];
  r.animation_parameter = o[0x21];
  r.animation_pointer = word_at(o, 0x22);
  r.creator = t.creator[c][slot];
  r.randomly_placed = t.randomly_placed[c][slot];
  return r;
}

// Copies bytes 1 to 3 and leaves out byte 4, the state, which changes while the object lives.
void take_identity(kestrin_objects &t, uint32_t c, uint32_t slot, const uint8_t *o) {
  std::memcpy(t.identity_at_load[c][slot], o + 1, 3);
}

void room_begins(kestrin_objects &t) {
  t.counter = 0;
  t.loading = 1;
  t.late = 0;
  t.placing = 0;
  std::memset(t.creation, 0, sizeof t.creation);
  std::memset(t.creator, 0, sizeof t.creator);
  std::memset(t.randomly_placed, 0, sizeof t.randomly_placed);
  std::memset(t.identity_at_load, 0, sizeof t.identity_at_load);
  std::memset(t.latched, 0, sizeof t.latched);
}

// Closes loading but opens the late span, then takes the identity of the slots numbered so far.
// Slots numbered afterwards wait for late_capture.
void room_loaded(kestrin_objects &t) {
  t.loading = 0;
  t.late = 1;
  t.placing = 0;
  for (uint32_t c = 0; c < kestrin_objects_classes; ++c)
    for (uint32_t slot = 0; slot < kestrin_objects_slots; ++slot)
      if (t.creation[c][slot] != 0)
        if (const uint8_t *o = object_of(t, c, slot)) take_identity(t, c, slot, o);
}

// A slot routine of class c returned with a slot: numbered while a room loads (or until the late capture),
// else the slot's number is forgotten.
void slot_taken(kestrin_objects &t, uint32_t c, const kestrin_guest_event &e) {
  // The high byte of the object's address holds the slot: 0xD3 gives slot 3. The class comes from
  // the event type, so the low byte is not needed.
  const int slot = static_cast<int>(e.hl[0]) - 0xD0;
  if (slot < 0 || slot >= static_cast<int>(kestrin_objects_slots)) return;
  const auto s = static_cast<uint32_t>(slot);
  // An object created during play takes over the slot, so the former number and latch must go, or
  // the newcomer would pass for the numbered one.
  if (t.loading == 0 && t.late == 0) {
    clear_slot(t, c, s);
    return;
  }
  // 255 is the last number that fits; one more increment would wrap to 0, which means not
  // numbered.
  if (t.counter == 255) return;
  clear_slot(t, c, s);
  t.creation[c][s] = ++t.counter;
  t.creator[c][s] = e.address;
  t.randomly_placed[c][s] = t.placing != 0 ? 1 : 0;
}

// Works once per room, as late is cleared first. A first identity byte of 0 marks slots that
// room_loaded did not fill; identities already taken stay as they were at load.
void late_capture(kestrin_objects &t) {
  if (t.late == 0) return;
  t.late = 0;
  for (uint32_t c = 0; c < kestrin_objects_classes; ++c)
    for (uint32_t slot = 0; slot < kestrin_objects_slots; ++slot)
      if (t.creation[c][slot] != 0 && t.identity_at_load[c][slot][0] == 0)
        if (const uint8_t *o = object_of(t, c, slot)) take_identity(t, c, slot, o);
}

// Setting the latch is what keeps the first record: both latching calls skip a slot whose latch is
// set.
void latch_slot(kestrin_objects &t, uint32_t c, uint32_t slot, const uint8_t *o) {
  t.records[c][slot] = record_of(t, c, slot, o);
  t.latched[c][slot] = 1;
}

}  // namespace

kestrin_objects *kestrin_objects_create(kestrin_guest *guest) {
  auto *t = new (std::nothrow) kestrin_objects{};
  if (t != nullptr) t->guest = guest;
  return t;
}

void kestrin_objects_destroy(kestrin_objects *tracker) { delete tracker; }

void kestrin_objects_forget(kestrin_objects *tracker) {
  if (tracker == nullptr) return;
  // The guest is saved first because the assignment below overwrites the whole tracker.
  kestrin_guest *guest = tracker->guest;
  *tracker = kestrin_objects{};
  tracker->guest = guest;
}

int kestrin_objects_add_hooks(kestrin_guest *guest) {
  const kestrin_guest_table_set *t = kestrin_guest_tables(guest);
  if (t == nullptr) return -1;
  if (kestrin_guest_add_hook(guest, t->placing_begin_routine, kestrin_objects_event_placing, 0) != 0) return -1;
  if (kestrin_guest_add_hook(guest, t->late_capture_routine, 0, kestrin_objects_event_late_done) != 0) return -1;
  return kestrin_guest_add_hook(guest, t->placing_end_routine, kestrin_objects_event_placed, 0);
}

void kestrin_objects_event(kestrin_objects *tracker, const kestrin_guest_event *event) {
  if (tracker == nullptr || event == nullptr) return;
  kestrin_objects &t = *tracker;
  switch (event->type) {
    case kestrin_guest_event_room_load:
      room_begins(t);
      break;
    case kestrin_guest_event_room_loaded:
      room_loaded(t);
      break;
    case kestrin_guest_event_interaction_slot:
    case kestrin_guest_event_enemy_slot:
    case kestrin_guest_event_part_slot:
      // The three slot events must keep consecutive numbers in class order: 4, 5 and 6 become
      // class index 0, 1 and 2.
      slot_taken(t, event->type - kestrin_guest_event_interaction_slot, *event);
      break;
    case kestrin_objects_event_placing:
      t.placing = 1;
      break;
    case kestrin_objects_event_placed:
      t.placing = 0;
      break;
    case kestrin_objects_event_late_done:
      late_capture(t);
      break;
    default:
      break;
  }
}

// Meant to be called repeatedly: an object whose state is still 0 is passed over and tried again
// on the next call.
void kestrin_objects_latch(kestrin_objects *tracker) {
  if (tracker == nullptr) return;
  kestrin_objects &t = *tracker;
  for (uint32_t c = 0; c < kestrin_objects_classes; ++c) {
    for (uint32_t slot = 0; slot < kestrin_objects_slots; ++slot) {
      const uint8_t *o = object_of(t, c, slot);
      if (!in_use(o)) {
        // clear_slot would be wrong here, since it also drops the latch; the record of an object
        // that has vanished must remain for kestrin_objects_latched.
        t.creation[c][slot] = 0;
        t.creator[c][slot] = 0;
        t.randomly_placed[c][slot] = 0;
      } else if (t.latched[c][slot] == 0 && t.creation[c][slot] != 0 && o[4] != 0) {
        latch_slot(t, c, slot, o);
      }
    }
  }
}

void kestrin_objects_latch_remaining(kestrin_objects *tracker) {
  if (tracker == nullptr) return;
  kestrin_objects &t = *tracker;
  for (uint32_t c = 0; c < kestrin_objects_classes; ++c) {
    for (uint32_t slot = 0; slot < kestrin_objects_slots; ++slot) {
      const uint8_t *o = object_of(t, c, slot);
      if (in_use(o) && t.latched[c][slot] == 0 && t.creation[c][slot] != 0) latch_slot(t, c, slot, o);
    }
  }
}

uint32_t kestrin_objects_latched(const kestrin_objects *tracker, kestrin_object_snapshot *records, uint32_t max) {
  if (tracker == nullptr || records == nullptr) return 0;
  uint32_t n = 0;
  // Once max is reached the inner loop's condition fails at once for the remaining classes, so
  // nothing is written past the array.
  for (uint32_t c = 0; c < kestrin_objects_classes; ++c)
    for (uint32_t slot = 0; slot < kestrin_objects_slots && n < max; ++slot)
      if (tracker->latched[c][slot] != 0) records[n++] = tracker->records[c][slot];
  return n;
}

uint32_t kestrin_objects_snapshot(kestrin_objects *tracker, kestrin_object_snapshot *records, uint32_t max) {
  if (tracker == nullptr || records == nullptr) return 0;
  uint32_t n = 0;
  for (uint32_t c = 0; c < kestrin_objects_classes; ++c) {
    for (uint32_t slot = 0; slot < kestrin_objects_slots && n < max; ++slot) {
      const uint8_t *o = object_of(*tracker, c, slot);
      // Unnumbered objects are included too, with creation 0, unlike in the latched records.
      if (in_use(o)) records[n++] = record_of(*tracker, c, slot, o);
    }
  }
  return n;
}

void kestrin_objects_note_drawn(kestrin_objects *tracker, kestrin_object_snapshot *records, uint32_t count) {
  if (records == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    kestrin_object_snapshot &r = records[i];
    // Class 0 would wrap to a huge index here, so c is used only after the class range has been
    // tested.
    const uint32_t c = r.object_class - 1u;
    const uint8_t *o = nullptr;
    if (tracker != nullptr && r.object_class >= 1 && r.object_class <= 3 && r.slot < kestrin_objects_slots) {
      o = object_of(*tracker, c, r.slot);
      // The slot may have been reused since the record was made. An object that is gone or carries
      // another number is not the recorded one, and the record's own values are used instead.
      if (!in_use(o) || tracker->creation[c][r.slot] != r.creation) o = nullptr;
    }
    if (o != nullptr) {
      r.drawn_y = word_at(o, 0x0A);
      r.drawn_x_fraction = o[0x0C];
      r.drawn_x = o[0x0D];
      r.drawn_flag_at_drawing = o[0x1A];
      r.drawn_height = o[0x0F];
      r.drawn_1c = o[0x1C];
      r.drawn_1d = o[0x1D];
      r.drawn_word_20 = word_at(o, 0x20);
      r.drawn_word_1e = word_at(o, 0x1E);
      r.drawn_word_22 = word_at(o, 0x22);
    } else {
      // Rebuilds the word that word_at would read at 0x0A: fraction 0x80 and y 0x38 give 0x3880.
      r.drawn_y = static_cast<uint16_t>(r.position[0] | r.position[1] << 8);
      r.drawn_x_fraction = r.position[2];
      r.drawn_x = r.position[3];
      r.drawn_flag_at_drawing = r.drawn_flag;
      r.drawn_height = r.height;
      r.drawn_1c = r.byte_1c;
      r.drawn_1d = r.byte_1d;
      r.drawn_word_20 = static_cast<uint16_t>(r.animation_counter | r.animation_parameter << 8);
      r.drawn_word_1e = r.animation;
      r.drawn_word_22 = r.animation_pointer;
    }
  }
}

kestrin_object_snapshot kestrin_objects_as_drawn(const kestrin_object_snapshot *record) {
  if (record == nullptr) return {};
  kestrin_object_snapshot r = *record;
  r.drawn_flag = r.drawn_flag_at_drawing;
  r.byte_1c = r.drawn_1c;
  r.byte_1d = r.drawn_1d;
  r.position[0] = static_cast<uint8_t>(r.drawn_y & 0xFF);
  r.position[1] = static_cast<uint8_t>(r.drawn_y >> 8);
  r.position[2] = r.drawn_x_fraction;
  r.position[3] = r.drawn_x;
  r.height = r.drawn_height;
  // The four animation fields are replaced together or not at all, so that a pointer is not paired
  // with another moment's counter. The test must come before the pointer itself is overwritten.
  if (r.animation_pointer == 0) {
    r.animation = r.drawn_word_1e;
    r.animation_counter = static_cast<uint8_t>(r.drawn_word_20 & 0xFF);
    r.animation_parameter = static_cast<uint8_t>(r.drawn_word_20 >> 8);
    r.animation_pointer = r.drawn_word_22;
  }
  return r;
}

int kestrin_objects_randomly_placed(const kestrin_objects *, const kestrin_object_snapshot *record) {
  return record != nullptr && record->randomly_placed != 0 ? 1 : 0;
}

// The list must hold 16 bytes. The first pair with the room wins: 0x12, 0x05 at the front answers
// 5 for room 0x12.
uint8_t kestrin_objects_killed_in_list(const uint8_t *list, uint8_t room) {
  if (list == nullptr) return 0;
  for (size_t i = 0; i < 8; ++i)
    if (list[2 * i] == room) return list[2 * i + 1];
  return 0;
}

uint8_t kestrin_objects_killed_enemies(kestrin_guest *guest, uint8_t room) {
  const kestrin_guest_table_set *t = guest != nullptr ? kestrin_guest_tables(guest) : nullptr;
  if (t == nullptr) return 0;
  // 16 bytes are the 8 pairs the search reads. A null pointer from the guest ends as 0 through the
  // search's own null test.
  return kestrin_objects_killed_in_list(kestrin_guest_ptr(guest, t->killed_enemies, 16), room);
}
