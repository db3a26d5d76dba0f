// Fuzz target: the continuous transitions' savestate chunk, its check and its loader. Arbitrary bytes are cut to
// one of the seven accepted sizes (the first byte picks it; bit 0 of the second, when set, keeps the chunk's own
// version byte, else writes the size's version). The record's guest is a fake game whose transition state (bits
// 1-3 of the second byte) and direction (bits 4-5) the load holds a crossing against. The load succeeds exactly
// when the check passes and the chunk, taken in a crossing, has the game's direction while the game crosses. A
// refused chunk must leave the record as it was; an accepted one must save back and load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/bytes.h"
#include "support/fake_guest.h"
#include "world/room_transition.h"

namespace {

constexpr size_t kSizes[7] = {53, 409, 441, 618, 619, 1327, 1507};
constexpr size_t crossing_at = 9, direction_at = 37;

std::vector<uint8_t> saved(const kestrin_room_transition &t) {
  std::vector<uint8_t> out(kestrin_room_transition_chunk_size);
  if (kestrin_room_transition_save_state(&t, out.data(), out.size()) != out.size()) __builtin_trap();
  return out;
}

// What a load may change beside the saved fields.
struct unsaved {
  int tracking, hands_off, resumed, stroke_recorded;
  int16_t last_scroll;
  kestrin_room_transition_counters counters;
};

unsaved unsaved_of(const kestrin_room_transition &t) {
  return {t.tracking, t.hands_off, t.resumed, t.stroke_recorded, t.last_scroll, t.counters};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static kestrin::test::FakeGuest game;
  if (size < 2) return 0;
  const int version = data[0] % 7 + 1;
  const size_t length = kSizes[version - 1];
  std::vector<uint8_t> chunk(length, 0);
  std::memcpy(chunk.data(), data + 2, std::min(length, size - 2));
  if ((data[1] & 1) == 0) chunk[0] = static_cast<uint8_t>(version);
  const uint8_t game_state = (data[1] >> 1) & 7, game_direction = (data[1] >> 4) & 3;
  *game.at(kestrin::test::synthetic_transition_state) = game_state;
  *game.at(kestrin::test::synthetic_transition_direction) = static_cast<uint8_t>(game_direction | (data[1] & 0x80));

  auto t = std::make_unique<kestrin_room_transition>();
  t->guest = game.guest;
  t->hands_off = 1;
  t->step = 256;
  t->across_direction = -1;
  for (int i = 0; i < kestrin_room_transition_counter_count; ++i) t->counters.counts[i] = static_cast<uint32_t>(i);
  const std::vector<uint8_t> before = saved(*t);
  const unsaved rest = unsaved_of(*t);
  const int valid = kestrin_room_transition_state_valid(chunk.data(), chunk.size());
  const bool other_crossing = valid && kestrin::game::le32(chunk.data() + crossing_at) == 1 && game_state >= 3 &&
                              game_state <= 5 && kestrin::game::le32(chunk.data() + direction_at) != game_direction;
  const bool loaded = kestrin_room_transition_load_state(t.get(), chunk.data(), chunk.size()) == 0;
  if (loaded != (valid && !other_crossing)) __builtin_trap();
  if (!loaded) {
    const unsaved now = unsaved_of(*t);
    if (saved(*t) != before || std::memcmp(&now.counters, &rest.counters, sizeof rest.counters) != 0 ||
        now.tracking != rest.tracking || now.hands_off != rest.hands_off || now.resumed != rest.resumed ||
        now.last_scroll != rest.last_scroll)
      __builtin_trap();
    return 0;
  }
  if (std::memcmp(&t->counters, &rest.counters, sizeof rest.counters) != 0 || t->resumed != 1) __builtin_trap();
  const std::vector<uint8_t> once = saved(*t);
  if (kestrin_room_transition_state_valid(once.data(), once.size()) != 1) __builtin_trap();
  auto again = std::make_unique<kestrin_room_transition>();
  if (kestrin_room_transition_load_state(again.get(), once.data(), once.size()) != 0) __builtin_trap();
  if (saved(*again) != once) __builtin_trap();
  return 0;
}
