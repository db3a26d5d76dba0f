// The game's warp tables in one ROM bank (bank 4 in both games) as an editable model: read out of a ROM image,
// grown by new destinations, source entries and doors, written back into the same bank, and checked against the
// game's own warp lookup.
//
// Contract in short:
// - The tables point to each other with 16-bit little-endian addresses in the window 0x4000-0x7FFF; their
//   locations come from the data tables (warp sources, warp destinations, end of the warp data). The bank's bytes
//   from the end of the warp data up to 0x8000 are free for the commit.
// - Destinations: 8 addresses (one per group 0-7), group g running up to group g + 1's address (group 7 up to the
//   source table); 3 bytes each (room, position, parameter), 1 to 255 a group.
// - Source and position lists: 4-byte entries. Byte 0: bit 7 the list's last entry (still a warp), bit 6 a pointer
//   entry, bits 0-3 edge bits; 0xFF carries no warp. Byte 1 the room (a position in a position list). A plain
//   entry: byte 2 the destination index, byte 3 the group in bits 4-6 (bits 0-3 passed on); a pointer entry:
//   bytes 2-3 the address of a position list. A list's last entry is searched for within 2048 bytes.
// - The model holds the bank as pieces (runs of bytes holding lists), so an insertion moves only one piece; the
//   edits change the pieces only, the commit writes the image. A piece that begins with bytes no list claims is
//   fixed: it keeps its address and refuses insertions.
// - Editing operations answer -1 without a message; open and commit answer the sentences below. A failed open
//   leaves no model; a failed commit writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_data_tables;

inline constexpr uint32_t kestrin_mod_warps_max_pieces = 160;
inline constexpr uint32_t kestrin_mod_warps_max_regions = 192;
inline constexpr uint32_t kestrin_mod_warps_max_references = 192;
inline constexpr uint32_t kestrin_mod_warps_search_bound = 2048;  // bytes searched for a list's last entry
inline constexpr uint32_t kestrin_mod_warps_walk_steps = 1023;    // entries a lookup walks at most
inline constexpr uint32_t kestrin_mod_warps_groups = 8;
inline constexpr uint32_t kestrin_mod_warps_window_end = 0x8000;  // the bank is read at window addresses 0x4000-0x7FFF
// Values of a lookup table: per group, room: 256 tile positions (by position byte), then 4 edges (edge bit 0-3).
inline constexpr uint32_t kestrin_mod_warps_room_values = 260;
inline constexpr size_t kestrin_mod_warps_lookup_count = 8u * 256u * 260u;

// Lookup values: none, a destination index its group lacks, a broken chain (an address outside the window, more
// than 1023 entries walked, a walk past the bank's end); else 2^40 + (entry byte 3 << 24) + (destination room << 16)
// + (destination position << 8) + destination parameter.
inline constexpr uint64_t kestrin_mod_warps_no_warp = 0;
inline constexpr uint64_t kestrin_mod_warps_missing = 1;
inline constexpr uint64_t kestrin_mod_warps_broken = 2;
inline constexpr uint64_t kestrin_mod_warps_found = uint64_t{1} << 40;

enum : uint8_t {
  kestrin_mod_warps_destinations = 0,  // region kinds: a group's destination list,
  kestrin_mod_warps_sources = 1,       // a group's source list,
  kestrin_mod_warps_positions = 2,     // a position list
};

// A run of the bank's bytes. capacity = length + 64 when taken from the bank.
struct kestrin_mod_warps_piece {
  uint8_t *bytes;
  uint32_t length;
  uint32_t capacity;
  uint32_t address;  // as read from the bank; 0 for a piece made later
  uint32_t placed;   // given by the last commit
  uint8_t fixed;
};

// A list inside a piece: kind, the group (or the position list's number), its piece and offset there.
struct kestrin_mod_warps_region {
  uint8_t kind;
  uint32_t index;
  uint32_t piece;
  uint32_t offset;
};

// A pointer entry inside a source list (its piece and offset) and the number of the position list it names; the
// commit rewrites its bytes 2-3.
struct kestrin_mod_warps_reference {
  uint32_t piece;
  uint32_t offset;
  uint32_t list;
};

struct kestrin_mod_warps {
  uint8_t *image;
  size_t image_size;
  const kestrin_data_tables *tables;
  uint32_t bank;
  uint32_t sources;       // address of the warp source table
  uint32_t destinations;  // address of the warp destination table
  uint32_t end;           // end of the warp data
  int ff_rule;            // set: an entry whose first byte is 0xFF means no warp in lookups (Oracle of Ages)
  kestrin_mod_warps_piece pieces[kestrin_mod_warps_max_pieces];
  uint32_t piece_count;
  kestrin_mod_warps_region regions[kestrin_mod_warps_max_regions];
  uint32_t region_count;
  kestrin_mod_warps_reference references[kestrin_mod_warps_max_references];
  uint32_t reference_count;
  uint32_t list_count;  // position lists
  uint32_t destination_count[kestrin_mod_warps_groups];
  uint8_t used[kestrin_mod_warps_groups][256];  // a destination some plain entry names
  uint32_t free_bytes;                          // left free by the last commit
  // The bank as opened, by window address (bytes 0x4000-0x7FFF), and the destination counts then: the lookups
  // the commit is checked against.
  uint8_t opened[kestrin_mod_warps_window_end];
  uint32_t opened_count[kestrin_mod_warps_groups];
};

// A house for the check: the town room (group 0), the door's position byte, the interior room, 0, and nonzero
// when mod_warps_door added a plain entry for the whole town room.
struct kestrin_mod_warps_house {
  uint8_t town_room;
  uint8_t door_position;
  uint8_t interior_room;
  uint8_t zero;
  uint32_t whole_room;
};
static_assert(sizeof(kestrin_mod_warps_house) == 8);

// Reads the image's warp tables into a new model that edits this image (kept, not copied; the image must outlive
// the model). 0, or -1 with one of: "the warp tables are not in one bank", "the warp destinations of group %u have
// no size", "the warp sources of group %u have no end", "a warp's list of positions has no end", "a warp's list of
// positions points further, at %04x", "bank %02x's warp data overlaps at %04x", "bank %02x's warp data has more
// than 160 pieces", "too many warps' lists of positions", "out of memory"; *out stays null.
int mod_warps_open(kestrin_mod_warps **out, uint8_t *image, size_t image_size, const kestrin_data_tables *tables,
                   int ff_rule, char *msg, size_t msg_size);

// Frees the pieces and the model; null is ignored.
void mod_warps_close(kestrin_mod_warps *warps);

// 1 when a used destination of the group (0-7) leads to the room, else 0.
int mod_warps_is_destination(const kestrin_mod_warps *warps, uint32_t group, uint32_t room);

// 1 when the group's source list has an entry (plain or pointer, first byte not 0xFF) for the room, else 0.
int mod_warps_has_sources(const kestrin_mod_warps *warps, uint32_t group, uint32_t room);

// Puts the destination (room, position, parameter) into the group's list: over the first index no warp uses, else
// appended (refused at 255 or in a fixed piece). 0 with its index, or -1.
int mod_warps_destination(kestrin_mod_warps *warps, uint32_t group, const uint8_t destination[3], uint32_t *index);

// Inserts the 4-byte entry into the group's source list just before its last entry. 0, or -1.
int mod_warps_append(kestrin_mod_warps *warps, uint32_t group, const uint8_t entry[4]);

// Gives the group 0 room a warp from one position: entry 0x00, position, destination index, destination byte 3.
// The room's entry is the first before the list's last entry (which answers every room) that is a pointer entry or
// a whole-room entry for it. None: a whole-room entry for the door is appended and the answer is 1. Else the entry
// becomes a pointer to a new position list, the door followed by the pointer's whole list or by the whole-room
// warp as a last entry (position 0x00), and the answer is 0; a whole-room entry's edge entries that follow it (up
// to a later pointer entry of the room, where edge walks left the list) move in front of it, in their order.
// -1 on failure, the model as it was.
int mod_warps_door(kestrin_mod_warps *warps, uint32_t room, const uint8_t entry[4]);

// Places every piece that is not fixed into the bank's free holes (first fit, in piece order), writes the pieces
// and rewrites the table addresses and the pointer entries. 0, or -1 with "bank %02x is full: the warps of the
// houses need %u bytes more" or "a warp points to a list of positions that is gone" and the image untouched. May
// run again after further edits.
int mod_warps_commit(kestrin_mod_warps *warps, char *msg, size_t msg_size);

// Bank bytes left free by the last commit.
uint32_t mod_warps_free_bytes(const kestrin_mod_warps *warps);

// A new lookup table of kestrin_mod_warps_lookup_count values read from the image as it is now (destination counts
// as opened plus those added since); index (group * 256 + room) * 260 + position, or + 256 + edge. Freed with
// mod_warps_lookups_free; null when memory runs out.
uint64_t *mod_warps_lookups(const kestrin_mod_warps *warps);
void mod_warps_lookups_free(uint64_t *lookups);

// 0 when the lookups after differ from those before only where the houses allow: in group 0 the town room's door
// position (every tile of the room when whole_room) leads into the interior, and in the interior group the
// interior room's edges in exit_edges lead back to the door. Else -1 with "the composed warps of %u/%02x differ
// from the game's at the tile|the edge %02x (%010llx, expected %010llx)" for the first difference.
int mod_warps_check(const uint64_t *before, const uint64_t *after, const kestrin_mod_warps_house *houses,
                    uint32_t house_count, uint32_t interior_group, uint32_t exit_edges, char *msg, size_t msg_size);

// mod_warps_check with the lookups of the bank as opened before and those of the image now after, made a group at
// a time and only up to the first difference (two groups' values in brief: a room's tiles are written out only
// when a position list gives them several values or a door changes them). The same answers, or -1 with "out of
// memory".
int mod_warps_check_opened(const kestrin_mod_warps *warps, const kestrin_mod_warps_house *houses, uint32_t house_count,
                           uint32_t interior_group, uint32_t exit_edges, char *msg, size_t msg_size);
