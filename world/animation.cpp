/*
 * Replays tile animations from ROM data: each of up to four streams walks a script of images and
 * delays, and an image is a run of tiles copied into a buffer of two 6144-byte VRAM banks. Script
 * steps and image entries are looked up through a rom_view, which checks them against the ROM's
 * length. Stepping puts due images in a ring and copies at most one from it per frame. Match pairs
 * one record's streams with another's, and follow then keeps the pairs in phase. A scroll is
 * begun, then stepped, and can be planned again midway; it copies images directly, past the ring.
 */
#include "world/animation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "guest/guest.h"
#include "guest/profile.h"

namespace {

// Must stay a power of two, because indices wrap with & (ring - 1). Equal head and tail mean
// empty, so the ring holds at most 31 images.
constexpr uint32_t ring = 32;
constexpr uint32_t tile_bytes = 16;
constexpr uint32_t bank_bytes = 6144;
constexpr uint32_t max_planned = 65535;  // whole frames of a plan: progress is 16.16 in 32 bits

// The ROM and where the scripts and the image table lie in it.
struct rom_view {
  const uint8_t *rom = nullptr;
  size_t length = 0;
  uint8_t script_bank = 0;
  // Without the image table the scripts can still be walked, but no image entry is usable.
  bool images = false;
  uint8_t image_bank = 0;
  uint16_t image_address = 0;

  // The ROM position of a bank and address when `count` bytes from it lie inside the ROM, else -1.
  int64_t position(uint32_t bank, uint16_t address, size_t count) const {
    // Bank 0 is addressed from 0, any other bank through the window at 0x4000: bank 5, address
    // 0x4010 gives 5 * 0x4000 + 0x10 = 0x14010.
    const int64_t at = bank == 0 ? address : int64_t{bank} * 0x4000 + (int64_t{address} - 0x4000);
    if (rom == nullptr || at < 0 || static_cast<uint64_t>(at) + count > length) return -1;
    return at;
  }
};

rom_view view_of(const kestrin_guest_table_set *t, const uint8_t *rom, size_t length) {
  rom_view v;
  v.rom = rom;
  v.length = length;
  if (t == nullptr) {
    v.rom = nullptr;
    return v;
  }
  // A null rom makes position() answer -1 for everything, so absent tables or scripts show up as
  // ordinary failed reads and the callers need no test of their own.
  if (!kestrin_guest_present(t->animation_scripts)) v.rom = nullptr;
  v.script_bank = kestrin_guest_bank_of(t->animation_scripts);
  v.images = kestrin_guest_present(t->animation_images);
  v.image_bank = kestrin_guest_bank_of(t->animation_images);
  v.image_address = kestrin_guest_address_of(t->animation_images);
  return v;
}

// Works on a copy with both ring indices in 0..31: they can then index the queue, and a walk from
// head to tail is sure to end.
kestrin_animation normalised(const kestrin_animation &r) {
  kestrin_animation n = r;
  n.head &= ring - 1;
  n.tail &= ring - 1;
  return n;
}

// A delay of 0 lasts 256 frames because count_down wraps the 8-bit counter from 0 to 255 before it
// comes down to 1.
uint32_t frames_of(uint8_t delay) { return delay == 0 ? 256 : delay; }

struct script_step {
  uint8_t image = 0, delay = 0;
  uint16_t next = 0;
};

// Reads the script step at p; false when it leaves the ROM.
bool read_step(const rom_view &v, uint16_t p, script_step &out) {
  // The three bytes are image, delay and, after a delay of 0xFF, a jump offset. All three must lie
  // inside the ROM even when the step does not jump.
  const int64_t at = v.position(v.script_bank, p, 3);
  if (at < 0) return false;
  out.image = v.rom[at];
  out.delay = v.rom[at + 1];
  out.next = static_cast<uint16_t>(p + 2);
  if (out.delay == 0xFF) {
    // The offset byte counts back from p + 2 as a negative number. With p = 0x5003 and offset
    // 0xFB, t = 0x5003 + 251 - 254 = 0x5000. That target is a delay byte, which becomes this
    // step's delay, and the script goes on with the image after it at 0x5001.
    const auto t = static_cast<uint16_t>(p + v.rom[at + 2] - 254);
    const int64_t target = v.position(v.script_bank, t, 1);
    if (target < 0) return false;
    out.delay = v.rom[target];
    out.next = static_cast<uint16_t>(t + 1);
  }
  return true;
}

// One image-table entry.
struct image_entry {
  bool inside = false;  // the entry and its source lie inside the ROM
  bool usable = false;  // ... and its destination inside VRAM's tile data
  int64_t source = 0;
  uint32_t offset = 0;      // into the tile buffer, bank 1 adding 6144
  uint32_t first_tile = 0;  // tile number as in the bitmap
  uint32_t tiles = 0;
};

// An entry is six bytes: source bank, source address (high byte first), destination (high byte
// first, bit 0 choosing the VRAM bank) and a count whose low 7 bits are the tiles less one.
// Failure is told only by the inside and usable flags, so callers must test one of them before
// using the offsets.
image_entry entry_of(const rom_view &v, uint8_t index) {
  image_entry e;
  if (!v.images) return e;
  // Asks for 0 bytes because this only places the table's start; the next line checks the entry
  // itself.
  const int64_t at = v.position(v.image_bank, static_cast<uint16_t>(v.image_address), 0);
  if (at < 0 || static_cast<uint64_t>(at) + 6u * index + 6 > v.length) return e;
  const uint8_t *b = v.rom + at + 6 * index;
  e.tiles = (b[5] & 0x7Fu) + 1;
  e.source = v.position(b[0], static_cast<uint16_t>(b[1] << 8 | b[2]), size_t{e.tiles} * tile_bytes);
  e.inside = e.source >= 0;
  const uint32_t destination = static_cast<uint32_t>(b[3] << 8 | b[4]);
  const uint32_t base = destination & 0xFFF0;
  // The run must end within its own bank, since the banks lie back to back in the buffer and a
  // longer one would spill from bank 0 into bank 1.
  if (!e.inside || destination < 0x8000 || base - 0x8000 + tile_bytes * e.tiles > bank_bytes) return e;
  const uint32_t bank = destination & 1;
  e.usable = true;
  // Destination 0x8801 with 4 tiles gives base 0x8800 and bank 1, so offset 0x800 + 6144 = 8192
  // and first tile 128 + 384 = 512.
  e.offset = base - 0x8000 + bank * bank_bytes;
  e.first_tile = (base - 0x8000) / tile_bytes + 384 * bank;
  return e;
}

// Tile numbers run from 0 to 767, so the bitmap needs 96 bytes. Bits are only ever set here;
// clearing them is the caller's part.
void mark(uint8_t *bitmap, uint32_t tile) {
  if (bitmap != nullptr) bitmap[tile / 8] = static_cast<uint8_t>(bitmap[tile / 8] | 1u << (tile % 8));
}

// Copies image i into the tile buffer (bits set in the bitmap): 1, or -1 for an unusable entry.
int copy_index(const rom_view &v, uint8_t i, uint8_t *tile_buffer, uint8_t *bitmap) {
  const image_entry e = entry_of(v, i);
  if (!e.usable) return -1;
  if (tile_buffer != nullptr) std::memcpy(tile_buffer + e.offset, v.rom + e.source, size_t{e.tiles} * tile_bytes);
  for (uint32_t k = 0; k < e.tiles; ++k) mark(bitmap, e.first_tile + k);
  return 1;
}

// Two parallel arrays owned by the caller: entry i says that tile tiles[i] can be drawn from ROM
// position positions[i].
struct image_list {
  int16_t *tiles;
  int32_t *positions;
  uint32_t capacity;
  uint32_t count = 0;
};

// Lists the tiles of image i not listed yet.
void add_images(const rom_view &v, uint8_t i, image_list &list) {
  const image_entry e = entry_of(v, i);
  if (!e.usable) return;
  for (uint32_t k = 0; k < e.tiles && list.count < list.capacity; ++k) {
    const auto tile = static_cast<int16_t>(e.first_tile + k);
    const auto position = static_cast<int32_t>(e.source + tile_bytes * k);
    bool seen = false;
    // Only the same tile from the same source counts as a repeat. A tile that several images draw
    // is listed once for each source.
    for (uint32_t j = 0; j < list.count && !seen; ++j) seen = list.tiles[j] == tile && list.positions[j] == position;
    if (seen) continue;
    list.tiles[list.count] = tile;
    list.positions[list.count] = position;
    ++list.count;
  }
}

// One full loop of a script. Entry n holds the pointer a stream has just before reading step n,
// with the image and delay that step yields.
struct cycle {
  uint32_t length = 0;  // 0: no cycle
  uint16_t pointers[kestrin_animation_max_cycle] = {};
  uint8_t images[kestrin_animation_max_cycle] = {};
  uint8_t delays[kestrin_animation_max_cycle] = {};
  uint32_t period() const {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += frames_of(delays[i]);
    return sum;
  }
};

// The script steps from `start` until the script comes back to it (at most 32).
cycle stream_cycle(const rom_view &v, uint16_t start) {
  cycle c;
  uint16_t p = start;
  for (uint32_t n = 0; n < kestrin_animation_max_cycle; ++n) {
    script_step s;
    // A failed read drops the steps gathered so far, so a cycle is either complete or has length
    // 0.
    if (!read_step(v, p, s)) return {};
    c.pointers[n] = p;
    c.images[n] = s.image;
    c.delays[n] = s.delay;
    p = s.next;
    // Only a return to the start itself closes the cycle. A start in a lead-in that the loop never
    // revisits runs out of steps and yields length 0.
    if (p == start) {
      c.length = n + 1;
      return c;
    }
  }
  return {};
}

bool stream_on(const kestrin_animation &r, uint32_t s) { return (r.flags >> s & 1) != 0; }

// Counts a stream down one frame and reads its next step when due; false on a failed read.
bool count_down(const rom_view &v, kestrin_animation_stream &s, script_step *read = nullptr, bool *advanced = nullptr) {
  // The step is due when the counter goes from 1 to 0. A counter of 0 wraps to 255 and is not due
  // for another 255 calls.
  const uint8_t was = s.counter--;
  if (advanced != nullptr) *advanced = was == 1;
  if (was != 1) return true;
  script_step step;
  // On failure the pointer stays put and the counter is left at 0, with advanced already set; the
  // result has to be tested before advanced or read is used.
  if (!read_step(v, s.pointer, step)) return false;
  s.counter = step.delay;
  s.pointer = step.next;
  if (read != nullptr) *read = step;
  return true;
}

// Frames (0..limit) until stream s of a reaches the state of b's, or limit + 1.
uint32_t stream_distance(const rom_view &v, const kestrin_animation &a, const kestrin_animation &b, uint32_t s,
                         uint32_t limit) {
  kestrin_animation_stream x = a.streams[s];
  const kestrin_animation_stream &y = b.streams[s];
  for (uint32_t i = 0; i <= limit; ++i) {
    // Compared before counting down, so equal states are 0 frames apart. Counter and pointer must
    // both agree, as the pointer alone stays the same for a whole delay.
    if (x.counter == y.counter && x.pointer == y.pointer) return i;
    // A failed read gives the same answer as never meeting.
    if (!count_down(v, x)) return limit + 1;
  }
  return limit + 1;
}

void push(kestrin_animation &r, uint8_t image) {
  // The tail names the newest image and the head the last one taken, so the write goes one past
  // the tail.
  const auto at = static_cast<uint8_t>((r.tail + 1) & (ring - 1));
  if (at == r.head) return;  // full: the game drops it
  r.tail = at;
  r.queue[at] = image;
}

// The tiles of each image a match looks at, hashed and sorted, so that two images are compared in one merge.
// An image whose entry or source lies outside the ROM has none and shares nothing.
class tile_index {
 public:
  explicit tile_index(const rom_view &v) : v_(v) {}

  // Whether images a and b share a 16-byte tile, byte for byte.
  bool share(uint8_t a, uint8_t b) {
    // Both references stay valid while the second list is built, because the lists sit in a fixed
    // array and each call fills only its own image's list.
    const std::vector<tile> &x = tiles_of(a), &y = tiles_of(b);
    size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
      if (x[i].hash < y[j].hash) {
        ++i;
      } else if (y[j].hash < x[i].hash) {
        ++j;
      } else {
        // Equal hashes are confirmed byte for byte. j stays where it is, so that a following tile
        // of x with the same hash is compared with the same run of y.
        for (size_t k = j; k < y.size() && y[k].hash == x[i].hash; ++k)
          if (std::memcmp(v_.rom + x[i].at, v_.rom + y[k].at, tile_bytes) == 0) return true;
        ++i;
      }
    }
    return false;
  }

 private:
  struct tile {
    uint64_t hash;
    int64_t at;
  };
  const std::vector<tile> &tiles_of(uint8_t image) {
    // Each image is hashed once, on first use; one without tiles is marked done too and is not
    // looked up again.
    if (!done_[image]) {
      done_[image] = true;
      const image_entry e = entry_of(v_, image);
      for (uint32_t k = 0; e.inside && k < e.tiles; ++k) {
        const int64_t at = e.source + tile_bytes * k;
        tiles_[image].push_back({kestrin_guest_hash(v_.rom + at, tile_bytes, kestrin_guest_hash_basis), at});
      }
      std::sort(tiles_[image].begin(), tiles_[image].end(),
                [](const tile &l, const tile &r) { return l.hash < r.hash; });
    }
    return tiles_[image];
  }
  // Held by reference, so the rom_view must outlive the index.
  const rom_view &v_;
  std::array<std::vector<tile>, 256> tiles_{};
  std::array<bool, 256> done_{};
};

// Whether neighbour cycle n fits live cycle l at phase p (equal delays, images sharing a tile).
bool phase_fits(const cycle &n, const cycle &l, uint32_t p, tile_index &index) {
  // Reads n.length steps of both cycles, so the caller must have checked that the lengths are
  // equal.
  const uint32_t c = n.length;
  for (uint32_t j = 0; j < c; ++j) {
    const uint32_t m = (p + j) % c;
    if (n.delays[j] != l.delays[m] || !index.share(n.images[j], l.images[m])) return false;
  }
  return true;
}

}  // namespace

// Each block is read on its own: one the guest cannot give keeps its default value while the
// others are still filled.
void kestrin_animation_read(kestrin_guest *guest, kestrin_animation *record) {
  if (record == nullptr) return;
  *record = kestrin_animation{};
  const kestrin_guest_table_set *t = guest != nullptr ? kestrin_guest_tables(guest) : nullptr;
  if (t == nullptr) return;
  if (const uint8_t *b = kestrin_guest_ptr(guest, t->animation_index, 1)) record->index = *b;
  if (const uint8_t *b = kestrin_guest_ptr(guest, t->animation_flags, 1)) record->flags = *b;
  if (const uint8_t *b = kestrin_guest_ptr(guest, t->animation_streams, 12))
    for (uint32_t s = 0; s < 4; ++s)
      record->streams[s] = {b[3 * s], static_cast<uint16_t>(b[3 * s + 1] | b[3 * s + 2] << 8)};
  if (const uint8_t *b = kestrin_guest_ptr(guest, t->animation_queue, ring)) std::memcpy(record->queue, b, ring);
  if (const uint8_t *b = kestrin_guest_ptr(guest, t->animation_head, 1)) record->head = *b & (ring - 1);
  if (const uint8_t *b = kestrin_guest_ptr(guest, t->animation_tail, 1)) record->tail = *b & (ring - 1);
}

int kestrin_animation_step(kestrin_animation *record, const kestrin_guest_table_set *tables, const uint8_t *rom,
                           size_t rom_length, uint8_t *tile_buffer, uint8_t *bitmap) {
  return kestrin_animation_step_except(record, 0, tables, rom, rom_length, tile_buffer, bitmap);
}

int kestrin_animation_step_except(kestrin_animation *record, uint32_t except_mask,
                                  const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                  uint8_t *tile_buffer, uint8_t *bitmap) {
  if (record == nullptr) return 0;
  // Works on a copy that is stored only at the end, so a failure leaves the record as it was,
  // though tiles may already have been copied.
  kestrin_animation r = normalised(*record);
  if (r.index == 0xFF) return 0;
  if (tile_buffer == nullptr) return -1;
  const rom_view v = view_of(tables, rom, rom_length);
  // Bit 0x40 tells whether this very frame copied an image, so it is cleared before the ring is
  // looked at.
  r.flags &= static_cast<uint8_t>(~0x40);
  int result = 0;
  // The ring is served before the streams run, so an image that falls due in this frame is copied
  // in the next one at the earliest.
  if (r.head != r.tail) {
    r.head = static_cast<uint8_t>((r.head + 1) & (ring - 1));
    if (copy_index(v, r.queue[r.head], tile_buffer, bitmap) < 0) return -1;
    r.flags |= 0x40;
    result = 1;
  }
  for (uint32_t s = 0; s < 4; ++s) {
    if (!stream_on(r, s) || (except_mask >> s & 1) != 0) continue;
    kestrin_animation_stream &st = r.streams[s];
    script_step step;
    bool advanced = false;
    // Bit 0x80 marks the first frame: every stream that takes part reads its first step at once,
    // whatever its counter holds. The bit is cleared below, so this happens once.
    if ((r.flags & 0x80) != 0) {
      if (!read_step(v, st.pointer, step)) return -1;
      st.counter = step.delay;
      st.pointer = step.next;
      advanced = true;
    } else if (!count_down(v, st, &step, &advanced)) {
      return -1;
    }
    if (advanced) push(r, step.image);
  }
  r.flags &= static_cast<uint8_t>(~0x80);
  *record = r;
  return result;
}

// Builds a mask of neighbour streams in the form kestrin_animation_step_except takes, so that
// streams set by following are not also advanced by their own counters.
uint32_t kestrin_animation_followed_streams(const kestrin_animation_follow_list *list) {
  if (list == nullptr) return 0;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < std::min<uint32_t>(list->count, 4); ++i)
    if (list->entries[i].length != 0) mask |= 1u << (list->entries[i].neighbour_stream & 3);
  return mask;
}

uint32_t kestrin_animation_images(const kestrin_animation *record, const kestrin_guest_table_set *tables,
                                  const uint8_t *rom, size_t rom_length, int16_t *tiles, int32_t *positions,
                                  uint32_t capacity) {
  if (record == nullptr || tiles == nullptr || positions == nullptr) return 0;
  const kestrin_animation r = normalised(*record);
  if (r.index == 0xFF) return 0;
  const rom_view v = view_of(tables, rom, rom_length);
  image_list list{tiles, positions, capacity};
  // The queued images go first, so a small capacity cuts off script images before those already
  // waiting.
  for (uint32_t i = r.head; i != r.tail;) {
    i = (i + 1) & (ring - 1);
    add_images(v, r.queue[i], list);
  }
  for (uint32_t s = 0; s < 4; ++s) {
    if (!stream_on(r, s)) continue;
    const uint16_t start = r.streams[s].pointer;
    uint16_t p = start;
    // The limit of 64 steps ends the walk for a script that never comes back to its starting
    // pointer.
    for (int n = 0; n < 64; ++n) {
      script_step step;
      if (!read_step(v, p, step)) break;
      add_images(v, step.image, list);
      p = step.next;
      if (p == start) break;
    }
  }
  return list.count;
}

uint32_t kestrin_animation_queued_tiles(const kestrin_animation *record, const kestrin_guest_table_set *tables,
                                        const uint8_t *rom, size_t rom_length, uint8_t *bitmap) {
  if (record == nullptr) return 0;
  const kestrin_animation r = normalised(*record);
  if (r.index == 0xFF) return 0;
  const rom_view v = view_of(tables, rom, rom_length);
  std::array<int16_t, 256> tiles{};
  std::array<int32_t, 256> positions{};
  image_list list{tiles.data(), positions.data(), 256};
  for (uint32_t i = r.head; i != r.tail;) {
    i = (i + 1) & (ring - 1);
    add_images(v, r.queue[i], list);
  }
  for (uint32_t i = 0; i < list.count; ++i) mark(bitmap, static_cast<uint32_t>(tiles[i]));
  // Counts pairs of tile and source, so it can exceed the bits set when two queued images draw the
  // same tile.
  return list.count;
}

uint32_t kestrin_animation_match(const kestrin_animation *neighbour, const kestrin_animation *live,
                                 const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                 kestrin_animation_follow_list *list) {
  if (list == nullptr) return 0;
  *list = kestrin_animation_follow_list{};
  if (neighbour == nullptr || live == nullptr || neighbour->index == 0xFF || live->index == 0xFF) return 0;
  const rom_view v = view_of(tables, rom, rom_length);
  std::array<cycle, 4> live_cycles{};
  // A live stream that is off, or whose script does not loop, keeps length 0 and cannot match, as
  // neighbour cycles of length 0 are skipped below.
  for (uint32_t k = 0; k < 4; ++k)
    if (stream_on(*live, k)) live_cycles[k] = stream_cycle(v, live->streams[k].pointer);
  bool used[4] = {};
  tile_index index(v);
  for (uint32_t s = 0; s < 4; ++s) {
    if (!stream_on(*neighbour, s)) continue;
    const cycle n = stream_cycle(v, neighbour->streams[s].pointer);
    const uint32_t c = n.length;
    if (c == 0) continue;
    bool found = false;
    for (uint32_t k = 0; k < 4 && !found; ++k) {
      const cycle &l = live_cycles[k];
      // A live stream serves at most one neighbour stream. Streams are taken in order and the
      // first fitting phase wins, so no better pairing is looked for later.
      if (!stream_on(*live, k) || used[k] || l.length != c) continue;
      for (uint32_t p = 0; p < c && !found; ++p) {
        if (!phase_fits(n, l, p, index)) continue;
        kestrin_animation_follow_entry &e = list->entries[list->count++];
        e.neighbour_stream = static_cast<uint8_t>(s);
        e.live_stream = static_cast<uint8_t>(k);
        // Neighbour step j goes with live step (phase + j) % length, both counted from the
        // pointers the records had at the match.
        e.phase = static_cast<uint8_t>(p);
        e.length = static_cast<uint8_t>(c);
        std::copy(n.pointers, n.pointers + c, e.neighbour_pointers);
        std::copy(n.images, n.images + c, e.neighbour_images);
        std::copy(l.pointers, l.pointers + c, e.live_pointers);
        std::copy(l.images, l.images + c, e.live_images);
        used[k] = true;
        found = true;
      }
    }
  }
  return list->count;
}

uint32_t kestrin_animation_follow(kestrin_animation *neighbour, const kestrin_animation *live,
                                  kestrin_animation_follow_list *list, const kestrin_guest_table_set *tables,
                                  const uint8_t *rom, size_t rom_length, uint8_t *tile_buffer, uint8_t *bitmap,
                                  const uint8_t *const shown[2]) {
  if (neighbour == nullptr || live == nullptr || list == nullptr) return 0;
  const rom_view v = view_of(tables, rom, rom_length);
  uint32_t copies = 0;
  for (uint32_t i = 0; i < std::min<uint32_t>(list->count, 4); ++i) {
    kestrin_animation_follow_entry &e = list->entries[i];
    const uint32_t c = e.length, p = e.phase;
    if (c == 0 || c > kestrin_animation_max_cycle || p >= c || e.neighbour_stream > 3 || e.live_stream > 3) continue;
    const kestrin_animation_stream &ls = live->streams[e.live_stream];
    const uint16_t *at = std::find(e.live_pointers, e.live_pointers + c, ls.pointer);
    // The live stream has left the matched cycle, so the neighbour's stream is left where it
    // stands.
    if (at == e.live_pointers + c) continue;
    const auto j = static_cast<uint32_t>(at - e.live_pointers);
    // Solves (p + b) % c = j for b. With c = 4, p = 3 and j = 1, b = (4 - 3 + 1) % 4 = 2, and (3 +
    // 2) % 4 is 1 again.
    const uint32_t b = (c - p + j) % c;
    kestrin_animation_stream &ns = neighbour->streams[e.neighbour_stream];
    ns.counter = ls.counter;
    ns.pointer = e.neighbour_pointers[b];
    uint32_t step = 0;
    if (ns.pointer == e.last_pointer) {
      // The pointer has not moved: either its image was dealt with already, or it still waits for
      // the live screen and is tried again.
      if (e.pending == 0) continue;
      step = e.pending_step % c;
    } else {
      e.last_pointer = ns.pointer;
      e.pending = 1;
      // The pointer names the step to be read next, so the image now due belongs to the step
      // before it; adding c keeps b = 0 from going below zero.
      step = (b + c - 1) % c;
      e.pending_step = static_cast<uint8_t>(step);
    }
    if (shown != nullptr) {
      // The live game queues an image before copying it, so a moved pointer does not yet mean a
      // changed picture. Comparing the live tiles with the image's source holds the neighbour's
      // copy back until both can change together.
      const image_entry live_image = entry_of(v, e.live_images[(p + step) % c]);
      const uint8_t *screen = live_image.usable ? shown[live_image.offset / bank_bytes] : nullptr;
      if (screen != nullptr && std::memcmp(screen + live_image.offset % bank_bytes, v.rom + live_image.source,
                                           size_t{live_image.tiles} * tile_bytes) != 0)
        continue;  // the live screen does not show it yet
    }
    // Cleared before the copy, so an unusable image or an absent tile buffer is not tried again.
    e.pending = 0;
    if (tile_buffer != nullptr && copy_index(v, e.neighbour_images[step], tile_buffer, bitmap) > 0) ++copies;
  }
  return copies;
}

uint32_t kestrin_animation_stream_period(const kestrin_animation *record, uint32_t stream,
                                         const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length) {
  if (record == nullptr || stream > 3 || record->index == 0xFF || !stream_on(*record, stream)) return 0;
  return stream_cycle(view_of(tables, rom, rom_length), record->streams[stream].pointer).period();
}

uint32_t kestrin_animation_gap(const kestrin_animation *a, const kestrin_animation *b,
                               const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length) {
  if (a == nullptr || b == nullptr || a->index != b->index || (a->flags & 15) != (b->flags & 15)) return 0xFFFF;
  const rom_view v = view_of(tables, rom, rom_length);
  uint32_t gap = 0;
  for (uint32_t s = 0; s < 4; ++s) {
    if (!stream_on(*a, s)) continue;
    uint32_t e = a->index == 0xFF ? 0 : stream_cycle(v, a->streams[s].pointer).period();
    // A stream without a cycle has no natural bound, so the search stops after 8192 frames.
    if (e == 0) e = 8192;
    // Either record may be the one behind. With a period of 40 and b 3 frames ahead, the distances
    // are 3 and 37, and 3 is the gap.
    const uint32_t h = std::min(stream_distance(v, *a, *b, s, e), stream_distance(v, *b, *a, s, e));
    gap = std::max(gap, h <= e ? h : 0xFFFFu);
  }
  return gap;
}

uint32_t kestrin_scroll_animation_begin(kestrin_scroll_animation *scroll, const kestrin_animation *live,
                                        uint32_t frames, const kestrin_guest_table_set *tables, const uint8_t *rom,
                                        size_t rom_length) {
  if (scroll == nullptr) return 0;
  *scroll = kestrin_scroll_animation{};
  if (live == nullptr) return 0;
  // The start record keeps the queue as it stood when the scroll began, while the running one is
  // counted forward.
  scroll->start = scroll->running = normalised(*live);
  for (uint32_t s = 0; s < 4; ++s)
    scroll->period[s] = kestrin_animation_stream_period(&scroll->start, s, tables, rom, rom_length);
  return kestrin_scroll_animation_plan(scroll, frames);
}

uint32_t kestrin_scroll_animation_plan(kestrin_scroll_animation *scroll, uint32_t frames) {
  if (scroll == nullptr) return 0;
  uint32_t planned = 0;
  for (uint32_t s = 0; s < 4; ++s) {
    const uint64_t p = scroll->period[s];
    if (p == 0 || frames == 0) {
      scroll->planned[s] = 0;
      continue;
    }
    // Rounds to the nearest whole number of cycles, at least one, so that a stream ends where it
    // began: 100 frames at a period of 32 give (100 + 16) / 32 = 3 cycles, or 96 frames.
    const uint64_t cycles = std::max<uint64_t>(1, (frames + p / 2) / p);
    // Frames already run, rounded up. A new plan covers the cycles begun so far: after 70 frames
    // at a period of 32, needed is 3, even if the new length asks for fewer.
    const uint64_t run = (uint64_t{scroll->progress[s]} + 65535) >> 16;
    const uint64_t needed = (run + p - 1) / p;
    scroll->planned[s] = static_cast<uint32_t>(std::min<uint64_t>(p * std::max(cycles, needed), max_planned));
    ++planned;
  }
  return planned;
}

namespace {

// Whether the images the stream shows until its plan ends stand, in order, in the start record's queue, so that
// the game's own queue will show them.
bool queued_already(const rom_view &v, const kestrin_scroll_animation &scroll, const script_step &first, uint64_t frame,
                    uint64_t end) {
  uint8_t images[kestrin_animation_max_cycle];
  uint32_t count = 0;
  images[count++] = first.image;
  uint64_t due = frame + frames_of(first.delay);
  uint16_t p = first.next;
  // Collects the images due up to and including the plan's last frame.
  while (due <= end) {
    script_step next;
    if (count == kestrin_animation_max_cycle || !read_step(v, p, next)) return false;  // read-ahead ended early
    images[count++] = next.image;
    due += frames_of(next.delay);
    p = next.next;
  }
  const kestrin_animation &q = scroll.start;
  // Searches from the newest entry back, last image first. The position is not reset between
  // images, so each needs its own entry and their order counts, but other images may stand between
  // them.
  uint32_t at = q.tail;
  for (uint32_t m = count; m-- > 0;) {
    bool found = false;
    while (at != q.head && !found) {
      found = q.queue[at] == images[m];
      at = (at + ring - 1) & (ring - 1);
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

int kestrin_scroll_animation_step(kestrin_scroll_animation *scroll, uint32_t frames_left,
                                  const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                  uint8_t *tile_buffer, uint8_t *bitmap) {
  if (scroll == nullptr) return 0;
  const rom_view v = view_of(tables, rom, rom_length);
  scroll->start = normalised(scroll->start);
  int copied = 0;
  for (uint32_t s = 0; s < 4; ++s) {
    const uint64_t g = std::min(scroll->planned[s], max_planned);
    // A stream with no period or no planned frames stands still.
    if (g == 0) continue;
    const uint64_t h = scroll->progress[s];
    const uint64_t whole = g << 16;
    if (h < whole) ++scroll->short_frames[s];
    // Shares what remains evenly over this call and the frames left: 64 planned frames, none run
    // and 15 left give 64 / 16 = 4 now. With none left it goes straight to the end.
    const uint64_t l = frames_left == 0 || h >= whole ? whole : h + (whole - h) / (uint64_t{frames_left} + 1);
    // Runs once for each whole frame passed, the fraction staying in progress: from 1.5 to 4.25 it
    // runs frames 2, 3 and 4.
    for (uint64_t i = (h >> 16) + 1; i <= (l >> 16); ++i) {
      script_step step;
      bool advanced = false;
      if (!count_down(v, scroll->running.streams[s], &step, &advanced)) return -1;
      // An image the game's own queue will still show is not copied here, but the stream has moved
      // on all the same.
      if (!advanced || queued_already(v, *scroll, step, i, g)) continue;
      if (tile_buffer == nullptr) continue;
      if (copy_index(v, step.image, tile_buffer, bitmap) < 0) return -1;
      ++copied;
    }
    // Progress never goes back, even when it already stands beyond the plan.
    scroll->progress[s] = static_cast<uint32_t>(std::max(h, l));
  }
  return copied;
}
