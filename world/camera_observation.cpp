// The camera's observation: each frame's reading of the game (room, Link, scroll, transition, domain) into a
// world-pixel observation, the observer's memory between frames (the room counter, the last scroll, the
// rooms' origins) and the rebound that keeps a small-room scroll in the room left's coordinates. Also the world
// rectangles the camera may not leave.

#include "world/camera.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "game/bytes.h"
#include "game/sha256.h"
#include "guest/guest.h"
#include "guest/guest_transaction.h"

// ---- The observation.

namespace {

// Indexed by the low three bits of the group. shown_width_of treats domains 1, 2 and 4 as
// interiors. The value also becomes the low part of the epoch, so it must stay below epoch_kinds.
constexpr std::array<uint32_t, 8> group_domains{0, 3, 1, 1, 2, 2, 4, 4};
// An epoch is the room counter times 8 plus the area kind.
constexpr uint64_t epoch_kinds = 8;
// Observations carry the view's 32-bit frame number as their ordinal: the last one a state may have followed
// leaves room for the next.
constexpr uint64_t frame_count_end = 0xFFFFFFFFu;

// The game's variables of one frame.
struct game_reading {
  uint8_t group, room, scroll_mode, screen, game_state, sub_state, held, direction;
  uint32_t dungeon;  // 255 outside a dungeon (also when the game has no dungeon index)
};

game_reading read_game(kestrin_guest *guest, const kestrin_guest_table_set &t) {
  game_reading g{};
  g.group = kestrin_guest_read8(guest, t.active_group);
  g.room = kestrin_guest_read8(guest, t.active_room);
  g.scroll_mode = kestrin_guest_read8(guest, t.scroll_mode);
  g.screen = kestrin_guest_read8(guest, t.transition_state);
  g.game_state = kestrin_guest_read8(guest, t.game_state);
  g.sub_state = kestrin_guest_read8(guest, t.play_state);
  g.held = kestrin_guest_read8(guest, t.held_keys);
  // Held to 0..3 because count_rooms indexes its step tables with it.
  g.direction = kestrin_guest_read8(guest, t.transition_direction) & 3;
  g.dungeon = kestrin_guest_read8_or(guest, t.dungeon_index, 255);
  return g;
}

// Link's object bytes: 0 enable, 4 state, 10/11 y fraction and pixel, 12/13 x fraction and pixel.
struct link_reading {
  bool read;
  uint8_t x, y, frac_x, frac_y;
};

link_reading read_link(kestrin_guest *guest, const game_reading &g) {
  const uint8_t *object = guest != nullptr ? kestrin_guest_object(guest, 0, 0) : nullptr;
  if (object == nullptr) return {};
  link_reading l{true, object[13], object[11], object[12], object[10]};
  // In these cases the bytes are no usable position. Just the read flag is cleared and the loaded
  // x and y stay in place, so a caller tests read first. The enable byte and the state 0 test
  // count in game state 2 alone; the 248/248 position and state 10 count in any game state.
  if ((g.game_state == 2 && object[0] == 0) || (l.x == 248 && l.y == 248) ||
      (g.game_state == 2 && object[4] == 0 && l.x == 0 && l.y == 0) || object[4] == 10)
    l.read = false;
  return l;
}

// The shown width S of the room's domain.
int32_t shown_width_of(const kestrin_enhanced_observer &ob, uint32_t domain) {
  // The minimum is taken before the cast, so a huge unsigned width cannot turn negative. A width
  // of 0 stands for 256.
  const int32_t band = ob.band_width == 0 ? 256 : static_cast<int32_t>(std::min<uint32_t>(ob.band_width, 4096));
  const bool inside = domain == 1 || domain == 2 || domain == 4;
  // Interiors get more than 256 pixels only under interior rule 2. A band of 400 gives 400
  // outdoors but 256 inside under the other rules, while a band of 200 gives 200 in both.
  if (inside && ob.interior_rule != 2) return band >= 1 && band <= 255 ? band : 256;
  return band;
}

kestrin_enhanced_world_rooms rooms_of(const kestrin_enhanced_observer &ob) {
  return {ob.map_width, ob.map_height,
          ob.map_x,     ob.map_y,
          ob.connected, {ob.open_water_rect[0], ob.open_water_rect[1], ob.open_water_rect[2], ob.open_water_rect[3]}};
}

// A world coordinate moved by `count` screens of `size` pixels: summed in 64 bits, held to the 32-bit range (a
// count no game reaches cannot wrap it).
int32_t screens_on(int32_t coordinate, int32_t count, int32_t size) {
  const int64_t sum = int64_t{coordinate} + int64_t{count} * size;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Room origin, bounds, shown width, neighbours and wide from the placing room byte and the world limits.
void place_room(const kestrin_enhanced_observer &ob, uint8_t place, kestrin_enhanced_observation &o) {
  // Needs o.domain, o.group and the two room-size flags set beforehand. It can be run again on the
  // same observation, as the rebound does, because it derives the placement afresh.
  const int32_t s = shown_width_of(ob, o.domain);
  // The low four bits are the column and the high four the row. Place 0x23 is column 3, row 2: a
  // small room there starts at 480, 256 and a large one at 720, 352.
  const int32_t column = place & 15, row = place >> 4;
  const kestrin_enhanced_world_rooms rooms = rooms_of(ob);
  o.shown_width = s;
  // Small rooms of groups 2 and 3 count as interiors under any rule; those of groups 0 and 1 do so
  // when interior_rule is not 0.
  const bool interior = o.small_rooms && (ob.interior_rule != 0 || (o.group & 7) == 2 || (o.group & 7) == 3);
  const int32_t w = o.large_rooms ? 240 : 160, h = o.large_rooms ? 176 : 128;
  o.room_x = column * w;
  o.room_y = row * h;
  kestrin_enhanced_world_rect r{o.room_x, o.room_y, w, h};
  // With the last argument 1 the rectangle grows around this room; with 0 the room rectangle is
  // replaced by the extent of the whole map.
  kestrin_enhanced_world_from_room(&r, &rooms, s, o.large_rooms || interior ? 1 : 0);
  o.neighbours = interior ? 1 : 0;
  o.wide = r.width >= s ? 1 : 0;
  if (ob.open_water != 0) {
    const int32_t band = static_cast<int32_t>(std::min<uint32_t>(ob.band_width, 4096));
    // For a band of 256 or less this returns 0 and leaves r alone, so the values set above stand.
    // Otherwise r is now the open water, and the shown width, neighbours and wide have to be set
    // again to match it.
    if (kestrin_enhanced_world_extend_to_sea(&r, &rooms, band) != 0) {
      o.shown_width = band;
      o.neighbours = 0;
      o.wide = r.width >= band ? 1 : 0;
    }
  }
  o.bounds_x = r.x;
  o.bounds_y = r.y;
  o.bounds_width = r.width;
  o.bounds_height = r.height;
  // Screen steps belong to the room they were counted in. When the counters differ they are left
  // over from an earlier room and must not move this one. Origin and bounds shift by the same
  // amount, so the room keeps its place within its bounds.
  if (o.large_rooms && ob.steps_counter == ob.room_counter) {
    o.room_x = screens_on(o.room_x, ob.screen_column, 240);
    o.bounds_x = screens_on(o.bounds_x, ob.screen_column, 240);
    o.room_y = screens_on(o.room_y, ob.screen_row, 176);
    o.bounds_y = screens_on(o.bounds_y, ob.screen_row, 176);
  }
}

// The placing room byte kept for the room the observer counted last: during a transition that is still the room
// being left, whose coordinates the game's camera and Link keep until the scroll ends.
bool place_of_counted_room(const kestrin_enhanced_observer &ob) {
  // The group and room are compared too, so a byte confirmed for one room cannot place another.
  return ob.place_known && ob.place_group == ob.group && ob.place_room_of == ob.room;
}

// The room byte that places the room in the world; sets in_dungeon when it could not be confirmed.
uint8_t placing_room(kestrin_guest *guest, const kestrin_guest_table_set &t, kestrin_enhanced_observer &ob,
                     const game_reading &g, kestrin_enhanced_observation &o) {
  // False while count_rooms holds back during a transition: the game already names the entered
  // room but the observer still counts the one being left. Nothing is confirmed in that time.
  const bool current = ob.group == g.group && ob.room == g.room;
  // Stores the byte together with the room it belongs to, which is what place_of_counted_room
  // checks on later frames.
  const auto confirm = [&](uint8_t place) {
    ob.place_room = place;
    ob.place_known = 1;
    ob.place_group = g.group;
    ob.place_room_of = g.room;
    return place;
  };
  // A large dungeon room is placed by its cell on the floor map, since its room number need not
  // say where it lies.
  if (current && o.large_rooms && g.dungeon != 255) {
    const uint8_t floor = kestrin_guest_read8(guest, t.dungeon_floor) & 3;
    const uint8_t position = kestrin_guest_read8(guest, t.dungeon_position) & 63;
    const uint8_t *layout = guest != nullptr ? kestrin_guest_ptr(guest, t.dungeon_layout, 256) : nullptr;
    // The layout holds 64 cells for each of four floors, eight to a row, and is believed only if
    // the cell names this very room. The cell number is then spread into a place byte: position 19
    // gives (38 & 0x70) | 3 = 0x23, row 2 and column 3.
    if (layout != nullptr && layout[floor * 64 + position] == g.room)
      return confirm(static_cast<uint8_t>(((position * 2) & 0x70) | (position & 7)));
  }
  // At rest the room number is taken as the place itself. A large dungeon room whose layout cell
  // disagrees also arrives here.
  if (current && !o.not_at_rest) return confirm(g.room);
  if (place_of_counted_room(ob)) return ob.place_room;
  // Last resort: nothing was confirmed for the counted room, so the game's room number places the
  // observation unconfirmed and nothing is stored.
  o.in_dungeon = o.large_rooms && g.dungeon != 255 ? 1 : 0;
  return g.room;
}

// Room counting: a new room grows the counter; a large room's screen step moves its screen instead.
void count_rooms(kestrin_enhanced_observer &ob, const game_reading &g, const kestrin_enhanced_observation &o,
                 bool link_read) {
  const uint8_t large = g.group & 4 ? 1 : 0;
  if (!ob.started) {
    ob.started = 1;
    if (ob.room_counter == 0) ob.room_counter = 1;  // else resumed in a restored epoch
  } else if (o.not_at_rest && (!link_read || o.in_transition)) {
    // Leaving here keeps group and room on the room being left and keeps step_pending set, so that
    // placing_room still finds the old place and the step is applied on the frame that ends it.
    return;
  } else if ((g.group == ob.stable_group && g.room == ob.stable_room) || ob.step_pending) {
    // The counter stays, so the epoch does too. Steps tied to an older counter are cleared before
    // a new one is added to them.
    if (ob.room_counter != ob.steps_counter) {
      ob.screen_column = ob.screen_row = 0;
      ob.steps_counter = ob.room_counter;
    }
    if (ob.step_pending && large && g.group == ob.group && g.room == ob.room) {
      // Directions run 0 up, 1 right, 2 down, 3 left.
      const int32_t sx[4] = {0, 1, 0, -1}, sy[4] = {-1, 0, 1, 0};
      ob.screen_column += sx[g.direction];
      ob.screen_row += sy[g.direction];
      // The remembered origin moves along with the screen. place_room will add the same 240 to
      // room_x, so for an unchanged place observe_scroll finds a difference of 0 and does not
      // shift the last scroll by a screen.
      ob.origin_x += sx[g.direction] * 240;
      ob.origin_y += sy[g.direction] * 176;
    }
  } else {
    // A higher counter opens a new epoch, which makes observe_scroll and observe_movement drop
    // their previous frame.
    ++ob.room_counter;
    ob.screen_column = ob.screen_row = 0;
    ob.steps_counter = ob.room_counter;
  }
  ob.group = ob.stable_group = g.group;
  ob.room = ob.stable_room = g.room;
  ob.large = large;
  ob.step_pending = 0;
}

// The group and room whose origin placed this observation (low byte the group).
uint16_t placed_room(const kestrin_enhanced_observer &ob, const game_reading &g) {
  // Makes the same choice as placing_room, and so must be asked after it: that call may just have
  // confirmed the counted room.
  return place_of_counted_room(ob) ? static_cast<uint16_t>(ob.group | ob.room << 8)
                                   : static_cast<uint16_t>(g.group | g.room << 8);
}

// The game's scroll as world positions: within an epoch the previous frame's, matching the picture shown. The
// last position moves with the room origin only while the same room places it: at a scroll's end the entered room
// takes over from the room left, and the last position was already the entered room's.
void observe_scroll(kestrin_guest *guest, const kestrin_guest_table_set &t, kestrin_enhanced_observer &ob,
                    uint16_t place, kestrin_enhanced_observation &o) {
  // The game's word is read as signed, so 0xFFF8 is a camera at -8 and not at 65528.
  const int32_t cx = static_cast<int16_t>(kestrin_guest_read16(guest, t.view_x));
  const int32_t cy = static_cast<int16_t>(kestrin_guest_read16(guest, t.view_y));
  const uint8_t b1 = kestrin_guest_read8(guest, t.screen_offset_x), b2 = kestrin_guest_read8(guest, t.screen_offset_y);
  // With no earlier frame in this epoch there is nothing to delay, so this frame's own values are
  // reported.
  if (!ob.have_scroll || ob.scroll_epoch != o.epoch) {
    o.scroll_x = o.room_x + cx;
    o.scroll_y = o.room_y + cy;
    o.camera_x = cx;
    o.camera_y = cy;
    o.screen_offset_x = b1;
    o.screen_offset_y = b2;
  } else {
    const bool same_room = ob.scroll_place == place;
    o.scroll_x = ob.scroll_x + (same_room ? o.room_x - ob.origin_x : 0);
    o.scroll_y = ob.scroll_y + (same_room ? o.room_y - ob.origin_y : 0);
    o.camera_x = ob.camera_x;
    o.camera_y = ob.camera_y;
    o.screen_offset_x = static_cast<int32_t>(ob.screen_bytes & 0xFF);
    o.screen_offset_y = static_cast<int32_t>((ob.screen_bytes >> 8) & 0xFF);
  }
  // Compared with the last camera before it is overwritten below. observe_movement reads these two
  // flags later in the same frame.
  ob.camera_x_still = cx == ob.camera_x ? 1 : 0;
  ob.camera_y_still = cy == ob.camera_y ? 1 : 0;
  ob.prev_camera_x = ob.camera_x;
  ob.prev_camera_y = ob.camera_y;
  ob.camera_x = cx;
  ob.camera_y = cy;
  ob.same_scroll_room = ob.scroll_place == place ? 1 : 0;
  ob.scroll_x = o.room_x + cx;
  ob.scroll_y = o.room_y + cy;
  ob.origin_x = o.room_x;
  ob.origin_y = o.room_y;
  ob.scroll_place = place;
  // Packed with x in the low byte and y in the next, as the delayed branch above unpacks it.
  ob.screen_bytes = uint64_t{b1} | uint64_t{b2} << 8;
  ob.scroll_epoch = o.epoch;
  ob.have_scroll = 1;
  // Taken on the first frame of a transition and kept until the next one begins. It uses this
  // frame's camera, not the delayed one.
  if (o.in_transition && !ob.was_in_transition) {
    ob.held_scroll[0] = o.room_x + cx;
    ob.held_scroll[1] = o.room_y + cy;
  }
  ob.was_in_transition = o.in_transition;
  o.held_scroll_x = ob.held_scroll[0];
  o.held_scroll_y = ob.held_scroll[1];
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// Link's movement since the last observation, corrected in a transition by where the screen drew him.
void observe_movement(kestrin_guest *guest, kestrin_enhanced_observer &ob, const link_reading &l, int32_t lx,
                      int32_t ly, kestrin_enhanced_observation &o) {
  const uint32_t carried = guest != nullptr ? kestrin_guest_transition_carried(guest) : 0;
  // Outside a transition the reading becomes the baseline. Inside one the baseline stands still,
  // so same_carry below tells whether the value has changed since the transition began.
  if (!o.in_transition) ob.carried = carried;
  if (ob.have_prev && ob.prev_epoch == o.epoch) {
    // Within one room the room coordinates are compared, so a moved origin does not count as
    // walking. Across rooms the world positions are: from x 155 in column 3 to x 5 in column 4 is
    // 645 - 635 = 10, where room coordinates would give -150.
    const bool same_room = ob.prev_group == o.group && ob.prev_room == o.room;
    o.link_dx = same_room ? lx - ob.prev_link_room_x : o.link_x - ob.prev_link_x;
    o.link_dy = same_room ? ly - ob.prev_link_room_y : o.link_y - ob.prev_link_y;
  }
  uint16_t shown_x = 0, shown_y = 0;
  if (o.in_transition && l.read && guest != nullptr && kestrin_guest_link_shown(guest, &shown_x, &shown_y)) {
    // The high byte is the whole pixel shown. The difference is taken modulo 256 and read as
    // signed: x 2 against a shown 250 gives 8, not -248.
    const int32_t ox = static_cast<int8_t>(static_cast<uint8_t>(l.x - (shown_x >> 8)));
    const int32_t oy = static_cast<int8_t>(static_cast<uint8_t>(l.y - (shown_y >> 8)));
    // Taken before link_dx and link_dy are corrected, since the tests below need the gap to the
    // uncorrected movement.
    o.drawn_dx = ox - o.link_dx;
    o.drawn_dy = oy - o.link_dy;
    // Along the direction of travel the drawn offset wins if subpixel_on is set, the camera stood
    // still on that axis and the two differ by 2 pixels at most. Across it the drawn offset wins
    // once the carried value has changed.
    const bool vertical = o.direction == 0 || o.direction == 2;
    const bool same_carry = carried == ob.carried;
    const bool y_follows = ob.subpixel_on && ob.camera_y_still && magnitude(o.drawn_dy) <= 2;
    if (vertical) {
      if (y_follows) o.link_dy = oy;
      if (!same_carry) o.link_dx = ox;
    } else {
      if (ob.subpixel_on && ob.camera_x_still && magnitude(o.drawn_dx) <= 2) o.link_dx = ox;
      if (!same_carry) o.link_dy = oy;
    }
  }
  // The previous fractions are handed out before this frame's replace them further down.
  o.prev_frac_x = ob.prev_frac_x;
  o.prev_frac_y = ob.prev_frac_y;
  o.frac_x = l.read ? l.frac_x : 0;
  o.frac_y = l.read ? l.frac_y : 0;
  ob.have_prev = 1;
  ob.prev_link_room_x = lx;
  ob.prev_link_room_y = ly;
  ob.prev_frac_x = o.frac_x;
  ob.prev_frac_y = o.frac_y;
  ob.prev_link_x = o.link_x;
  ob.prev_link_y = o.link_y;
  ob.prev_group = o.group;
  ob.prev_room = o.room;
  ob.prev_epoch = o.epoch;
}

}  // namespace

// With neighbours the rectangle is both input (the room) and output. Without them its input is
// ignored and it becomes the map's extent.
void kestrin_enhanced_world_from_room(kestrin_enhanced_world_rect *rectangle, const kestrin_enhanced_world_rooms *rooms,
                                      int32_t width, int32_t neighbours) {
  if (rectangle == nullptr || rooms == nullptr) return;
  kestrin_enhanced_world_rect &r = *rectangle;
  const int32_t s = std::clamp(width, 0, 4096);
  if (neighbours != 0) {
    const int32_t w = r.width, h = r.height, room_x = r.x, room_y = r.y;
    // Bits of connected: 0 up, 1 right, 2 down, 3 left.
    const uint32_t up = rooms->connected & 1, right = (rooms->connected >> 1) & 1, down = (rooms->connected >> 2) & 1,
                   left = (rooms->connected >> 3) & 1;
    // Centres a span of exactly s pixels on the room, then stretches it to take in connected rooms
    // whole. For a room at 480, 160 wide, with s = 400, the span is 360 to 760; a left neighbour
    // moves it to 320 and a right one to 800.
    int32_t low = room_x - (s - w) / 2, high = room_x + s - (s - w) / 2;
    if (left) low = std::min(low, room_x - w);
    if (right) high = std::max(high, room_x + 2 * w);
    r.x = low;
    r.width = high - low;
    // Height grows by whole connected rooms and is not centred on anything.
    r.y = up ? room_y - h : room_y;
    r.height = h * static_cast<int32_t>(1 + up + down);
    return;
  }
  const auto extent = [](uint32_t size, uint32_t first, int32_t unit, int32_t &origin, int32_t &length) {
    // A size of 0 means 16 rooms, and sizes stop at 256. With 16 rooms of 160 pixels and a first
    // room of 2, the extent starts at 320 and is 2240 long. A first room at or past the size falls
    // back to origin 0 and the full length.
    const int32_t n = size == 0 ? 16 : static_cast<int32_t>(std::min<uint32_t>(size, 256));
    const int32_t f = static_cast<int32_t>(std::min<uint32_t>(first, 256));
    origin = f < n ? f * unit : 0;
    length = f < n ? (n - f) * unit : n * unit;
  };
  extent(rooms->map_width, rooms->map_x, 160, r.x, r.width);
  extent(rooms->map_height, rooms->map_y, 128, r.y, r.height);
}

int kestrin_enhanced_world_extend_to_sea(kestrin_enhanced_world_rect *rectangle,
                                         const kestrin_enhanced_world_rooms *rooms, int32_t width) {
  // Returning 0 tells place_room that its rectangle was not touched. The open water is given in
  // rooms as column, row, width and height, and scaled by the small room's 160 by 128.
  if (rectangle == nullptr || rooms == nullptr || width <= 256) return 0;
  *rectangle = {rooms->open_water[0] * 160, rooms->open_water[1] * 128, rooms->open_water[2] * 160,
                rooms->open_water[3] * 128};
  return 1;
}

// Turns a position byte into a coordinate that may be negative. Leaving left or up, values from
// 128 are past the edge, so 250 is -6; leaving right, the byte stays as it is, because Link may
// stand beyond the room's width. The axis across the travel uses the rule for rest: small rooms
// wrap from 192, large ones from 248 in x and 224 in y.
int32_t kestrin_enhanced_signed_coordinate(uint8_t value, uint32_t in_transition, uint32_t direction, uint32_t axis,
                                           uint32_t small_rooms) {
  const int32_t v = value, wrapped = v - 256;
  if (in_transition) {
    if (axis == 0 && direction == 3) return v >= 128 ? wrapped : v;
    if (axis == 1 && direction == 0) return v >= 128 ? wrapped : v;
    if (axis == 0 && direction == 1) return v;
    if (axis == 1 && direction == 2) return small_rooms || v < 224 ? v : wrapped;
  }
  if (small_rooms) return v >= 192 ? wrapped : v;
  return v >= (axis == 0 ? 248 : 224) ? wrapped : v;
}

// The steps depend on their order. Rooms are counted before they are placed, the placement gives
// Link's world position, the epoch decides whether the last frame still counts, and the scroll
// must come before the movement, which reads the camera flags it sets.
uint64_t kestrin_enhanced_observe(kestrin_guest *guest, kestrin_enhanced_observer *observer,
                                  kestrin_enhanced_observation *observation) {
  static const kestrin_guest_table_set no_tables{};
  kestrin_enhanced_observation &o = *observation;
  kestrin_enhanced_observer &ob = *observer;
  o = kestrin_enhanced_observation{};
  const kestrin_guest_table_set *tables = guest != nullptr ? kestrin_guest_tables(guest) : nullptr;
  const kestrin_guest_table_set &t = tables != nullptr ? *tables : no_tables;
  const game_reading g = read_game(guest, t);
  const uint8_t mode = g.scroll_mode & 0x7F;
  o.group = g.group;
  o.room = g.room;
  o.playing = g.game_state == 2;
  o.state_one = g.game_state == 1;
  o.sub_state = g.sub_state > 1;
  o.held_buttons = g.held;
  o.direction = g.direction;
  o.domain = group_domains[g.group & 7];
  o.small_rooms = (g.group & 4) == 0;
  o.large_rooms = o.follows_scroll = (g.group & 4) != 0;
  o.not_at_rest = mode != 1 || g.screen != 2;
  o.in_transition = (g.screen >= 3 && g.screen <= 5) || mode == 4 || mode == 8;
  // The end of a large room's screen step looks like a transition. It is reported as rest so that
  // count_rooms gets past its early return and applies the step on this frame.
  if (g.screen == 3 && mode == 4 && ob.step_pending) {
    o.not_at_rest = 0;
    o.in_transition = 0;
    o.screen_step_end = 1;
  }
  if (mode == 8) ob.step_pending = 1;

  const link_reading l = read_link(guest, g);
  const uint8_t *object = guest != nullptr ? kestrin_guest_object(guest, 0, 0) : nullptr;
  // Read from the object again because read_link reports state 10 as no position at all.
  o.link_state_10 = object != nullptr && object[4] == 10;
  count_rooms(ob, g, o, l.read);

  // The middle of a small room, kept if Link was not read and no earlier position fits;
  // link_assumed then marks it as a guess.
  int32_t lx = 80, ly = 64;
  if (l.read) {
    lx = kestrin_enhanced_signed_coordinate(l.x, o.in_transition, o.direction, 0, o.small_rooms);
    ly = kestrin_enhanced_signed_coordinate(l.y, o.in_transition, o.direction, 1, o.small_rooms);
    ob.have_link = 1;
    ob.link_room_x = lx;
    ob.link_room_y = ly;
    ob.link_place = static_cast<uint16_t>(g.group | g.room << 8);
  } else if (ob.have_link && ob.link_place == (ob.group | ob.room << 8)) {
    // The last position is reused only if it was recorded in the room the observer now counts.
    lx = ob.link_room_x;
    ly = ob.link_room_y;
  } else {
    o.link_assumed = 1;
  }

  place_room(ob, placing_room(guest, t, ob, g, o), o);
  o.link_x = o.room_x + lx;
  o.link_y = o.room_y + ly;
  // Counter 5 in domain 2 gives epoch 42; dividing by 8 gives the counter back.
  o.epoch = ob.room_counter * epoch_kinds + o.domain;
  observe_scroll(guest, t, ob, placed_room(ob, g), o);
  observe_movement(guest, ob, l, lx, ly, o);
  return o.epoch;
}

void kestrin_enhanced_observer_resume(kestrin_enhanced_observer *observer, uint64_t epoch) {
  const uint32_t map_width = observer->map_width, map_height = observer->map_height;
  const uint32_t band_width = observer->band_width;
  *observer = kestrin_enhanced_observer{};
  observer->map_width = map_width;
  observer->map_height = map_height;
  observer->band_width = band_width;
  // started is 0 again, so the next observation adopts the game's room under this counter without
  // raising it. A counter of 0 becomes 1 there.
  observer->room_counter = epoch / epoch_kinds;
}

int kestrin_enhanced_observer_can_resume(const kestrin_e11_state *state) {
  if (state == nullptr || state->ordinal >= frame_count_end) return 0;
  const uint64_t rooms = state->epoch / epoch_kinds;
  // One observation raises the counter by at most 1, starting from 1, so after ordinal 0 a counter
  // of 2 cannot have come about.
  if (rooms > state->ordinal + 1 || state->restarts > state->ordinal) return 0;
  // Without a link x the domain is not checked. With one, the low part of the epoch has to be that
  // domain and the counter at least 1.
  if (!state->has_link_x) return 1;
  return rooms >= 1 && state->domain >= 0 && state->epoch % epoch_kinds == static_cast<uint64_t>(state->domain) ? 1 : 0;
}

uint64_t kestrin_enhanced_observer_next_epoch(kestrin_guest *guest, const kestrin_enhanced_observer *observer,
                                              uint64_t epoch) {
  // Works on a copy, so the caller's observer keeps its memory while this finds the epoch the
  // first observation after a resume would carry.
  kestrin_enhanced_observer resumed = *observer;
  kestrin_enhanced_observer_resume(&resumed, epoch);
  kestrin_enhanced_observation observation{};
  return kestrin_enhanced_observe(guest, &resumed, &observation);
}

kestrin_enhanced_observation *kestrin_enhanced_observation_rebound(const kestrin_enhanced_observer *observer,
                                                                   kestrin_enhanced_observation *observation) {
  const kestrin_enhanced_observer &ob = *observer;
  kestrin_enhanced_observation &o = *observation;
  const int32_t old_x = o.room_x, old_y = o.room_y;
  const uint32_t in_dungeon = o.in_dungeon;
  place_room(ob, place_of_counted_room(ob) ? ob.place_room : o.room, o);
  o.in_dungeon = in_dungeon;
  // World positions follow the moved origin. Values relative to the room or to the last frame,
  // such as camera_x and link_dx, stay as they are.
  const int32_t dx = o.room_x - old_x, dy = o.room_y - old_y;
  o.link_x += dx;
  o.link_y += dy;
  o.scroll_x += dx;
  o.scroll_y += dy;
  o.held_scroll_x += dx;
  o.held_scroll_y += dy;
  return observation;
}
