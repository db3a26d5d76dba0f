/*
 * Builds the two families' scene tables at compile time and hands out a pointer to the one asked
 * for. Kind lists pass through set_of into 32-byte bit sets, subid lists through subids_of and
 * span into 64-bit masks; make copies three sets into one record and attaches the subid list by
 * pointer. The records and their lists are constants with static storage, so a caller may keep the
 * pointer and must not free it.
 */
#include "world/room_scenes.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace {

using kind_set = std::array<uint8_t, 32>;

// Kind 0x2D (45) becomes bit 5 of byte 5. Bits are or-ed in, so a duplicate changes nothing, and a
// uint8_t kind reaches at most byte 31.
constexpr kind_set set_of(std::initializer_list<uint8_t> kinds) {
  kind_set set{};
  for (const uint8_t k : kinds) set[k / 8] = static_cast<uint8_t>(set[k / 8] | 1u << (k % 8));
  return set;
}

// Subids must lie in 0 to 63, the width of the mask; {1, 3} gives 0x0A.
constexpr uint64_t subids_of(std::initializer_list<int> subids) {
  uint64_t mask = 0;
  for (const int s : subids) mask |= uint64_t{1} << s;
  return mask;
}

// Both ends are included: span(4, 7) gives 0xF0.
constexpr uint64_t span(int first, int last) {
  uint64_t mask = 0;
  for (int s = first; s <= last; ++s) mask |= uint64_t{1} << s;
  return mask;
}

// clang-format off
constexpr kind_set ages_interactions = set_of({0x2D, 0x33, 0x53, 0x68, 0x6D, 0x6E, 0x72, 0x83, 0x8A, 0x94, 0x9A,
                                               0x9B, 0xA3, 0xA4, 0xA5, 0xC5, 0xC6, 0xDE});
constexpr kind_set ages_enemies = set_of({0x02, 0x06, 0x07, 0x54, 0x61, 0x70, 0x71, 0x72, 0x73, 0x74, 0x76, 0x77,
                                          0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F});
constexpr kind_set ages_parts = set_of({0x2E, 0x43, 0x55});
// No kind here is also in ages_interactions. The {0, 0} row must stay last, as the list carries no
// length.
constexpr kestrin_room_scene_subids ages_subids[] = {
    {0x31, subids_of({7})}, {0x37, subids_of({1, 3, 9, 10, 11, 12, 13, 16})}, {0x3A, subids_of({11})},
    {0x3C, subids_of({3})}, {0x3F, subids_of({3})}, {0x40, subids_of({2, 13})},
    {0x48, subids_of({2, 12, 13, 16}) | span(18, 25)}, {0x4D, subids_of({6})}, {0x4E, subids_of({1})},
    {0x58, subids_of({2, 3})}, {0x64, subids_of({0})}, {0x66, subids_of({1}) | span(3, 14)}, {0x69, subids_of({0})},
    {0x6B, subids_of({0, 4, 6, 10, 11, 12, 13, 17})}, {0x6C, subids_of({0, 1})}, {0x71, subids_of({9, 10, 11})},
    {0x87, subids_of({0, 1, 6})}, {0x88, subids_of({0, 1})}, {0x90, span(4, 7)}, {0x93, subids_of({0})},
    {0xAB, subids_of({16, 17, 18})}, {0xB8, subids_of({0})}, {0xC2, subids_of({1, 2})}, {0xD7, subids_of({0})},
    {0xDC, subids_of({10, 23})}, {0, 0}};

constexpr kind_set seasons_interactions = set_of({0x15, 0x21, 0x22, 0x24, 0x27, 0x29, 0x2C, 0x2F, 0x31, 0x3E, 0x3F,
                                                  0x40, 0x41, 0x4D, 0x4E, 0x52, 0x55, 0x57, 0x5E, 0x6C, 0x73, 0x76,
                                                  0x85, 0x8A, 0x8D, 0x94, 0x9C, 0x9D, 0x9E, 0xA3, 0xA5, 0xAB, 0xB2,
                                                  0xC3, 0xC4, 0xCA, 0xCB, 0xCC, 0xCD, 0xDC, 0xDE, 0xE3});
constexpr kind_set seasons_enemies = set_of({0x02, 0x05, 0x06, 0x70, 0x71, 0x72, 0x73, 0x74, 0x76, 0x77, 0x78, 0x79,
                                             0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F});
constexpr kind_set seasons_parts = set_of({0x16, 0x44, 0x4F});
// Subid 37 needs a mask wider than 32 bits.
constexpr kestrin_room_scene_subids seasons_subids[] = {
    {0x69, subids_of({4})}, {0x6B, subids_of({12, 18, 21, 30, 37})}, {0x6D, subids_of({2})},
    {0x71, subids_of({0, 1})}, {0x87, subids_of({0})}, {0xB3, subids_of({3, 4})}, {0, 0}};
// clang-format on

constexpr kestrin_room_scene_tables make(const kind_set &i, const kind_set &e, const kind_set &p,
                                         const kestrin_room_scene_subids *subids) {
  kestrin_room_scene_tables t{};
  for (size_t b = 0; b < 32; ++b) {
    t.interactions[b] = i[b];
    t.enemies[b] = e[b];
    t.parts[b] = p[b];
  }
  // The list is not copied, so it must outlive the record.
  t.subids = subids;
  return t;
}

constexpr kestrin_room_scene_tables ages = make(ages_interactions, ages_enemies, ages_parts, ages_subids);
constexpr kestrin_room_scene_tables seasons =
    make(seasons_interactions, seasons_enemies, seasons_parts, seasons_subids);

}  // namespace

// Null for an unknown family, so check before reading.
const kestrin_room_scene_tables *kestrin_room_scene_tables_of(uint32_t family) {
  return family == 1 ? &ages : family == 2 ? &seasons : nullptr;
}
