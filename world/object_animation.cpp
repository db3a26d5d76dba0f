/*
 * Works out an object's animation from ROM data alone, so poses can be predicted and recorded
 * states compared without running the guest. Calls that need the data build a class_data view with
 * data_of, and their ROM reads pass its bounds checks, so a bad pointer ends as a failed call.
 * advance is the one place that loads a new frame into a state; stepping, listing poses and the
 * one-step comparison all rest on it. Nothing is kept between calls: the state belongs to the
 * caller.
 */
#include "world/object_animation.h"

#include <array>

#include "guest/profile.h"
#include "world/objects.h"

namespace {

// The class's animation data in the ROM.
struct class_data {
  bool present = false;
  uint32_t bank = 0;
  uint16_t animations = 0, poses = 0;  // table addresses in the bank
  // Borrowed from the caller. While it is null, position fails, and with it each word and frame
  // read.
  const uint8_t *rom = nullptr;
  size_t length = 0;

  // The ROM offset of count bytes at a banked address, or -1. Bank 2, address 0x4010 gives 0x8000
  // + 0x10 = 0x8010. Only the ROM's ends are checked here; the callers keep the address inside the
  // bank window.
  int64_t position(uint16_t address, size_t count) const {
    const int64_t at = int64_t{bank} * 0x4000 + (int64_t{address} - 0x4000);
    if (rom == nullptr || at < 0 || static_cast<uint64_t>(at) + count > length) return -1;
    return at;
  }
  // The little-endian word at an address in 0x4000..0x7FFE; false when it cannot be read.
  bool word(uint16_t address, uint16_t &out) const {
    if (address < 0x4000 || address > 0x7FFE) return false;
    const int64_t at = position(address, 2);
    if (at < 0) return false;
    out = static_cast<uint16_t>(rom[at] | rom[at + 1] << 8);
    return true;
  }
};

// The pairs lie flat in the table, so class 3 uses entries 4 and 5. The class is tested before
// indexing, and a result with present false must not be read from.
class_data data_of(const kestrin_guest_table_set *t, uint32_t object_class, const uint8_t *rom, size_t length) {
  class_data d;
  if (t == nullptr || object_class < 1 || object_class > 3) return d;
  const uint32_t first = t->object_animations[2 * (object_class - 1)];
  const uint32_t second = t->object_animations[2 * (object_class - 1) + 1];
  if (!kestrin_guest_present(first) || !kestrin_guest_present(second)) return d;
  d.present = true;
  d.bank = kestrin_guest_bank_of(first);
  d.animations = kestrin_guest_address_of(first);
  d.poses = kestrin_guest_address_of(second);
  d.rom = rom;
  d.length = length;
  return d;
}

struct frame {
  uint16_t address;  // where the frame read stands (a loop's target)
  uint8_t duration, pose_offset, parameter;
};

// A frame takes three bytes, so 0x7FFD is the last start that keeps it below 0x8000.
bool frame_pointer_ok(uint16_t p) { return p >= 0x4000 && p <= 0x7FFD; }

bool read_bytes(const class_data &d, uint16_t p, frame &out) {
  if (!frame_pointer_ok(p)) return false;
  const int64_t at = d.position(p, 3);
  if (at < 0) return false;
  out = {p, d.rom[at], d.rom[at + 1], d.rom[at + 2]};
  return true;
}

// The frame at p, a loop frame followed once.
bool read_frame(const class_data &d, uint16_t p, frame &out) {
  if (!read_bytes(d, p, out)) return false;
  if (out.duration != 0xFF) return true;
  // The second byte is a distance back from 255: a loop frame at 0x5010 with 0xF0 leads to 0x5010
  // + 240 - 255 = 0x5001.
  const auto target = static_cast<uint16_t>(p + out.pose_offset - 255);
  if ((target & 0x4000) == 0 || target == 0x7FFE) return false;
  // A target that is itself marked 0xFF is not followed again but taken as a frame of duration
  // 255, so bad data cannot loop forever.
  return read_bytes(d, target, out);
}

// The pose a frame shows for an object id.
bool pose_of(const class_data &d, uint32_t object_class, uint8_t id, const frame &f, uint16_t &pose) {
  uint16_t list = 0, word = 0;
  // The id counts words and is doubled; the frame's offset already counts bytes and is added as it
  // is.
  if (!d.word(static_cast<uint16_t>(d.poses + 2 * id), list) ||
      !d.word(static_cast<uint16_t>(list + f.pose_offset), word))
    return false;
  // A list word of 0x5234 becomes 0x1234 for class 2 and 0x5234 for the other classes.
  pose = static_cast<uint16_t>((word & 0x3FFF) + (object_class == 2 ? 0 : 0x4000));
  return true;
}

// Reads the next frame into the state; false (state untouched) on a failed read.
bool advance(const class_data &d, kestrin_object_animation &s) {
  // Everything is read into locals first, so a failure leaves no half-changed state.
  frame f{};
  uint16_t pose = 0;
  if (!read_frame(d, s.animation_pointer, f) || !pose_of(d, s.object_class, s.id, f, pose)) return false;
  s.counter = f.duration;
  s.parameter = f.parameter;
  // After a loop, f.address is the loop's target, so the script goes on behind the target and not
  // behind the loop frame.
  s.animation_pointer = static_cast<uint16_t>(f.address + 3);
  s.pose_pointer = pose;
  return true;
}

}  // namespace

int kestrin_object_animation_resolved(const kestrin_guest_table_set *tables, uint32_t object_class) {
  // No ROM is needed, because presence is decided from the table set alone.
  return data_of(tables, object_class, nullptr, 0).present ? 1 : 0;
}

void kestrin_object_animation_from_record(kestrin_object_animation *state, const kestrin_object_snapshot *snapshot) {
  if (state == nullptr || snapshot == nullptr) return;
  *state = {snapshot->object_class,        snapshot->identity[0],       snapshot->animation_counter,
            snapshot->animation_parameter, snapshot->animation_pointer, snapshot->animation};
}

int kestrin_object_animation_step(kestrin_object_animation *state, const kestrin_guest_table_set *tables,
                                  const uint8_t *rom, size_t rom_length) {
  if (state == nullptr) return -1;
  const class_data d = data_of(tables, state->object_class, rom, rom_length);
  if (!d.present) return -1;
  // A new frame is due when the counter stands at 1. A counter of 0 wraps to 255 and so lasts 256
  // steps. A bad script pointer goes unnoticed until the frame runs out.
  if (state->counter != 1) {
    --state->counter;
    return 0;
  }
  return advance(d, *state) ? 1 : -1;
}

uint32_t kestrin_object_animation_poses(const kestrin_object_animation *state, const kestrin_guest_table_set *tables,
                                        const uint8_t *rom, size_t rom_length, uint16_t *poses, uint32_t capacity,
                                        uint32_t *period, uint32_t *changes) {
  if (period != nullptr) *period = 0;
  if (changes != nullptr) *changes = 0;
  if (state == nullptr) return 0;
  const class_data d = data_of(tables, state->object_class, rom, rom_length);
  if (!d.present) return 0;
  uint32_t listed = 0;
  const auto list = [&](uint16_t pose) {
    for (uint32_t i = 0; i < listed; ++i)
      if (poses[i] == pose) return;
    // Poses past the capacity are dropped without an error. With a null array the result is 0 even
    // on success, though the period and changes are still filled in.
    if (poses != nullptr && listed < capacity) poses[listed++] = pose;
  };
  list(state->pose_pointer);
  struct seen {
    uint16_t pointer;
    uint8_t duration;
    uint32_t at, changes;
  };
  // The frames read so far, each with the time it first showed and the pose changes up to then.
  std::array<seen, 32> frames{};
  kestrin_object_animation s = *state;
  uint32_t elapsed = 0, changed = 0;
  for (uint32_t n = 0; n < frames.size(); ++n) {
    // The time at which the next frame shows. The mask gives a counter of 0 its 256 steps, as the
    // step function does.
    const uint32_t h = elapsed + ((s.counter - 1u) & 0xFF) + 1;
    const uint16_t before = s.pose_pointer;
    // A failed read returns 0, but poses already written to the array stay there.
    if (!advance(d, s)) return 0;
    list(s.pose_pointer);
    if (s.pose_pointer != before) ++changed;
    for (uint32_t k = 0; k < n; ++k) {
      // Pointer and duration together mark a frame as seen. With frames A of 8 steps and B of 4,
      // starting in A with 3 left, B shows at 3, A at 7 and B again at 15: the period is 15 - 3 =
      // 12, with 2 changes if the poses differ.
      if (frames[k].pointer == s.animation_pointer && frames[k].duration == s.counter) {
        if (period != nullptr) *period = h - frames[k].at;
        if (changes != nullptr) *changes = changed - frames[k].changes;
        return listed;
      }
    }
    frames[n] = {s.animation_pointer, s.counter, h, changed};
    elapsed = h;
  }
  return listed;
}

int kestrin_object_animation_one_step(const kestrin_object_animation *before, const kestrin_object_animation *after,
                                      const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length) {
  if (before == nullptr || after == nullptr || before->object_class != after->object_class || before->id != after->id)
    return 0;
  kestrin_object_animation s = *before;
  if (kestrin_object_animation_step(&s, tables, rom, rom_length) < 0) return 0;
  // The parameter is left out of the comparison, so states that differ only there still match.
  return s.counter == after->counter && s.animation_pointer == after->animation_pointer &&
                 s.pose_pointer == after->pose_pointer
             ? 1
             : 0;
}

int kestrin_object_animation_is_set(const kestrin_object_animation *state, uint16_t pointer,
                                    const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length) {
  if (state == nullptr) return 0;
  const class_data d = data_of(tables, state->object_class, rom, rom_length);
  uint16_t list = 0;
  if (!d.present || !d.word(static_cast<uint16_t>(d.animations + 2 * state->id), list)) return 0;
  for (uint32_t i = 0; i < 64; ++i) {
    uint16_t start = 0;
    frame f{};
    // The first unreadable start or frame ends the search, even if later entries would match.
    if (!d.word(static_cast<uint16_t>(list + 2 * i), start) || !read_frame(d, start, f)) return 0;
    // advance leaves the pointer three bytes past the frame it read, so that is the value
    // compared.
    if (static_cast<uint16_t>(f.address + 3) == pointer) return 1;
  }
  return 0;
}

int kestrin_object_animation_probed(uint32_t object_class) { return object_class == 1 || object_class == 3 ? 1 : 0; }

int kestrin_object_animation_animated(const kestrin_guest_table_set *tables, const kestrin_object_snapshot *snapshot) {
  if (snapshot == nullptr || !kestrin_object_animation_probed(snapshot->object_class)) return 0;
  return kestrin_object_animation_resolved(tables, snapshot->object_class) != 0 && snapshot->animation_probed != 0 ? 1
                                                                                                                   : 0;
}
