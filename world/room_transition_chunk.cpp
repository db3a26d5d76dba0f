// The machine's savestate chunk: version 7 written, versions 1..7 read by their exact sizes, every field
// checked against what the machine holds; the check and the load read into a copy by the same rules, and a load
// commits it only when whole and when a crossing it was taken in is the one the running game makes.

#include "world/room_transition.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/bytes.h"
#include "guest/guest.h"

#include "world/room_transition_shared.h"

// ---- The savestate chunk

namespace {

using kestrin::game::le32;
using kestrin::game::put_le32;
using kestrin::world::crossing_state;
using kestrin::world::foot_step;

constexpr size_t chunk_sizes[8] = {0, 53, 409, 441, 618, 619, 1327, 1507};
// Bounds of what the machine holds in its 32-bit chunk fields: positions are the game's 16-bit words; the
// sideways sums stay small enough that their products with a speed fit in 32 bits.
constexpr int32_t position_limit = 0xFFFF;
constexpr int32_t sideways_limit = 0x100000;

bool flag(int32_t value) { return value == 0 || value == 1; }

struct chunk_reader {
  const uint8_t *bytes;
  int32_t i32(size_t at) const { return static_cast<int32_t>(le32(bytes + at)); }
};

struct chunk_writer {
  uint8_t *bytes;
  void i32(size_t at, int32_t value) const { put_le32(bytes + at, static_cast<uint32_t>(value)); }
};

void copy_grid(uint8_t *to, const uint8_t *from) { std::memcpy(to, from, kestrin_room_transition_grid); }

// Reads a chunk of `version` into r (a copy of the record); false when a field lies outside what the
// machine holds.
bool read_chunk(kestrin_room_transition *r, const uint8_t *bytes, int version, uint16_t *scroll) {
  const chunk_reader in{bytes};
  const int32_t flags_v1[] = {in.i32(1), in.i32(9), in.i32(21), in.i32(25), in.i32(29), in.i32(33)};
  for (int32_t value : flags_v1) {
    if (!flag(value)) {
      return false;
    }
  }
  r->taken_over = in.i32(1);
  *scroll = static_cast<uint16_t>(in.i32(5));
  r->crossing = in.i32(9);
  r->start_along = in.i32(13);
  r->start_across = in.i32(17);
  r->palette_watch = in.i32(21);
  r->palette_refresh_due = in.i32(25);
  r->stroke_started = in.i32(29);
  r->has_start = in.i32(33);
  r->direction = in.i32(37);
  r->along_total = in.i32(41);
  r->across_owed = in.i32(45);
  r->across_direction = in.i32(49);
  if (r->direction < 0 || r->direction > 3 || r->start_along < 0 || r->start_along > position_limit ||
      r->start_across < 0 || r->start_across > position_limit || std::abs(int64_t{r->along_total}) > sideways_limit ||
      std::abs(int64_t{r->across_owed}) > sideways_limit || r->across_direction < -1 || r->across_direction > 3) {
    return false;
  }
  r->prediction_state = 0;
  r->last_moved = 0;
  r->moved_last = 0;
  r->last_valid = 0;
  r->step = foot_step;
  r->step_credit = 0;
  if (version >= 2) {
    r->prediction_state = in.i32(53);
    if (r->prediction_state < -1 || r->prediction_state > 3) {
      return false;
    }
    copy_grid(r->predicted_layout, bytes + 57);
    copy_grid(r->predicted_collisions, bytes + 233);
  }
  r->put_back_due = 0;
  r->left_known = 0;
  if (version >= 3) {
    r->moved_last = in.i32(409);
    r->last_valid = in.i32(413);
    r->last_x = in.i32(417);
    r->last_y = in.i32(421);
    r->last_moved = in.i32(425);
    r->last_state = in.i32(429);
    r->step = in.i32(433);
    r->step_credit = in.i32(437);
    if (!flag(r->moved_last) || !flag(r->last_valid) || !flag(r->last_moved) || r->last_x < 0 ||
        r->last_x > position_limit || r->last_y < 0 || r->last_y > position_limit || r->last_state < 0 ||
        r->last_state > 255 || r->step < 0 || r->step > position_limit || r->step_credit < 0 ||
        r->step_credit > position_limit) {
      return false;
    }
  }
  if (version >= 4) {
    const uint8_t bits = bytes[441];
    r->left_known = version >= 5 ? bits & 1 : 0;
    r->put_back_due = (bits >> 1) & 1;
    r->put_back_direction = (bits >> 2) & 3;
    copy_grid(r->left_collisions, bytes + 442);
    r->left_room = version >= 5 ? bytes[618] : 0;
  }
  r->beside_known = 0;
  r->beside_failed = 0;
  r->beside_state = 0;
  if (version >= 6) {
    r->beside_known = bytes[619] & 1;
    r->beside_direction = (bytes[619] >> 1) & 3;
    r->beside_failed = (bytes[619] >> 3) & 15;
    r->beside_state = bytes[620] & 3;
    r->beside_room = bytes[621];
    r->beside_group = bytes[622];
    copy_grid(r->beside_layout, bytes + 623);
    copy_grid(r->beside_collisions, bytes + 799);
    copy_grid(r->beside_check_layout, bytes + 975);
    copy_grid(r->beside_check_collisions, bytes + 1151);
  }
  r->stroke_recorded = 0;
  r->stroke_computed = 0;
  r->start_swim_block = 0;
  if (version >= 7) {
    copy_grid(r->left_layout, bytes + 1327);
    r->left_collision_set = bytes[1503];
    r->beside_collision_set = bytes[1504];
    r->start_swim_block = bytes[1505] & 1;
    r->stroke_computed = (bytes[1505] >> 1) & 1;
    r->stroke_frame = bytes[1506];
  } else if (r->left_known != 0) {
    r->left_collision_set = 0xFF;
  }
  return true;
}

// The version of a chunk of this size with its version byte, or 0 for none of the seven.
int chunk_version(const uint8_t *chunk, size_t size) {
  if (chunk == nullptr || size == 0) {
    return 0;
  }
  const int version = chunk[0];
  return version >= 1 && version <= 7 && chunk_sizes[version] == size ? version : 0;
}

// The whole chunk into r (a copy of a record), with what a load sets beside it; false when it is not one.
bool read_whole(kestrin_room_transition *r, const uint8_t *chunk, size_t size) {
  const int version = chunk_version(chunk, size);
  uint16_t scroll = 0;
  if (version == 0 || !read_chunk(r, chunk, version, &scroll)) {
    return false;
  }
  r->last_scroll = static_cast<int16_t>(scroll);
  r->tracking = 1;
  r->hands_off = 0;
  r->resumed = 1;
  return true;
}

// A chunk taken in a crossing goes on only in the crossing the running game makes: while the game is in its
// crossing states, Link is moved in the chunk's direction, which must then be the game's own (moved in another,
// he would walk out of the room the game scrolls to). Without a guest the game makes no crossing.
bool crossing_of_game(const kestrin_room_transition &loaded) {
  const kestrin_guest_table_set *tables = kestrin_guest_tables(loaded.guest);
  if (loaded.crossing == 0 || tables == nullptr ||
      !crossing_state(kestrin_guest_read8(loaded.guest, tables->transition_state))) {
    return true;
  }
  return loaded.direction == (kestrin_guest_read8(loaded.guest, tables->transition_direction) & 3);
}

}  // namespace

int kestrin_room_transition_state_valid(const uint8_t *chunk, size_t size) {
  kestrin_room_transition copy{};
  return read_whole(&copy, chunk, size) ? 1 : 0;
}

size_t kestrin_room_transition_save_state(const kestrin_room_transition *t, uint8_t *buffer, size_t size) {
  if (t == nullptr || buffer == nullptr || size < kestrin_room_transition_chunk_size) {
    return 0;
  }
  std::memset(buffer, 0, kestrin_room_transition_chunk_size);
  const chunk_writer out{buffer};
  buffer[0] = 7;
  out.i32(1, t->taken_over);
  out.i32(5, static_cast<uint16_t>(t->last_scroll));
  out.i32(9, t->crossing);
  out.i32(13, t->start_along);
  out.i32(17, t->start_across);
  out.i32(21, t->palette_watch);
  out.i32(25, t->palette_refresh_due);
  out.i32(29, t->stroke_started);
  out.i32(33, t->has_start);
  out.i32(37, t->direction);
  out.i32(41, t->along_total);
  out.i32(45, t->across_owed);
  out.i32(49, t->across_direction);
  out.i32(53, t->prediction_state);
  copy_grid(buffer + 57, t->predicted_layout);
  copy_grid(buffer + 233, t->predicted_collisions);
  out.i32(409, t->moved_last);
  out.i32(413, t->last_valid);
  out.i32(417, t->last_x);
  out.i32(421, t->last_y);
  out.i32(425, t->last_moved);
  out.i32(429, t->last_state);
  out.i32(433, t->step);
  out.i32(437, t->step_credit);
  buffer[441] =
      static_cast<uint8_t>((t->left_known & 1) | (t->put_back_due & 1) << 1 | (t->put_back_direction & 3) << 2);
  copy_grid(buffer + 442, t->left_collisions);
  buffer[618] = t->left_room;
  buffer[619] =
      static_cast<uint8_t>((t->beside_known & 1) | (t->beside_direction & 3) << 1 | (t->beside_failed & 15) << 3);
  buffer[620] = static_cast<uint8_t>(t->beside_state & 3);
  buffer[621] = t->beside_room;
  buffer[622] = t->beside_group;
  copy_grid(buffer + 623, t->beside_layout);
  copy_grid(buffer + 799, t->beside_collisions);
  copy_grid(buffer + 975, t->beside_check_layout);
  copy_grid(buffer + 1151, t->beside_check_collisions);
  copy_grid(buffer + 1327, t->left_layout);
  buffer[1503] = t->left_collision_set;
  buffer[1504] = t->beside_collision_set;
  buffer[1505] = static_cast<uint8_t>((t->start_swim_block & 1) | (t->stroke_computed & 1) << 1);
  buffer[1506] = t->stroke_frame;
  return kestrin_room_transition_chunk_size;
}

int kestrin_room_transition_load_state(kestrin_room_transition *transition, const uint8_t *chunk, size_t size) {
  const int version = chunk_version(chunk, size);
  if (transition == nullptr || version == 0) {
    return -1;
  }
  auto loaded = std::make_unique<kestrin_room_transition>(*transition);
  if (!read_whole(loaded.get(), chunk, size) || !crossing_of_game(*loaded)) {
    return -1;
  }
  *transition = *loaded;
  if (version >= 3) {
    kestrin_guest_set_transition_last_state(transition->guest, static_cast<uint8_t>(transition->last_state));
  }
  return 0;
}
