/*
 * Turns a route held in memory back into output in two independent ways: as a route file and as
 * plain text. For the file, four cursors, one per list, are shared between the merge loop and a
 * helper that finds the lowest frame still waiting; each round then drains what every list has at
 * that frame. Writer results are gathered along the way and judged once, after the close. The text
 * form does no merging and prints one list after another.
 */
#include "support/route_copy.h"

#include <algorithm>
#include <cstdio>

namespace kestrin::test {

namespace {

// The smallest frame among the lists' next entries.
uint32_t next_frame(const kestrin_route &r, const size_t (&at)[4]) {
  // A list that has run out adds nothing to the minimum: with next frames 7 and 3 and the other
  // two lists at their end, the answer is 3.
  uint32_t frame = UINT32_MAX;
  if (at[0] < r.key_count) frame = std::min(frame, r.keys[at[0]].frame);
  if (at[1] < r.action_count) frame = std::min(frame, r.actions[at[1]].frame);
  if (at[2] < r.cheat_count) frame = std::min(frame, r.cheats[at[2]].frame);
  if (at[3] < r.setting_count) frame = std::min(frame, r.settings[at[3]].frame);
  return frame;
}

}  // namespace

int write_route_copy(const kestrin_route &route, const char *path) {
  kestrin_route_writer writer{};
  // When the open fails nothing has been written, and the close is not called.
  if (kestrin_route_writer_open_format(&writer, path, &route, route.format) != 0) return -1;
  int result = 0;
  size_t at[4] = {0, 0, 0, 0};
  // The frame is the minimum of the next entries, so each round moves at least one cursor and the
  // loop ends.
  while (at[0] < route.key_count || at[1] < route.action_count || at[2] < route.cheat_count ||
         at[3] < route.setting_count) {
    const uint32_t frame = next_frame(route, at);
    for (; at[0] < route.key_count && route.keys[at[0]].frame == frame; ++at[0])
      kestrin_route_writer_record(&writer, frame, route.keys[at[0]].mask);
    for (; at[1] < route.action_count && route.actions[at[1]].frame == frame; ++at[1])
      result |= kestrin_route_writer_action(&writer, &route.actions[at[1]]);
    for (; at[2] < route.cheat_count && route.cheats[at[2]].frame == frame; ++at[2])
      result |= kestrin_route_writer_cheat(&writer, frame, route.cheats[at[2]].name, route.cheats[at[2]].on);
    for (; at[3] < route.setting_count && route.settings[at[3]].frame == frame; ++at[3])
      result |= kestrin_route_writer_set(&writer, frame, route.settings[at[3]].setting, route.settings[at[3]].value);
  }
  // The close runs even after a refused line, and its own failure also makes the copy fail.
  result |= kestrin_route_writer_close(&writer);
  return result ? -1 : 0;
}

std::string route_lists_text(const kestrin_route &route, bool collapse_masks) {
  std::string out;
  char line[128];
  for (size_t i = 0; i < route.key_count; ++i) {
    // Comparing with the entry just before is enough, since a skipped entry has the same mask as
    // the last one printed: masks 1, 1, 2, 2, 1 print entries 0, 2 and 4.
    if (collapse_masks && i > 0 && route.keys[i].mask == route.keys[i - 1].mask) continue;
    std::snprintf(line, sizeof line, "key %u %u\n", route.keys[i].frame, route.keys[i].mask);
    out += line;
  }
  for (size_t i = 0; i < route.action_count; ++i) {
    const kestrin_route_action &a = route.actions[i];
    std::snprintf(line, sizeof line, "action %u %u %u %u %u %u %u %u %u %u %u\n", a.frame, a.kind, a.has_slots,
                  a.slot_1, a.item_1, a.slot_2, a.item_2, a.variant, a.variant_value, a.button, a.value);
    out += line;
  }
  for (size_t i = 0; i < route.cheat_count; ++i) {
    std::snprintf(line, sizeof line, "cheat %u %s %u\n", route.cheats[i].frame, route.cheats[i].name,
                  route.cheats[i].on);
    out += line;
  }
  for (size_t i = 0; i < route.setting_count; ++i) {
    const kestrin_route_setting &s = route.settings[i];
    std::snprintf(line, sizeof line, "setting %u %u %u\n", s.frame, s.setting, s.value);
    out += line;
  }
  return out;
}

}  // namespace kestrin::test
