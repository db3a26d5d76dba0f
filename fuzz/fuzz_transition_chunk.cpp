// Fuzz target: the continuous transitions' savestate chunk loader. Arbitrary bytes are cut to one of the
// seven accepted sizes (the first byte picks it; the second, when odd, keeps the chunk's own version byte,
// else writes the size's version). A refused chunk must leave the record as it was; an accepted one must save
// back and load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "world/room_transition.h"

namespace {

constexpr size_t kSizes[7] = {53, 409, 441, 618, 619, 1327, 1507};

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
  if (size < 2) return 0;
  const int version = data[0] % 7 + 1;
  const size_t length = kSizes[version - 1];
  std::vector<uint8_t> chunk(length, 0);
  std::memcpy(chunk.data(), data + 2, std::min(length, size - 2));
  if ((data[1] & 1) == 0) chunk[0] = static_cast<uint8_t>(version);

  auto t = std::make_unique<kestrin_room_transition>();
  t->hands_off = 1;
  t->step = 256;
  t->across_direction = -1;
  for (int i = 0; i < kestrin_room_transition_counter_count; ++i) t->counters.counts[i] = static_cast<uint32_t>(i);
  const std::vector<uint8_t> before = saved(*t);
  const unsaved rest = unsaved_of(*t);
  if (kestrin_room_transition_load_state(t.get(), chunk.data(), chunk.size()) != 0) {
    const unsaved now = unsaved_of(*t);
    if (saved(*t) != before || std::memcmp(&now.counters, &rest.counters, sizeof rest.counters) != 0 ||
        now.tracking != rest.tracking || now.hands_off != rest.hands_off || now.resumed != rest.resumed ||
        now.last_scroll != rest.last_scroll)
      __builtin_trap();
    return 0;
  }
  if (std::memcmp(&t->counters, &rest.counters, sizeof rest.counters) != 0 || t->resumed != 1) __builtin_trap();
  const std::vector<uint8_t> once = saved(*t);
  auto again = std::make_unique<kestrin_room_transition>();
  if (kestrin_room_transition_load_state(again.get(), once.data(), once.size()) != 0) __builtin_trap();
  if (saved(*again) != once) __builtin_trap();
  return 0;
}
