/*
 * Rebuilds the sprites the game would draw for its objects, from guest memory and ROM sprite
 * lists. view_of takes the shared inputs once, build_object turns one 64-byte record into terrain
 * effects, pose and shadow, and kestrin_object_sprites_pose places the pose's sprites. For the
 * whole scene, list_objects first sorts the objects by priority, then sprites take hardware sprite
 * indices in that order. Shadows are held back and appended last. Nothing here writes to the
 * guest.
 */
#include "world/object_sprites.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "guest/guest.h"
#include "guest/profile.h"

namespace {

constexpr uint32_t oam_entries = 40;
constexpr uint32_t per_priority = 16;

int32_t signed_of(uint8_t b) { return static_cast<int8_t>(b); }

// A list of 4-byte entries after its count byte at a ROM position: its entry count, or -1 when it leaves the ROM.
int32_t list_at(const uint8_t *rom, size_t length, int64_t at) {
  // One count byte and four bytes per entry must fit: a count of 3 needs 13 bytes. A count of 0 is
  // valid and gives an empty list.
  if (rom == nullptr || at < 0 || static_cast<uint64_t>(at) >= length) return -1;
  const uint32_t n = rom[at];
  if (static_cast<uint64_t>(at) + 4u * n + 1 > length) return -1;
  return static_cast<int32_t>(n);
}

// What the terrain effects and the drawing pass read of the game besides the object.
struct game_view {
  const kestrin_guest_table_set *tables = nullptr;
  const uint8_t *rom = nullptr;
  size_t length = 0;
  uint8_t camera_y = 0, camera_x = 0;
  uint8_t frame = 0;
  uint8_t suppress = 0;
  uint8_t scroll_mode = 0;
  uint8_t group = 0;
  uint8_t grass_frame = 0;
  uint16_t water = 0;
  std::array<uint8_t, 256> layout{};
};

game_view view_of(kestrin_guest *guest, const uint8_t *rom, size_t length) {
  game_view g;
  g.rom = rom;
  g.length = length;
  g.tables = kestrin_guest_tables(guest);
  // Without tables no address is known, so the other fields keep their zeros; callers must test
  // tables before using the view.
  if (g.tables == nullptr) return g;
  const kestrin_guest_table_set &t = *g.tables;
  g.camera_y = kestrin_guest_read8(guest, t.view_y);
  g.camera_x = kestrin_guest_read8(guest, t.view_x);
  g.frame = kestrin_guest_read8(guest, t.policy_input_35);
  g.suppress = kestrin_guest_read8(guest, t.link_flags);
  g.scroll_mode = kestrin_guest_read8(guest, t.scroll_mode);
  g.group = kestrin_guest_read8(guest, t.active_group);
  g.grass_frame = kestrin_guest_read8(guest, t.grass_frame);
  g.water = kestrin_guest_read16(guest, t.water_effect);
  // If the room's tiles cannot be had, the layout stays all zero and the tile tests run against
  // tile 0.
  if (const uint8_t *layout = kestrin_guest_ptr(guest, t.room_tiles, 256)) std::memcpy(g.layout.data(), layout, 256);
  return g;
}

// Appends an effect list (at most 64 entries) at the object's ground position; false when it leaves the ROM.
bool add_effect(const game_view &g, uint16_t address, uint8_t kind, int32_t y, int32_t x,
                kestrin_object_sprite_pose *out, uint32_t capacity, uint32_t &count) {
  const uint32_t bank = kestrin_guest_bank_of(g.tables->effect_sprites);
  if (bank == 0xFF) return false;
  // The address is folded into 0x4000..0x7FFF before the bank's start is added.
  const int64_t at = int64_t{bank} * 0x4000 + ((address & 0x7FFF) | 0x4000) - 0x4000;
  const int32_t n = list_at(g.rom, g.length, at);
  if (n < 0) return false;
  // These bytes wrap as in sprite memory. The hardware's Y is 16 more than the screen line; its X
  // is 8 more than the column, and that 8 is already in the list's offsets, which is why only
  // screen_x subtracts it.
  const uint8_t oam_y = static_cast<uint8_t>(y + 16 - g.camera_y), oam_x = static_cast<uint8_t>(x - g.camera_x);
  // High coordinates stand for places just above or left of the room: y 250 becomes -6, and x 250
  // also -6.
  const int32_t screen_y = (y >= 208 ? y - 256 : y) - g.camera_y, screen_x = (x >= 248 ? x - 256 : x) - g.camera_x - 8;
  // A full output cuts the list short and still counts as success.
  for (int32_t i = 0; i < std::min(n, 64) && count < capacity; ++i) {
    const uint8_t *e = g.rom + at + 1 + 4 * i;
    kestrin_object_sprite_pose &p = out[count++];
    p = {};
    p.oam_y = static_cast<uint8_t>(oam_y + e[0]);
    p.oam_x = static_cast<uint8_t>(oam_x + e[1]);
    p.screen_y = static_cast<int16_t>(screen_y + signed_of(e[0]));
    p.screen_x = static_cast<int16_t>(screen_x + signed_of(e[1]));
    p.tile = e[2];
    p.attributes = e[3];
    // Effects are marked visible without a position test, unlike pose sprites.
    p.visible = 1;
    p.kind = kind;
  }
  return true;
}

struct effects {
  bool shadow = false, grass = false, water = false;
  uint16_t grass_address = 0;
};

// Which terrain effects an object of slot s gets.
effects effects_of(const game_view &g, const uint8_t *o, uint32_t slot) {
  effects e;
  const kestrin_guest_table_set &t = *g.tables;
  // Bit 6 of byte 0x1A asks for terrain effects; the camera and suppress tests turn them off for
  // each object, shadows included.
  if ((o[0x1A] & 0x40) == 0 || g.camera_y > 150 || (g.suppress & 0x20) != 0) return e;
  if (signed_of(o[0x0F]) < 0) {
    // A negative height means the object is in the air: it gets no ground effect, and its shadow
    // shows every other frame. Even slots show it on odd frames and odd slots on even ones.
    e.shadow = ((g.frame ^ slot) & 1) != 0;
    return e;
  }
  if (g.scroll_mode == 8) return e;
  const uint8_t y = o[0x0B], x = o[0x0D];
  // The tile is looked up 5 pixels below the object's y. For y 0x2C and x 0x35 the row is 0x31 &
  // 0xF0 = 0x30 and the column 3, so the index is 0x33. The mask also drops a carry, so y 0xFE
  // reads row 0 and stays inside the layout.
  const uint8_t tile = g.layout[((y + 5) & 0xF0) | (x >> 4)];
  const uint8_t grass_high = g.group == 0 ? t.grass_tiles[1] : t.grass_tiles[2];
  if (tile >= t.grass_tiles[0] && tile <= grass_high) {
    e.grass = true;
    // Each 4 pixels moved along one axis switches between two grass lists, 0x24 bytes apart.
    const uint8_t frame = ((y ^ x) & 4) != 0 ? static_cast<uint8_t>(g.grass_frame + 0x24) : g.grass_frame;
    e.grass_address = static_cast<uint16_t>((kestrin_guest_address_of(t.grass_sprites) + frame) & 0x7FFF);
  } else if (tile >= t.water_tiles[0] && tile <= t.water_tiles[1]) {
    e.water = true;
  }
  return e;
}

// One object's sprites from its 64-byte record: kind-1 effects, its pose, its shadow; -1 on a ROM failure.
int build_object(const game_view &g, const uint8_t *o, uint32_t slot, kestrin_object_sprite_pose *out,
                 uint32_t capacity) {
  // Byte 0 must be nonzero and bit 7 of byte 0x1A set; otherwise the object draws nothing, which
  // is not a failure.
  if (g.tables == nullptr || o[0] == 0 || (o[0x1A] & 0x80) == 0) return 0;
  const effects e = effects_of(g, o, slot);
  const int32_t y = o[0x0B], x = o[0x0D];
  uint32_t count = 0;
  // Ground effects must come first in the output: kestrin_object_sprites_all counts them as the
  // leading run of kind 1.
  if (e.grass && !add_effect(g, e.grass_address, 1, y, x, out, capacity, count)) return -1;
  if (e.water && !add_effect(g, g.water, 1, y, x, out, capacity, count)) return -1;
  // In water the pose, but not the effect, is drawn one pixel lower.
  const int32_t offset = signed_of(o[0x0F]) + (e.water ? 1 : 0);
  // The order is fixed by kestrin_object_sprites_pose: y, x, height, camera y, camera x, bits to
  // flip in the attributes, and the number added to each tile.
  const uint8_t placement[7] = {o[0x0B], o[0x0D], static_cast<uint8_t>(offset), g.camera_y, g.camera_x,
                                o[0x1C], o[0x1D]};
  const auto pose = static_cast<uint16_t>(o[0x1E] | o[0x1F] << 8);
  const int n = kestrin_object_sprites_pose(g.tables, g.rom, g.length, placement, pose, out + count, capacity - count);
  if (n < 0) return -1;
  count += static_cast<uint32_t>(n);
  if (e.shadow && !add_effect(g, kestrin_guest_address_of(g.tables->effect_sprites), 2, y, x, out, capacity, count))
    return -1;
  return static_cast<int>(count);
}

struct listed {
  uint8_t object_class, slot;
};

// The objects the game draws, by priority, in its order (at most 16 a priority).
struct draw_lists {
  std::array<std::array<listed, per_priority>, 4> lists{};
  std::array<uint32_t, 4> counts{};
};

draw_lists list_objects(kestrin_guest *guest, const kestrin_guest_table_set &t) {
  draw_lists d;
  const auto add = [&](uint32_t c, uint32_t first, uint32_t last) {
    for (uint32_t s = first; s <= last; ++s) {
      const uint8_t *o = kestrin_guest_object(guest, s, c);
      // The test matches the one in build_object, so objects that draw nothing take no place in a
      // list.
      if (o == nullptr || o[0] == 0 || (o[0x1A] & 0x80) == 0) continue;
      const uint32_t p = o[0x1A] & 3;
      // When a priority is full, later objects are dropped, so the order of the scans below
      // decides who is left out.
      if (d.counts[p] < per_priority) d.lists[p][d.counts[p]++] = {static_cast<uint8_t>(c), static_cast<uint8_t>(s)};
    }
  };
  add(0, 6, 15);
  add(2, 0, 15);
  add(3, 0, 15);
  add(1, 0, 15);
  const bool player_only = (kestrin_guest_read8(guest, t.draw_flags) & 4) != 0;
  // Slots 0 to 5 of class 0 come last and are the first to lose their place in a full priority.
  add(0, 0, player_only ? 0 : 5);
  return d;
}

}  // namespace

int kestrin_object_sprites_pose(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                const uint8_t placement[7], uint16_t pose_pointer, kestrin_object_sprite_pose *out,
                                uint32_t capacity) {
  if (tables == nullptr || placement == nullptr) return -1;
  // The top two bits of the pointer pick one of four banks from the base and the low 14 bits the
  // offset. With a base of 0x10, pointer 0x5234 gives bank 0x11 and position 0x44000 + 0x1234 =
  // 0x45234.
  const int64_t at =
      int64_t{(tables->pose_bank_base + (pose_pointer >> 14)) & 0x1FF} * 0x4000 + (pose_pointer & 0x3FFF);
  const int32_t n = list_at(rom, rom_length, at);
  if (n < 0) return -1;
  // A null output comes after the list check, so such a call tells only whether the list can be
  // read: 0 if so, -1 if not.
  if (out == nullptr) return 0;
  const int32_t y = placement[0], x = placement[1], o = signed_of(placement[2]), cy = placement[3], cx = placement[4];
  const int32_t count = std::min<int32_t>(n, static_cast<int32_t>(std::min<uint32_t>(capacity, 255)));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t *e = rom + at + 1 + 4 * i;
    kestrin_object_sprite_pose &p = out[i];
    p = {};
    p.oam_y = static_cast<uint8_t>(y + o + e[0] - cy + 16);
    p.oam_x = static_cast<uint8_t>(x + e[1] - cx);
    p.screen_y = static_cast<int16_t>((y >= 208 ? y - 256 : y) + o + signed_of(e[0]) - cy);
    p.screen_x = static_cast<int16_t>((x >= 248 ? x - 256 : x) + signed_of(e[1]) - cx - 8);
    p.tile = static_cast<uint8_t>(e[2] + placement[6]);
    // The object's bits are flipped, not set: an entry already mirrored is turned back by a
    // mirrored object.
    p.attributes = static_cast<uint8_t>(e[3] ^ placement[5]);
    // Positions left of or above the screen wrap to high bytes, so one comparison per axis catches
    // both sides: 168 is the 160-pixel width plus 8, and 160 the 144 lines plus 16.
    p.visible = p.oam_x < 168 && p.oam_y < 160 ? 1 : 0;
  }
  return count;
}

int kestrin_object_sprites_build(kestrin_guest *guest, uint16_t object, const uint8_t *rom, size_t rom_length,
                                 kestrin_object_sprite_pose *out, uint32_t capacity) {
  if (guest == nullptr || out == nullptr) return 0;
  const uint8_t *o = kestrin_guest_ptr(guest, kestrin_guest_address(object, 1), 64);
  if (o == nullptr) return 0;
  // The slot is the address's page, so 0xD340 is slot 3. It only decides on which frames the
  // shadow shows.
  const uint32_t slot = object >= 0xD000 && object < 0xE000 ? (object - 0xD000u) / 256 : 0;
  // The player's extra y offset is not applied here, as it is in kestrin_object_sprites_all.
  return build_object(view_of(guest, rom, rom_length), o, slot, out, capacity);
}

int kestrin_object_sprites_all(kestrin_guest *guest, const uint8_t *rom, size_t rom_length, uint32_t first_index,
                               kestrin_object_pose_span *spans, uint32_t span_capacity,
                               kestrin_object_sprite_pose *poses, uint32_t pose_capacity, uint32_t *pose_count) {
  if (pose_count != nullptr) *pose_count = 0;
  const game_view g = view_of(guest, rom, rom_length);
  if (g.tables == nullptr || spans == nullptr || poses == nullptr) return 0;
  const draw_lists d = list_objects(guest, *g.tables);
  const uint8_t player_offset = kestrin_guest_read8(guest, g.tables->player_y_offset);
  std::array<kestrin_object_sprite_pose, kestrin_object_sprites_max> built{};
  std::array<kestrin_object_sprite_pose, kestrin_object_sprites_max> shadows{};
  // b is the next free sprite index. It starts at first_index, so sprites placed earlier by the
  // caller keep theirs, and it stops at 40.
  uint32_t shadow_count = 0, span_count = 0, pose_total = 0, b = std::min(first_index, oam_entries);
  for (uint32_t p = 0; p < 4; ++p) {
    for (uint32_t i = 0; i < d.counts[p] && span_count < span_capacity; ++i) {
      const listed l = d.lists[p][i];
      std::array<uint8_t, 64> record{};
      if (const uint8_t *o = kestrin_guest_object(guest, l.slot, l.object_class)) std::memcpy(record.data(), o, 64);
      // Only the copy is shifted; the guest's record stays as it is.
      if (l.object_class == 0 && l.slot == 0) record[0x0B] = static_cast<uint8_t>(record[0x0B] + player_offset);
      const int n = build_object(g, record.data(), l.slot, built.data(), kestrin_object_sprites_max);
      // One unreadable list ends the whole call, and pose_count then remains 0.
      if (n < 0) return -1;
      uint32_t effects = 0;
      while (effects < static_cast<uint32_t>(n) && built[effects].kind == 1) ++effects;
      // An object's ground effects get indices all together or not at all: two fit at b 38, but at
      // 39 neither does, and the last index is left for a pose sprite.
      const bool effects_indexed = b + effects <= oam_entries;
      kestrin_object_pose_span &span = spans[span_count++];
      span = {l.object_class, l.slot, static_cast<uint16_t>(std::min<uint32_t>(pose_total, 0xFFFF)), 0};
      for (int k = 0; k < n; ++k) {
        kestrin_object_sprite_pose s = built[static_cast<size_t>(k)];
        if (s.kind == 2) {
          // Shadows leave the object's span here, so a span's count never includes them.
          if (shadow_count < shadows.size()) shadows[shadow_count++] = s;
          continue;
        }
        // Pose sprites take indices one by one, and hidden ones take none. Sprites without an
        // index are still listed.
        if ((s.kind == 1 && effects_indexed) || (s.kind == 0 && s.visible != 0 && b <= oam_entries - 1)) {
          s.has_index = 1;
          s.index = static_cast<uint8_t>(b++);
        }
        // Once the pose array is full, sprites are dropped, though their indices have already been
        // used up.
        if (pose_total < pose_capacity) {
          poses[pose_total++] = s;
          ++span.count;
        }
      }
    }
  }
  for (uint32_t k = 0; k < shadow_count && pose_total < pose_capacity; ++k) {
    kestrin_object_sprite_pose s = shadows[k];
    // Shadows get only the indices the objects left over; the rest are listed without one.
    if (b + 1 <= oam_entries) {
      s.has_index = 1;
      s.index = static_cast<uint8_t>(b++);
    }
    poses[pose_total++] = s;
  }
  if (pose_count != nullptr) *pose_count = pose_total;
  return static_cast<int>(span_count);
}
