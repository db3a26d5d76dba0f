// Fuzz target: the continuous transition policy on arbitrary snapshots and grids. The input's header sets the
// switches, the data tables and a small ROM image; then each frame's record rewrites the snapshot's fields
// (bytes taken raw into the snapshot, its pointers set to buffers of exactly their stated lengths or none) and
// the policy is called, with now and then a reset or a chunk saved and loaded. Every action must keep its
// requests, facing and stroke within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/input_reader.h"
#include "world/room_transition.h"

namespace {

using reader = kestrin::fuzz::input_reader;

constexpr uint32_t kEntries[] = {0, 1, 2, 9, 32, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
constexpr size_t kGrid = kestrin_room_transition_grid;

struct buffers {
  std::vector<uint8_t> grids[4] = {std::vector<uint8_t>(kGrid), std::vector<uint8_t>(kGrid),
                                   std::vector<uint8_t>(kGrid), std::vector<uint8_t>(kGrid)};
  std::vector<uint8_t> objects = std::vector<uint8_t>(4096);
  std::vector<uint8_t> flags = std::vector<uint8_t>(256);
  std::vector<uint8_t> all_flags = std::vector<uint8_t>(1024);
};

// One frame's snapshot: the raw bytes, then every pointer and length set to what the buffers hold.
void frame(reader &in, kestrin_transition_snapshot &s, buffers &b) {
  in.fill(&s, sizeof s);
  const uint8_t present = in.byte();
  for (auto &grid : b.grids) {
    if ((in.byte() & 1) != 0) in.fill(grid.data(), grid.size());
  }
  s.room_tiles_b = (present & 1) != 0 ? b.grids[0].data() : nullptr;
  s.room_tiles_a = (present & 2) != 0 ? b.grids[1].data() : nullptr;
  s.entered_tiles_b = (present & 4) != 0 ? b.grids[2].data() : nullptr;
  s.entered_tiles_a = (present & 8) != 0 ? b.grids[3].data() : nullptr;
  s.link_object = (present & 16) != 0 ? b.objects.data() : nullptr;
  s.room_flags = (present & 32) != 0 ? b.flags.data() : nullptr;
  s.global_flags = (present & 64) != 0 ? b.flags.data() : nullptr;
  s.global_flags_length = s.global_flags != nullptr ? static_cast<uint16_t>(s.global_flags_length % 257) : 0;
  s.flags_c = s.global_flags;
  s.flags_c_length = s.global_flags_length;
  s.flags_d = s.global_flags;
  s.flags_d_length = s.global_flags_length;
  s.room_flags_all = (present & 128) != 0 ? b.all_flags.data() : nullptr;
  s.room_flags_length = s.room_flags_all != nullptr ? static_cast<uint16_t>(s.room_flags_length % 1025) : 0;
}

void check(const kestrin_transition_action &a) {
  if (a.edge_mode > 3 || a.edge_direction > 3 || (a.set_facing != 0 && a.facing > 3)) __builtin_trap();
  if (a.set_swim != 0 && a.swim_angle != 0xFF && a.swim_angle > 31) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader in{data, size};
  const uint8_t switches = in.byte();
  kestrin_data_tables tables{};
  for (const uint32_t entry : kEntries) {
    tables.entries[entry].bank = in.byte();
    tables.entries[entry].address = in.word();
  }
  const size_t image_size = static_cast<size_t>(in.word()) * 4;
  std::vector<uint8_t> image(image_size);
  in.fill(image.data(), image.size());

  auto t = std::make_unique<kestrin_room_transition>();
  t->rom = image.data();
  t->rom_size = image.size();
  t->swim = switches & 1;
  t->diagonal = (switches >> 1) & 1;
  t->steps = (switches >> 2) & 1;
  t->line = (switches >> 3) & 1;
  t->data_tables = (switches & 16) != 0 ? &tables : nullptr;
  t->across_direction = -1;
  t->step = 256;

  buffers b;
  kestrin_transition_snapshot s{};
  std::vector<uint8_t> chunk(kestrin_room_transition_chunk_size);
  for (int call = 0; call < 24 && in.at < in.size; ++call) {
    const uint8_t what = in.byte();
    frame(in, s, b);
    if (what == 0xFE) kestrin::world::reset(t.get());
    if (what == 0xFD) {
      if (kestrin_room_transition_save_state(t.get(), chunk.data(), chunk.size()) != chunk.size()) __builtin_trap();
      if (kestrin_room_transition_load_state(t.get(), chunk.data(), chunk.size()) != 0) __builtin_trap();
    }
    kestrin_transition_action a{};
    kestrin::world::policy(t.get(), &s, &a);
    check(a);
    kestrin_room_transition_swim_edge(&s);
  }
  kestrin_room_transition_counters counters{};
  kestrin_room_transition_stats(t.get(), &counters);
  return 0;
}
