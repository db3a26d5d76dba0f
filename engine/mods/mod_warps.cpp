#include "engine/mods/mod_warps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/message.h"
#include "game/data_tables.h"
#include "game/tileset.h"

namespace {

constexpr uint32_t window_start = 0x4000;
constexpr uint32_t window_end = kestrin_mod_warps_window_end;
constexpr uint32_t table_bytes = 16;  // 8 group addresses
constexpr uint32_t entry_bytes = 4;
constexpr uint32_t piece_slack = 64;  // capacity beyond a piece's length when it is taken or grown
constexpr uint32_t no_region = UINT32_MAX;

uint32_t read16(const uint8_t *bytes) { return static_cast<uint32_t>(bytes[0] | bytes[1] << 8); }

void write16(uint8_t *bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

bool is_pointer(uint8_t flags) { return flags != 0xFF && (flags & 0x40); }
bool is_plain(uint8_t flags) { return flags != 0xFF && !(flags & 0x40); }

// The bank's bytes indexed by window address: window[a] for a in 0x4000..0x7FFF.
uint8_t *window_of(const kestrin_mod_warps *w) {
  return w->image + (w->bank == 0 ? 0 : uint64_t{w->bank} * 0x4000 - window_start);
}

// Bytes from `start` up to and including the first entry with bit 7 set, searched within `limit` bytes; 0 when
// there is none.
uint32_t list_length(const uint8_t *bytes, uint32_t start, uint32_t limit) {
  limit = std::min(limit, kestrin_mod_warps_search_bound);
  for (uint32_t x = 0; x + entry_bytes <= limit; x += entry_bytes) {
    if (bytes[start + x] & 0x80) {
      return x + entry_bytes;
    }
  }
  return 0;
}

// The length of the list at a window address of the bank, 0 when the address is outside the window or the list
// has no end.
uint32_t bank_list_length(const uint8_t *window, uint32_t address) {
  if (address < window_start || address >= window_end) {
    return 0;
  }
  return list_length(window, address, window_end - address);
}

// The list of a region inside its piece: its length, 0 when its last entry is not within the piece and the bound.
uint32_t piece_list_length(const kestrin_mod_warps *w, const kestrin_mod_warps_region &region) {
  const kestrin_mod_warps_piece &piece = w->pieces[region.piece];
  if (region.offset >= piece.length) {
    return 0;
  }
  return list_length(piece.bytes, region.offset, piece.length - region.offset);
}

uint32_t find_region(const kestrin_mod_warps *w, uint8_t kind, uint32_t index) {
  for (uint32_t i = 0; i < w->region_count; ++i) {
    if (w->regions[i].kind == kind && w->regions[i].index == index) {
      return i;
    }
  }
  return no_region;
}

// ---- Opening ----

// What the opening knows of each region beyond the model's record: where it lies in the bank.
struct extents {
  uint32_t start[kestrin_mod_warps_max_regions];
  uint32_t length[kestrin_mod_warps_max_regions];
};

uint32_t add_region(kestrin_mod_warps *w, extents &at, uint8_t kind, uint32_t index, uint32_t start, uint32_t length) {
  const uint32_t i = w->region_count++;
  w->regions[i] = {kind, index, 0, 0};
  at.start[i] = start;
  at.length[i] = length;
  return i;
}

// Marks the destinations named by the plain entries of a list in the bank.
void mark_used(kestrin_mod_warps *w, const uint8_t *window, uint32_t start, uint32_t length) {
  for (uint32_t x = start; x < start + length; x += entry_bytes) {
    if (is_plain(window[x])) {
      w->used[(window[x + 3] >> 4) & 7][window[x + 2]] = 1;
    }
  }
}

int open_locations(kestrin_mod_warps *w, char *msg, size_t msg_size) {
  kestrin_data_table_entry sources{}, destinations{}, end{};
  const bool present = kestrin_data_table_get(w->tables, kestrin_data_warp_sources, &sources) == 0 &&
                       kestrin_data_table_get(w->tables, kestrin_data_warp_destinations, &destinations) == 0 &&
                       kestrin_data_table_get(w->tables, kestrin_data_warp_end, &end) == 0;
  const auto table_in_window = [](uint32_t address) {
    return address >= window_start && address + table_bytes <= window_end;
  };
  const uint64_t bank_end = (w->bank = sources.bank) == 0 ? window_end : (uint64_t{sources.bank} + 1) * 0x4000;
  if (!present || destinations.bank != sources.bank || end.bank != sources.bank || bank_end > w->image_size ||
      !table_in_window(sources.address) || !table_in_window(destinations.address) || end.address < window_start ||
      end.address > window_end) {
    return kestrin_message_refuse(msg, msg_size, "the warp tables are not in one bank");
  }
  w->sources = sources.address;
  w->destinations = destinations.address;
  w->end = end.address;
  return 0;
}

int open_destinations(kestrin_mod_warps *w, extents &at, char *msg, size_t msg_size) {
  const uint8_t *window = window_of(w);
  for (uint32_t g = 0; g < kestrin_mod_warps_groups; ++g) {
    const uint32_t start = read16(window + w->destinations + 2 * g);
    const uint32_t next = g + 1 < kestrin_mod_warps_groups ? read16(window + w->destinations + 2 * g + 2) : w->sources;
    if (start < window_start || next <= start || (next - start) % 3 != 0 || next - start >= 768) {
      return kestrin_message_refuse(msg, msg_size, "the warp destinations of group %u have no size", g);
    }
    add_region(w, at, kestrin_mod_warps_destinations, g, start, next - start);
    w->destination_count[g] = (next - start) / 3;
  }
  return 0;
}

int open_sources(kestrin_mod_warps *w, extents &at, char *msg, size_t msg_size) {
  const uint8_t *window = window_of(w);
  for (uint32_t g = 0; g < kestrin_mod_warps_groups; ++g) {
    const uint32_t start = read16(window + w->sources + 2 * g);
    const uint32_t length = bank_list_length(window, start);
    if (length == 0) {
      return kestrin_message_refuse(msg, msg_size, "the warp sources of group %u have no end", g);
    }
    add_region(w, at, kestrin_mod_warps_sources, g, start, length);
  }
  return 0;
}

bool position_list_at(const kestrin_mod_warps *w, const extents &at, uint32_t start) {
  for (uint32_t i = 0; i < w->region_count; ++i) {
    if (w->regions[i].kind == kestrin_mod_warps_positions && at.start[i] == start) {
      return true;
    }
  }
  return false;
}

bool inside_source_list(const kestrin_mod_warps *w, const extents &at, uint32_t address) {
  for (uint32_t i = 0; i < w->region_count; ++i) {
    if (w->regions[i].kind == kestrin_mod_warps_sources && address >= at.start[i] &&
        address < at.start[i] + at.length[i]) {
      return true;
    }
  }
  return false;
}

int open_positions(kestrin_mod_warps *w, extents &at, char *msg, size_t msg_size) {
  const uint8_t *window = window_of(w);
  for (uint32_t g = 0; g < kestrin_mod_warps_groups; ++g) {
    const uint32_t list = kestrin_mod_warps_groups + g;  // the source regions follow the destinations
    for (uint32_t x = at.start[list]; x < at.start[list] + at.length[list]; x += entry_bytes) {
      if (is_plain(window[x])) {
        w->used[(window[x + 3] >> 4) & 7][window[x + 2]] = 1;
        continue;
      }
      if (!is_pointer(window[x])) {
        continue;
      }
      const uint32_t target = read16(window + x + 2);
      if (position_list_at(w, at, target)) {
        continue;
      }
      const uint32_t length = bank_list_length(window, target);
      if (length == 0 || w->region_count >= kestrin_mod_warps_max_regions) {
        return kestrin_message_refuse(msg, msg_size, "a warp's list of positions has no end");
      }
      add_region(w, at, kestrin_mod_warps_positions, w->list_count++, target, length);
      mark_used(w, window, target, length);
    }
  }
  for (uint32_t i = 0; i < w->region_count; ++i) {
    if (w->regions[i].kind != kestrin_mod_warps_positions) {
      continue;
    }
    for (uint32_t x = at.start[i]; x < at.start[i] + at.length[i]; x += entry_bytes) {
      if (is_pointer(window[x]) && !inside_source_list(w, at, x)) {
        return kestrin_message_refuse(msg, msg_size, "a warp's list of positions points further, at %04x", x);
      }
    }
  }
  return 0;
}

int add_piece(kestrin_mod_warps *w, const uint8_t *bytes, uint32_t length, uint32_t capacity, uint32_t address,
              uint8_t fixed) {
  uint8_t *copy = static_cast<uint8_t *>(std::malloc(std::max<uint32_t>(capacity, 1)));
  if (!copy) {
    return -1;
  }
  std::memcpy(copy, bytes, length);
  w->pieces[w->piece_count++] = {copy, length, capacity, address, address, fixed};
  return 0;
}

// Cuts the bank from the end of the destination table to the end of the warp data into pieces, each region in
// one of them (regions that overlap share a piece; regions that touch do not).
int open_pieces(kestrin_mod_warps *w, const extents &at, char *msg, size_t msg_size) {
  uint32_t order[kestrin_mod_warps_max_regions];
  for (uint32_t i = 0; i < w->region_count; ++i) {
    order[i] = i;
  }
  std::stable_sort(order, order + w->region_count, [&](uint32_t a, uint32_t b) { return at.start[a] < at.start[b]; });
  const uint8_t *window = window_of(w);
  uint32_t position = w->destinations + table_bytes;
  uint32_t next_region = 0;
  for (;;) {
    if (position == w->sources) {
      position += table_bytes;
    }
    const bool regions_left = next_region < w->region_count;
    const uint32_t next_start = regions_left ? at.start[order[next_region]] : w->end;
    if (next_start < position) {
      return kestrin_message_refuse(msg, msg_size, "bank %02x's warp data overlaps at %04x", w->bank, next_start);
    }
    if (!regions_left && position == w->end) {
      return 0;
    }
    if (w->piece_count == kestrin_mod_warps_max_pieces) {
      return kestrin_message_refuse(msg, msg_size, "bank %02x's warp data has more than %u pieces", w->bank,
                                    kestrin_mod_warps_max_pieces);
    }
    uint32_t end = w->end;
    uint32_t last = next_region;
    if (regions_left) {
      end = at.start[order[next_region]] + at.length[order[next_region]];
      for (last = next_region + 1; last < w->region_count && at.start[order[last]] < end; ++last) {
        end = std::max(end, at.start[order[last]] + at.length[order[last]]);
      }
    }
    if (position < w->sources + table_bytes && end > w->sources) {
      return kestrin_message_refuse(msg, msg_size, "bank %02x's warp data overlaps at %04x", w->bank, w->sources);
    }
    const uint32_t piece = w->piece_count;
    if (add_piece(w, window + position, end - position, end - position + piece_slack, position,
                  position < next_start || !regions_left) != 0) {
      return kestrin_message_refuse(msg, msg_size, "out of memory");
    }
    for (; next_region < last; ++next_region) {
      kestrin_mod_warps_region &region = w->regions[order[next_region]];
      region.piece = piece;
      region.offset = at.start[order[next_region]] - position;
    }
    position = end;
  }
}

int open_references(kestrin_mod_warps *w, const extents &at, char *msg, size_t msg_size) {
  for (uint32_t s = 0; s < w->region_count; ++s) {
    if (w->regions[s].kind != kestrin_mod_warps_sources) {
      continue;
    }
    const kestrin_mod_warps_piece &piece = w->pieces[w->regions[s].piece];
    const uint32_t first = w->regions[s].offset;
    for (uint32_t x = first; x < first + at.length[s]; x += entry_bytes) {
      if (!is_pointer(piece.bytes[x])) {
        continue;
      }
      const uint32_t target = read16(piece.bytes + x + 2);
      for (uint32_t p = 0; p < w->region_count; ++p) {
        if (w->regions[p].kind != kestrin_mod_warps_positions || at.start[p] != target) {
          continue;
        }
        if (w->reference_count == kestrin_mod_warps_max_references) {
          return kestrin_message_refuse(msg, msg_size, "too many warps' lists of positions");
        }
        w->references[w->reference_count++] = {w->regions[s].piece, x, w->regions[p].index};
      }
    }
  }
  return 0;
}

// ---- Editing ----

// Inserts bytes into a piece at an offset; the regions starting after it (or at it, but for `keep`, the region the
// bytes join) and the references at or after it move with the bytes. -1 for a fixed piece or without memory.
int insert(kestrin_mod_warps *w, uint32_t piece_index, uint32_t offset, const uint8_t *bytes, uint32_t length,
           uint32_t keep) {
  kestrin_mod_warps_piece &piece = w->pieces[piece_index];
  if (piece.fixed || offset > piece.length || piece.length + length > window_end - window_start) {
    return -1;
  }
  if (piece.length + length > piece.capacity) {
    const uint32_t capacity = piece.length + length + piece_slack;
    uint8_t *grown = static_cast<uint8_t *>(std::realloc(piece.bytes, capacity));
    if (!grown) {
      return -1;
    }
    piece.bytes = grown;
    piece.capacity = capacity;
  }
  std::memmove(piece.bytes + offset + length, piece.bytes + offset, piece.length - offset);
  std::memcpy(piece.bytes + offset, bytes, length);
  piece.length += length;
  for (uint32_t i = 0; i < w->region_count; ++i) {
    kestrin_mod_warps_region &region = w->regions[i];
    if (region.piece == piece_index && (region.offset > offset || (region.offset == offset && i != keep))) {
      region.offset += length;
    }
  }
  for (uint32_t i = 0; i < w->reference_count; ++i) {
    if (w->references[i].piece == piece_index && w->references[i].offset >= offset) {
      w->references[i].offset += length;
    }
  }
  return 0;
}

// The offset of the last entry of a group's source list in its piece; false when there is none.
bool source_last_entry(const kestrin_mod_warps *w, uint32_t group, uint32_t *region, uint32_t *last) {
  *region = find_region(w, kestrin_mod_warps_sources, group);
  if (*region == no_region) {
    return false;
  }
  const uint32_t length = piece_list_length(w, w->regions[*region]);
  *last = w->regions[*region].offset + length - entry_bytes;
  return length != 0;
}

// The first entry from `first` up to (not including) the last entry that gives the room its warp: first byte not
// 0xFF, the room in byte 1, a pointer or a plain entry without edge bits. `last` when there is none. The last
// entry is never taken: it answers every room whose walk reaches it, so it cannot become one room's door.
uint32_t find_room_entry(const uint8_t *bytes, uint32_t first, uint32_t last, uint32_t room) {
  for (uint32_t x = first; x < last; x += entry_bytes) {
    if (bytes[x] != 0xFF && bytes[x + 1] == room && ((bytes[x] & 0x40) || !(bytes[x] & 0x0F))) {
      return x;
    }
  }
  return last;
}

// Moves the room's plain edge entries that follow its whole-room entry at `found` (up to the last entry, or a
// later pointer entry for the room, where an edge walk leaves the list) to just before it, in their order; the
// references passed over move by 4. The whole-room entry's new offset.
uint32_t move_edges_before(kestrin_mod_warps *w, uint32_t piece_index, uint32_t found, uint32_t last, uint32_t room) {
  uint8_t *bytes = w->pieces[piece_index].bytes;
  for (uint32_t x = found + entry_bytes; x < last; x += entry_bytes) {
    if (bytes[x] == 0xFF || bytes[x + 1] != room) {
      continue;
    }
    if (bytes[x] & 0x40) {
      break;
    }
    if (!(bytes[x] & 0x0F)) {
      continue;
    }
    uint8_t moved[entry_bytes];
    std::memcpy(moved, bytes + x, entry_bytes);
    std::memmove(bytes + found + entry_bytes, bytes + found, x - found);
    std::memcpy(bytes + found, moved, entry_bytes);
    for (uint32_t i = 0; i < w->reference_count; ++i) {
      kestrin_mod_warps_reference &reference = w->references[i];
      if (reference.piece == piece_index && reference.offset >= found && reference.offset < x) {
        reference.offset += entry_bytes;
      }
    }
    found += entry_bytes;
  }
  return found;
}

// ---- Lookups ----

struct lookup_context {
  const kestrin_mod_warps *w;
  const uint8_t *window;
  const uint32_t *counts;  // destinations of each group
};

uint64_t found(const lookup_context &c, const uint8_t *entry) {
  const uint32_t group = (entry[3] >> 4) & 7;
  if (entry[2] >= c.counts[group]) {
    return kestrin_mod_warps_missing;
  }
  const uint32_t list = read16(c.window + c.w->destinations + 2 * group);
  const uint32_t at = list + 3u * entry[2];
  if (list < window_start || at + 3 > window_end) {
    return kestrin_mod_warps_broken;
  }
  const uint8_t *d = c.window + at;
  return kestrin_mod_warps_found | uint64_t{entry[3]} << 24 | uint64_t{d[0]} << 16 | uint64_t{d[1]} << 8 | d[2];
}

// The entry a walk examines next, or null (a broken chain) when the walk has taken its steps or the entry leaves
// the window.
const uint8_t *step(const lookup_context &c, uint32_t address, uint32_t *steps) {
  if (*steps >= kestrin_mod_warps_walk_steps || address < window_start || address + entry_bytes > window_end) {
    return nullptr;
  }
  ++*steps;
  return c.window + address;
}

// A tile walk seeking `seek` from `address`, into the lists of the pointer entries that match.
uint64_t walk_tiles(const lookup_context &c, uint32_t address, uint32_t seek, uint32_t steps) {
  for (;;) {
    const uint8_t *entry = step(c, address, &steps);
    if (!entry) {
      return kestrin_mod_warps_broken;
    }
    if (c.w->ff_rule && entry[0] == 0xFF) {
      return kestrin_mod_warps_no_warp;
    }
    if (entry[0] & 0x80) {
      return found(c, entry);
    }
    if ((entry[0] & 0x40) && entry[1] == seek) {
      address = read16(entry + 2);
    } else if (!(entry[0] & 0x0F) && entry[1] == seek) {
      return found(c, entry);
    } else {
      address += entry_bytes;
    }
  }
}

// An edge walk seeking the room from `address`, into the lists of the room's pointer entries.
uint64_t walk_edge(const lookup_context &c, uint32_t address, uint32_t room, uint32_t edge, uint32_t steps) {
  for (;;) {
    const uint8_t *entry = step(c, address, &steps);
    if (!entry) {
      return kestrin_mod_warps_broken;
    }
    if (entry[0] & 0x80) {
      return kestrin_mod_warps_no_warp;
    }
    if (entry[1] == room && (entry[0] & 0x40)) {
      address = read16(entry + 2);
    } else if (entry[1] == room && (entry[0] & (1u << edge))) {
      return found(c, entry);
    } else {
      address += entry_bytes;
    }
  }
}

// The tile walks seeking each of the 256 values of byte 1 from the same list read the same entries until the first
// that concerns their own value, or one that ends them all; so one pass over the list serves all 256. An entry that
// concerns value q (a pointer entry or a plain entry without edge bits, q in byte 1, the first such for q) is
// handed to `take` with the steps taken so far; the values it is not given get the value that ends the pass.
template <typename Take>
void tile_pass(const lookup_context &c, uint32_t address, uint32_t steps, Take take, uint64_t *rest, bool *given) {
  for (;; address += entry_bytes) {
    const uint8_t *entry = step(c, address, &steps);
    if (!entry) {
      *rest = kestrin_mod_warps_broken;
      return;
    }
    if (c.w->ff_rule && entry[0] == 0xFF) {
      *rest = kestrin_mod_warps_no_warp;
      return;
    }
    if (entry[0] & 0x80) {
      *rest = found(c, entry);
      return;
    }
    if (!given[entry[1]] && ((entry[0] & 0x40) || !(entry[0] & 0x0F))) {
      given[entry[1]] = true;
      take(entry, steps);
    }
  }
}

// The tile values of one room: its walk seeking the room went on, after `steps`, into the position list at
// `address`, where each tile's walk seeks its position.
void position_values(const lookup_context &c, uint32_t address, uint32_t steps, uint64_t *tiles) {
  bool given[256] = {};
  uint64_t rest = 0;
  tile_pass(
      c, address, steps,
      [&](const uint8_t *entry, uint32_t taken) {
        tiles[entry[1]] = (entry[0] & 0x40) ? walk_tiles(c, read16(entry + 2), entry[1], taken) : found(c, entry);
      },
      &rest, given);
  for (uint32_t p = 0; p < 256; ++p) {
    if (!given[p]) {
      tiles[p] = rest;
    }
  }
}

// The edge values of one group's rooms, in one pass as the tile values: the edge walks of every room and edge read
// the same entries until the first that concerns them (their room in byte 1, a pointer entry or their edge bit set)
// or a last entry, which ends them all with no warp.
void edge_pass(const lookup_context &c, uint32_t address, uint64_t (*edge_values)[4]) {
  uint8_t given[256] = {};  // edge bits
  uint64_t rest = kestrin_mod_warps_no_warp;
  for (uint32_t steps = 0;; address += entry_bytes) {
    const uint8_t *entry = step(c, address, &steps);
    if (!entry || (entry[0] & 0x80)) {
      rest = entry ? kestrin_mod_warps_no_warp : kestrin_mod_warps_broken;
      break;
    }
    const uint32_t room = entry[1];
    const uint8_t edges = static_cast<uint8_t>(((entry[0] & 0x40) ? 0x0F : entry[0] & 0x0F) & ~given[room]);
    for (uint32_t e = 0; e < 4; ++e) {
      if (edges & (1u << e)) {
        edge_values[room][e] = (entry[0] & 0x40) ? walk_edge(c, read16(entry + 2), room, e, steps) : found(c, entry);
      }
    }
    given[room] |= edges;
  }
  for (uint32_t r = 0; r < 256; ++r) {
    for (uint32_t e = 0; e < 4; ++e) {
      if (!(given[r] & (1u << e))) {
        edge_values[r][e] = rest;
      }
    }
  }
}

// One group's values in brief: per room its four edges and its tiles, either one value for all 256 (uniform) or
// the position list its tile walks went on into after `steps` entries (read when the room's tiles are asked for).
struct group_brief {
  uint64_t tile[256];
  uint32_t list[256];
  uint32_t steps[256];
  bool uniform[256];
  uint64_t edges[256][4];
};

void brief_group(const lookup_context &c, uint32_t group, group_brief *brief) {
  const uint32_t start = read16(c.window + c.w->sources + 2 * group);
  bool given[256] = {};
  uint64_t rest = 0;
  tile_pass(
      c, start, 0,
      [&](const uint8_t *entry, uint32_t taken) {
        const uint8_t room = entry[1];
        brief->uniform[room] = (entry[0] & 0x40) == 0;
        if (entry[0] & 0x40) {
          brief->list[room] = read16(entry + 2);
          brief->steps[room] = taken;
        } else {
          brief->tile[room] = found(c, entry);
        }
      },
      &rest, given);
  for (uint32_t r = 0; r < 256; ++r) {
    if (!given[r]) {
      brief->tile[r] = rest;
      brief->uniform[r] = true;
    }
  }
  edge_pass(c, start, brief->edges);
}

// Room r's 260 values from its group's brief.
void room_values(const lookup_context &c, const group_brief &brief, uint32_t r, uint64_t *values) {
  if (brief.uniform[r]) {
    std::fill(values, values + 256, brief.tile[r]);
  } else {
    position_values(c, brief.list[r], brief.steps[r], values);
  }
  std::copy(brief.edges[r], brief.edges[r] + 4, values + 256);
}

}  // namespace

int mod_warps_open(kestrin_mod_warps **out, uint8_t *image, size_t image_size, const kestrin_data_tables *tables,
                   int ff_rule, char *msg, size_t msg_size) {
  *out = nullptr;
  auto *w = static_cast<kestrin_mod_warps *>(std::calloc(1, sizeof(kestrin_mod_warps)));
  auto *at = static_cast<extents *>(std::calloc(1, sizeof(extents)));
  if (!w || !at) {
    std::free(w);
    std::free(at);
    return kestrin_message_refuse(msg, msg_size, "out of memory");
  }
  w->image = image;
  w->image_size = image ? image_size : 0;
  w->tables = tables;
  w->ff_rule = ff_rule;
  const int result = open_locations(w, msg, msg_size) != 0 || open_destinations(w, *at, msg, msg_size) != 0 ||
                             open_sources(w, *at, msg, msg_size) != 0 || open_positions(w, *at, msg, msg_size) != 0 ||
                             open_pieces(w, *at, msg, msg_size) != 0 || open_references(w, *at, msg, msg_size) != 0
                         ? -1
                         : 0;
  std::free(at);
  if (result != 0) {
    mod_warps_close(w);
    return -1;
  }
  std::memcpy(w->opened + window_start, window_of(w) + window_start, window_end - window_start);
  std::memcpy(w->opened_count, w->destination_count, sizeof w->opened_count);
  *out = w;
  return 0;
}

void mod_warps_close(kestrin_mod_warps *warps) {
  if (!warps) {
    return;
  }
  for (uint32_t i = 0; i < warps->piece_count; ++i) {
    std::free(warps->pieces[i].bytes);
  }
  std::free(warps);
}

int mod_warps_is_destination(const kestrin_mod_warps *warps, uint32_t group, uint32_t room) {
  const uint32_t r =
      group < kestrin_mod_warps_groups ? find_region(warps, kestrin_mod_warps_destinations, group) : no_region;
  if (r == no_region) {
    return 0;
  }
  const kestrin_mod_warps_piece &piece = warps->pieces[warps->regions[r].piece];
  for (uint32_t i = 0; i < warps->destination_count[group]; ++i) {
    if (warps->used[group][i] && piece.bytes[warps->regions[r].offset + 3 * i] == room) {
      return 1;
    }
  }
  return 0;
}

int mod_warps_has_sources(const kestrin_mod_warps *warps, uint32_t group, uint32_t room) {
  uint32_t r = 0;
  uint32_t last = 0;
  if (group >= kestrin_mod_warps_groups || !source_last_entry(warps, group, &r, &last)) {
    return 0;
  }
  const uint8_t *bytes = warps->pieces[warps->regions[r].piece].bytes;
  for (uint32_t x = warps->regions[r].offset; x <= last; x += entry_bytes) {
    if (bytes[x] != 0xFF && bytes[x + 1] == room) {
      return 1;
    }
  }
  return 0;
}

int mod_warps_destination(kestrin_mod_warps *warps, uint32_t group, const uint8_t destination[3], uint32_t *index) {
  const uint32_t r =
      group < kestrin_mod_warps_groups ? find_region(warps, kestrin_mod_warps_destinations, group) : no_region;
  if (r == no_region) {
    return -1;
  }
  const kestrin_mod_warps_region &region = warps->regions[r];
  const uint32_t count = warps->destination_count[group];
  for (uint32_t i = 0; i < count; ++i) {
    if (!warps->used[group][i]) {
      std::memcpy(warps->pieces[region.piece].bytes + region.offset + 3 * i, destination, 3);
      warps->used[group][i] = 1;
      *index = i;
      return 0;
    }
  }
  if (count >= 255 || insert(warps, region.piece, region.offset + 3 * count, destination, 3, r) != 0) {
    return -1;
  }
  warps->used[group][count] = 1;
  warps->destination_count[group] = count + 1;
  *index = count;
  return 0;
}

int mod_warps_append(kestrin_mod_warps *warps, uint32_t group, const uint8_t entry[4]) {
  uint32_t r = 0;
  uint32_t last = 0;
  if (group >= kestrin_mod_warps_groups || !source_last_entry(warps, group, &r, &last)) {
    return -1;
  }
  return insert(warps, warps->regions[r].piece, last, entry, entry_bytes, r);
}

int mod_warps_door(kestrin_mod_warps *warps, uint32_t room, const uint8_t entry[4]) {
  uint32_t r = 0;
  uint32_t last = 0;
  if (!source_last_entry(warps, 0, &r, &last)) {
    return -1;
  }
  const uint32_t piece_index = warps->regions[r].piece;
  const uint32_t found = find_room_entry(warps->pieces[piece_index].bytes, warps->regions[r].offset, last, room);
  if (found == last) {
    const uint8_t whole[4] = {0x00, static_cast<uint8_t>(room), entry[2], entry[3]};
    return mod_warps_append(warps, 0, whole) == 0 ? 1 : -1;
  }
  uint8_t *bytes = warps->pieces[piece_index].bytes;
  const bool pointer = bytes[found] & 0x40;
  uint32_t reference = no_region;
  for (uint32_t i = 0; i < warps->reference_count && reference == no_region; ++i) {
    if (warps->references[i].piece == piece_index && warps->references[i].offset == found) {
      reference = i;
    }
  }
  // The old warp follows the door: the pointer entry's whole list, or the whole-room entry as a last entry.
  const uint8_t *tail = nullptr;
  uint32_t tail_length = entry_bytes;
  const uint8_t whole_room_warp[4] = {0x80, 0x00, bytes[found + 2], bytes[found + 3]};
  if (pointer) {
    const uint32_t list = reference == no_region
                              ? no_region
                              : find_region(warps, kestrin_mod_warps_positions, warps->references[reference].list);
    tail_length = list == no_region ? 0 : piece_list_length(warps, warps->regions[list]);
    if (tail_length == 0) {
      return -1;
    }
    tail = warps->pieces[warps->regions[list].piece].bytes + warps->regions[list].offset;
  } else {
    tail = whole_room_warp;
  }
  if (warps->piece_count == kestrin_mod_warps_max_pieces || warps->region_count == kestrin_mod_warps_max_regions ||
      (reference == no_region && warps->reference_count == kestrin_mod_warps_max_references)) {
    return -1;
  }
  const uint32_t length = entry_bytes + tail_length;
  auto *list = static_cast<uint8_t *>(std::malloc(length));
  if (!list) {
    return -1;
  }
  std::memcpy(list, entry, entry_bytes);
  std::memcpy(list + entry_bytes, tail, tail_length);
  const uint32_t number = warps->list_count++;
  const uint32_t new_piece = warps->piece_count++;
  warps->pieces[new_piece] = {list, length, length, 0, 0, 0};
  warps->regions[warps->region_count++] = {kestrin_mod_warps_positions, number, new_piece, 0};
  uint32_t door = found;
  if (!pointer) {
    door = move_edges_before(warps, piece_index, found, last, room);
  }
  bytes[door] = static_cast<uint8_t>((bytes[door] & 0x80) | 0x40);
  bool referenced = false;
  for (uint32_t i = 0; i < warps->reference_count; ++i) {
    if (warps->references[i].piece == piece_index && warps->references[i].offset == door) {
      warps->references[i].list = number;
      referenced = true;
    }
  }
  if (!referenced) {
    warps->references[warps->reference_count++] = {piece_index, door, number};
  }
  return 0;
}

int mod_warps_commit(kestrin_mod_warps *warps, char *msg, size_t msg_size) {
  struct hole {
    uint32_t start;
    uint32_t end;
  };
  // At most one hole more than the fixed pieces in each of the two stretches.
  hole holes[kestrin_mod_warps_max_pieces + 2];
  uint32_t hole_count = 0;
  uint32_t fixed[kestrin_mod_warps_max_pieces];
  uint32_t fixed_count = 0;
  for (uint32_t i = 0; i < warps->piece_count; ++i) {
    if (warps->pieces[i].fixed) {
      fixed[fixed_count++] = i;
    }
  }
  std::sort(fixed, fixed + fixed_count,
            [&](uint32_t a, uint32_t b) { return warps->pieces[a].address < warps->pieces[b].address; });
  const hole stretches[2] = {{warps->destinations + table_bytes, warps->sources},
                             {warps->sources + table_bytes, window_end}};
  for (const hole &stretch : stretches) {
    uint32_t from = stretch.start;
    for (uint32_t f = 0; f < fixed_count; ++f) {
      const kestrin_mod_warps_piece &piece = warps->pieces[fixed[f]];
      if (piece.address >= stretch.start && piece.address < stretch.end) {
        holes[hole_count++] = {from, std::max(from, piece.address)};
        from = std::max(from, piece.address + piece.length);
      }
    }
    holes[hole_count++] = {from, std::max(from, stretch.end)};
  }
  uint32_t placed[kestrin_mod_warps_max_pieces];
  uint32_t missing = 0;
  for (uint32_t i = 0; i < warps->piece_count; ++i) {
    const kestrin_mod_warps_piece &piece = warps->pieces[i];
    placed[i] = piece.address;
    if (piece.fixed) {
      continue;
    }
    hole *fit = std::find_if(holes, holes + hole_count, [&](const hole &h) { return h.end - h.start >= piece.length; });
    if (fit == holes + hole_count) {
      missing += piece.length;
      continue;
    }
    placed[i] = fit->start;
    fit->start += piece.length;
  }
  if (missing != 0) {
    return kestrin_message_refuse(msg, msg_size, "bank %02x is full: the warps of the houses need %u bytes more",
                                  warps->bank, missing);
  }
  uint32_t targets[kestrin_mod_warps_max_references];
  for (uint32_t i = 0; i < warps->reference_count; ++i) {
    const uint32_t list = find_region(warps, kestrin_mod_warps_positions, warps->references[i].list);
    if (list == no_region) {
      return kestrin_message_refuse(msg, msg_size, "a warp points to a list of positions that is gone");
    }
    targets[i] = placed[warps->regions[list].piece] + warps->regions[list].offset;
  }
  uint8_t *window = window_of(warps);
  for (uint32_t i = 0; i < warps->piece_count; ++i) {
    warps->pieces[i].placed = placed[i];
    std::memcpy(window + placed[i], warps->pieces[i].bytes, warps->pieces[i].length);
  }
  for (uint32_t i = 0; i < warps->region_count; ++i) {
    const kestrin_mod_warps_region &region = warps->regions[i];
    const uint32_t table = region.kind == kestrin_mod_warps_destinations ? warps->destinations
                           : region.kind == kestrin_mod_warps_sources    ? warps->sources
                                                                         : 0;
    if (table != 0) {
      write16(window + table + 2 * region.index, placed[region.piece] + region.offset);
    }
  }
  for (uint32_t i = 0; i < warps->reference_count; ++i) {
    const kestrin_mod_warps_reference &reference = warps->references[i];
    write16(window + placed[reference.piece] + reference.offset + 2, targets[i]);
  }
  warps->free_bytes = 0;
  for (uint32_t i = 0; i < hole_count; ++i) {
    warps->free_bytes += holes[i].end - holes[i].start;
  }
  return 0;
}

uint32_t mod_warps_free_bytes(const kestrin_mod_warps *warps) { return warps->free_bytes; }

uint64_t *mod_warps_lookups(const kestrin_mod_warps *warps) {
  auto *values = static_cast<uint64_t *>(std::malloc(kestrin_mod_warps_lookup_count * sizeof(uint64_t)));
  auto *brief = static_cast<group_brief *>(std::malloc(sizeof(group_brief)));
  if (!values || !brief) {
    std::free(values);
    std::free(brief);
    return nullptr;
  }
  const lookup_context c{warps, window_of(warps), warps->destination_count};
  for (uint32_t g = 0; g < kestrin_mod_warps_groups; ++g) {
    brief_group(c, g, brief);
    for (uint32_t r = 0; r < 256; ++r)
      room_values(c, *brief, r, values + (size_t{g} * 256 + r) * kestrin_mod_warps_room_values);
  }
  std::free(brief);
  return values;
}

void mod_warps_lookups_free(uint64_t *lookups) { std::free(lookups); }

namespace {

// One group's values for the check: a whole lookup table's (rooms) or a brief of them with its context.
struct group_view {
  const uint64_t *rooms;
  const lookup_context *c;
  const group_brief *brief;
};

bool uniform_room(const group_view &view, uint32_t r) { return view.brief != nullptr && view.brief->uniform[r]; }

// A room's 260 values from a view.
void room_values(const group_view &view, uint32_t r, uint64_t *out) {
  if (view.brief != nullptr) {
    room_values(*view.c, *view.brief, r, out);
  } else {
    const uint64_t *values = view.rooms + size_t{r} * kestrin_mod_warps_room_values;
    std::copy(values, values + kestrin_mod_warps_room_values, out);
  }
}

// Whether a house's door is in room r of group g: its tiles are then not the game's.
bool door_in(const kestrin_mod_warps_house *houses, uint32_t house_count, uint32_t g, uint32_t r) {
  for (uint32_t h = 0; h < house_count; ++h)
    if (g == 0 && r == houses[h].town_room) return true;
  return false;
}

// The values room r of group g must have after the houses: before's (expected, 260 values), with each house's door
// leading into its interior and its interior's exit edges back to the door. With tiles unset only the edges are
// changed (the room has no door).
void expect_houses(uint64_t *expected, bool tiles, uint32_t g, uint32_t r, const kestrin_mod_warps_house *houses,
                   uint32_t house_count, uint32_t interior_group, uint32_t exit_edges) {
  for (uint32_t h = 0; h < house_count; ++h) {
    const kestrin_mod_warps_house &house = houses[h];
    if (tiles && g == 0 && r == house.town_room) {
      const uint64_t door = kestrin_mod_warps_found | uint64_t{(interior_group * 16 + 4) & 0xFF} << 24 |
                            uint64_t{house.interior_room} << 16 | 0xFF93;
      for (uint32_t p = 0; p < 256; ++p) {
        if (house.whole_room || p == house.door_position) {
          expected[p] = door;
        }
      }
    }
    if (g == interior_group && r == house.interior_room) {
      const uint64_t exit = kestrin_mod_warps_found | uint64_t{3} << 24 | uint64_t{house.town_room} << 16 |
                            uint64_t{house.door_position} << 8 | 1;
      for (uint32_t e = 0; e < 4; ++e) {
        if (exit_edges & (1u << e)) {
          expected[256 + e] = exit;
        }
      }
    }
  }
}

// The check's refusal at value k (a tile, then the edges) of room r of group g.
int refuse_difference(char *msg, size_t msg_size, uint32_t g, uint32_t r, uint32_t k, uint64_t value,
                      uint64_t expected) {
  return kestrin_message_refuse(msg, msg_size,
                                "the composed warps of %u/%02x differ from the game's at %s %02x (%010llx, expected "
                                "%010llx)",
                                g, r, k < 256 ? "the tile" : "the edge", k < 256 ? k : k - 256,
                                static_cast<unsigned long long>(value), static_cast<unsigned long long>(expected));
}

// The check of one group's rooms. A room whose tiles hold one value before and after, without a door, compares
// that value and its edges; the others compare all 260 values.
int check_group(const group_view &before, const group_view &after, uint32_t g, const kestrin_mod_warps_house *houses,
                uint32_t house_count, uint32_t interior_group, uint32_t exit_edges, char *msg, size_t msg_size) {
  uint64_t expected[kestrin_mod_warps_room_values];
  uint64_t got[kestrin_mod_warps_room_values];
  for (uint32_t r = 0; r < 256; ++r) {
    if (uniform_room(before, r) && uniform_room(after, r) && !door_in(houses, house_count, g, r)) {
      const uint64_t tile = before.brief->tile[r], now = after.brief->tile[r];
      if (now != tile) return refuse_difference(msg, msg_size, g, r, 0, now, tile);
      std::copy(before.brief->edges[r], before.brief->edges[r] + 4, expected + 256);
      expect_houses(expected, false, g, r, houses, house_count, interior_group, exit_edges);
      for (uint32_t e = 0; e < 4; ++e) {
        if (after.brief->edges[r][e] != expected[256 + e])
          return refuse_difference(msg, msg_size, g, r, 256 + e, after.brief->edges[r][e], expected[256 + e]);
      }
      continue;
    }
    room_values(before, r, expected);
    expect_houses(expected, true, g, r, houses, house_count, interior_group, exit_edges);
    room_values(after, r, got);
    if (std::memcmp(got, expected, sizeof expected) == 0) {
      continue;
    }
    for (uint32_t k = 0; k < kestrin_mod_warps_room_values; ++k) {
      if (got[k] != expected[k]) {
        return refuse_difference(msg, msg_size, g, r, k, got[k], expected[k]);
      }
    }
  }
  return 0;
}

}  // namespace

int mod_warps_check(const uint64_t *before, const uint64_t *after, const kestrin_mod_warps_house *houses,
                    uint32_t house_count, uint32_t interior_group, uint32_t exit_edges, char *msg, size_t msg_size) {
  const size_t group_count = size_t{256} * kestrin_mod_warps_room_values;
  for (uint32_t g = 0; g < kestrin_mod_warps_groups; ++g) {
    if (check_group({before + g * group_count, nullptr, nullptr}, {after + g * group_count, nullptr, nullptr}, g,
                    houses, house_count, interior_group, exit_edges, msg, msg_size) != 0) {
      return -1;
    }
  }
  return 0;
}

int mod_warps_check_opened(const kestrin_mod_warps *warps, const kestrin_mod_warps_house *houses, uint32_t house_count,
                           uint32_t interior_group, uint32_t exit_edges, char *msg, size_t msg_size) {
  auto *briefs = static_cast<group_brief *>(std::malloc(2 * sizeof(group_brief)));
  if (!briefs) {
    return kestrin_message_refuse(msg, msg_size, "out of memory");
  }
  const lookup_context before{warps, warps->opened, warps->opened_count};
  const lookup_context after{warps, window_of(warps), warps->destination_count};
  int result = 0;
  for (uint32_t g = 0; g < kestrin_mod_warps_groups && result == 0; ++g) {
    brief_group(before, g, &briefs[0]);
    brief_group(after, g, &briefs[1]);
    result = check_group({nullptr, &before, &briefs[0]}, {nullptr, &after, &briefs[1]}, g, houses, house_count,
                         interior_group, exit_edges, msg, msg_size);
  }
  std::free(briefs);
  return result;
}
