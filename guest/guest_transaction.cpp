/*
 * Lets a policy callback steer Link through room transitions and applies its answer to the running
 * game, each part behind its own checks. Each run fills a snapshot from guest memory, calls the
 * policy and writes back what the snapshot's state permits. Runs come from the transition
 * routine's return, from its entry just after a scroll has ended, or from vblank in a frame where
 * the routine did not return. A second slot holds the swim and edge aids, which change register A
 * at hooked tests in the game; the policy's side reads their switches.
 */
#include "guest/guest_transaction.h"

#include <array>
#include <cstdlib>
#include <new>
#include <span>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_call.h"

namespace {

constexpr size_t room_table_size = 176;
constexpr size_t sprite_buffer_size = 160;
constexpr uint32_t sprite_entries = 40;
// Offsets in Link's object.
constexpr uint32_t link_enabled_at = 0, link_counter_at = 6, link_facing_at = 8, link_angle_at = 9, link_y_at = 10,
                   link_x_at = 12, link_state_at = 4, link_speed_at = 16, link_other_flags_at = 47, link_phase_at = 53;

// The guest's side of the policy, kept in the transition slot.
struct transition_state {
  // The policy, its reset callback and their owner are set and cleared together, so a state
  // without a policy has no callback left to call.
  kestrin_transition_policy_fn policy;
  kestrin_transition_reset_fn reset;
  void *owner;
  // `swim` allows carrying Link while he swims; `steps` allows the run at the routine's entry and
  // the respawn and facing writes. Both start off.
  bool swim;
  bool steps;
  bool entry;           // the policy ran at the routine's entry; its return does not run it again
  bool ran_this_frame;  // the routine returned this frame; vblank does not run the policy
  // The transition state seen by the latest policy run. A 5 here with the game now in state 2 is
  // how the end of a scroll is recognized.
  uint8_t last_state;
  // Vblanks passed over since the policy last ran; handed to it in the next snapshot and then
  // cleared, so it can make up for the frames it did not see.
  uint32_t skipped_since_call;
  uint32_t carried, end_steps, respawns, put_back, back_forced, cross_started, swim_steps, vblank_skipped;
  std::array<uint32_t, 8> vblank_writes;
};

// The swim hold and continuous line, kept in the swim slot. The policy reads its switches. Arming happens
// once; switching off only clears the switch and the hooks then do nothing.
struct aid_state {
  // Each aid has a switch and an armed flag. The flag records that its hooks are in place and is
  // not cleared when the switch goes off, so switching on again adds no second set.
  bool hold;
  bool swim_armed;
  uint32_t mermaid_strokes, flippers_strokes;
  bool line;
  bool edges_armed;
  uint8_t map_edges[2];
  std::array<uint32_t, 4> line_counts;  // held back, still triggered, triggered beyond the edge, as the game would
  // While set, the game's simulated input reads as 0 both for the policy and for the edge test.
  bool scene_walks_taken;
};

// The four edge events must stay consecutive and in the order of the directions: the handler gets
// the direction by subtracting event_edge_up from the type.
enum : uint32_t {
  event_mermaid_stroke = 42,
  event_flippers_stroke = 43,
  event_edge_up = 56,  // 56..59: the edge tests of directions 0..3
  event_edge_left = 59,
};

transition_state *transition_of(const kestrin_guest *guest) {
  return static_cast<transition_state *>(kestrin_guest_feature_state(guest, kestrin_guest_slot_transition));
}

aid_state *aids_of(const kestrin_guest *guest) {
  return static_cast<aid_state *>(kestrin_guest_feature_state(guest, kestrin_guest_slot_swim));
}

bool line_on(const kestrin_guest *guest) {
  const aid_state *aids = aids_of(guest);
  return aids && aids->line;
}

// ---- Reading the snapshot

uint8_t byte_of(kestrin_guest *g, uint32_t entry) { return kestrin_guest_read8(g, entry); }

uint32_t offset_entry(uint32_t entry, uint32_t offset) {
  return kestrin_guest_address(static_cast<uint16_t>(kestrin_guest_address_of(entry) + offset),
                               kestrin_guest_bank_of(entry));
}

// Bytes copied from a table entry into the snapshot as they are.
struct byte_input {
  // Both sides are pointers to members, so one loop can copy every row: the table entry gives the
  // guest address, the field gives the place in the snapshot. A new plain byte input needs just
  // another row.
  uint8_t kestrin_transition_snapshot::*field;
  uint32_t kestrin_guest_table_set::*entry;
};

using S = kestrin_transition_snapshot;
using T = kestrin_guest_table_set;
// clang-format off
constexpr byte_input byte_inputs[] = {
    {&S::group, &T::active_group},           {&S::large_room, &T::large_room},
    {&S::play_mode, &T::game_state},          {&S::play_submode, &T::play_submode},
    {&S::menu_state, &T::text_state},        {&S::link_flags, &T::link_flags},
    {&S::scroll_mode, &T::scroll_mode},      {&S::transition_state, &T::transition_state},
    {&S::transition_substate, &T::transition_substate}, {&S::input_6, &T::policy_input_6},
    {&S::speed, &T::speed},                  {&S::input_7, &T::policy_input_7},
    {&S::input_8, &T::policy_input_8},       {&S::link_slot_page, &T::link_slot_page},
    {&S::input_10, &T::policy_input_10},     {&S::input_11, &T::policy_input_11},
    {&S::link_mode, &T::link_mode},
    {&S::input_13, &T::policy_input_13},     {&S::swim_mode, &T::swim_mode},
    {&S::input_15, &T::policy_input_15},     {&S::input_16, &T::policy_input_16},
    {&S::input_17, &T::policy_input_17},     {&S::input_18, &T::policy_input_18},
    {&S::input_19, &T::policy_input_19},     {&S::input_20, &T::policy_input_20},
    {&S::input_21, &T::policy_input_21},     {&S::input_22, &T::policy_input_22},
    {&S::input_25, &T::policy_input_25},     {&S::input_26, &T::policy_input_26},
    {&S::input_27, &T::policy_input_27},     {&S::input_28, &T::policy_input_28},
    {&S::input_29, &T::policy_input_29},     {&S::input_30, &T::policy_input_30},
    {&S::input_31, &T::policy_input_31},     {&S::input_32, &T::steering},
    {&S::held_keys, &T::held_keys},          {&S::pressed_keys, &T::pressed_keys},
    {&S::input_35, &T::policy_input_35},     {&S::input_36, &T::policy_input_36},
    {&S::input_37, &T::policy_input_37},     {&S::input_38, &T::policy_input_38},
    {&S::bound_x, &T::bound_x},              {&S::bound_y, &T::bound_y},
    {&S::room, &T::active_room},             {&S::input_41, &T::policy_input_41},
    {&S::palette_thread_mode, &T::palette_thread_mode}, {&S::tileset_palette, &T::tileset_palette},
    {&S::loaded_tileset_palette, &T::loaded_tileset_palette},
    {&S::input_42, &T::policy_input_42},     {&S::input_43, &T::policy_input_43},
    {&S::state_modifier, &T::state_modifier}, {&S::input_45, &T::policy_input_45},
    {&S::input_47, &T::policy_input_47},     {&S::input_48, &T::policy_input_48},
    {&S::input_49, &T::policy_input_49},
};
// clang-format on

uint16_t word_at(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put_word(uint8_t *p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// Without Link's object the state is 0xFF, which fails the test for 1 in `standing`, so the checks
// built on it refuse to act. The angle 0xFF likewise lies outside 0..31.
void fill_link(kestrin_guest *g, S &s) {
  const uint8_t *link = kestrin_guest_object(g, 0, 0);
  if (!link) {
    s.link_state = 0xFF;
    s.link_angle = 0xFF;
    return;
  }
  s.link_state = link[link_state_at];
  // Positions are 16-bit with the pixel in the high byte and 1/256 pixels in the low byte: 0x5080
  // is pixel 80 and a half.
  s.link_x = word_at(link + link_x_at);
  s.link_y = word_at(link + link_y_at);
  s.link_speed = link[link_speed_at];
  s.link_other_flags = link[link_other_flags_at];
  s.link_enabled = link[link_enabled_at];
  s.link_angle = link[link_angle_at];
  s.link_direction = link[link_facing_at];
  s.stroke_phase = link[link_phase_at];
  s.link_counter = link[link_counter_at];
}

// A flag range as a pointer and a length; none and 0 unless the whole range can be read.
const uint8_t *span_of(kestrin_guest *g, const kestrin_guest_span &span, uint16_t &length) {
  const uint8_t *p = span.length ? kestrin_guest_ptr(g, span.start, span.length) : nullptr;
  length = p ? span.length : 0;
  return p;
}

void fill_flags(kestrin_guest *g, const T &t, S &s) {
  s.global_flags = span_of(g, t.flag_ranges[0], s.global_flags_length);
  s.flags_c = span_of(g, t.flags_c, s.flags_c_length);
  s.room_flags_all = span_of(g, t.flag_ranges[1], s.room_flags_length);
  s.flags_d = span_of(g, t.flags_d, s.flags_d_length);
  // The room flags hold one page of 256 bytes per group page; the range may cover only some of them.
  const kestrin_guest_span &rooms = t.flag_ranges[1];
  if (kestrin_guest_present(rooms.start)) {
    // The single byte and the whole page are checked separately. With a range of 0x180 bytes, page
    // offset 0x100 and room 0x20, the byte at 0x120 is read, but the page would end at 0x200, so
    // `room_flags` stays null.
    const uint32_t page = 256 * kestrin_compat_room_flag_page(kestrin_guest_profile(g), s.group);
    if (page + s.room < rooms.length) {
      s.room_flag = byte_of(g, offset_entry(rooms.start, page + s.room));
    }
    if (page + 256 <= rooms.length) {
      s.room_flags = kestrin_guest_ptr(g, offset_entry(rooms.start, page), 256);
    }
  }
}

// Hands out pointers to the room tables just in the phases listed here. Scroll mode 8 gives the
// tables, except at vblank in state 3; the entered room's tables come at the routine (reason 0)
// once the game is back in mode 1 and state 2. Elsewhere the pointers stay null, and a policy must
// expect that.
void fill_tables(kestrin_guest *g, const T &t, int reason, S &s) {
  if (s.scroll_mode == 8 && !(reason == 1 && s.transition_state == 3)) {
    s.room_tiles_b = kestrin_guest_ptr(g, t.room_tiles_b, room_table_size);
    s.room_tiles_a = kestrin_guest_ptr(g, t.room_tiles, room_table_size);
  }
  if (reason == 0 && s.scroll_mode == 1 && s.transition_state == 2) {
    s.entered_tiles_b = kestrin_guest_ptr(g, t.room_tiles_b, room_table_size);
    s.entered_tiles_a = kestrin_guest_ptr(g, t.room_tiles, room_table_size);
  }
  if (reason == 0) {
    s.link_object = kestrin_guest_wram(g, 1);
  }
}

void fill_constants(kestrin_guest *g, const T &t, S &s) {
  const kestrin_compat *profile = kestrin_guest_profile(g);
  s.family = kestrin_compat_family(profile);
  s.ages_water_rules = static_cast<uint8_t>(kestrin_compat_ages_water_rules(profile));
  s.room_code_replay = static_cast<uint8_t>(kestrin_compat_room_code_replay(profile));
  s.tileset_override_rules = static_cast<uint8_t>(kestrin_compat_tileset_override_rules(profile));
  s.map_width = static_cast<uint8_t>(kestrin_compat_group_map_width(profile, s.group));
  s.map_height = static_cast<uint8_t>(kestrin_compat_group_map_height(profile, s.group));
  s.map_x = static_cast<uint8_t>(kestrin_compat_group_map_left(profile, s.group));
  s.map_y = static_cast<uint8_t>(kestrin_compat_group_map_top(profile, s.group));
  s.table_address_bank = kestrin_guest_bank_of(t.tile_type_table);
  s.table_address = kestrin_guest_address_of(t.tile_type_table);
  for (size_t i = 0; i < 4; ++i) {
    s.rom_addresses[i][0] = kestrin_guest_bank_of(t.rom_addresses[i]);
    s.rom_addresses[i][1] = kestrin_guest_address_of(t.rom_addresses[i]);
  }
  s.table_constant = t.policy_constant;
  s.table_constants_16[0] = t.policy_constants_16[0];
  s.table_constants_16[1] = t.policy_constants_16[1];
}

void fill_snapshot(kestrin_guest *g, int reason, S &s) {
  const T &t = *kestrin_guest_tables(g);
  // The plain bytes come first because later steps read them from the snapshot: the flags need
  // group and room, the tables need scroll mode and transition state, the constants need the
  // group.
  for (const byte_input &input : byte_inputs) {
    s.*input.field = byte_of(g, t.*input.entry);
  }
  // The raw byte is kept beside the masked direction because bit 7 marks a requested transition:
  // 0x81 gives direction 1 and direction_byte 0x81.
  s.direction = byte_of(g, t.transition_direction) & 3;
  s.direction_byte = byte_of(g, t.transition_direction);
  const uint8_t *io = kestrin_guest_io(g);
  // The low three bits of the scroll register for the direction's axis: SCX (0x43) for right and
  // left, SCY (0x42) for up and down. 0xFF cannot occur as a fine scroll and means the registers
  // were not available.
  s.fine_scroll = io ? static_cast<uint8_t>(io[(s.direction & 1) ? 0x43 : 0x42] & 7) : uint8_t{0xFF};
  fill_link(g, s);
  s.link_animation_counter = byte_of(g, t.scroll_variables[0]);
  s.link_animation_frame = byte_of(g, t.scroll_variables[1]);
  s.link_animation_extra = byte_of(g, t.scroll_variables[2]);
  s.scroll_word = kestrin_guest_read16(g, t.scroll_pointer);
  s.stroke_maximum = byte_of(g, t.swim_variables[0]);
  s.stroke_timer = byte_of(g, t.swim_variables[1]);
  s.stroke_period = byte_of(g, t.swim_variables[2]);
  s.stroke_counter = byte_of(g, t.swim_variables[3]);
  s.input_23_set = kestrin_guest_read16(g, t.policy_input_23) != 0;
  // Set when one of the five bytes is not 0. When the table does not list the entry, the loop does
  // not run and the field stays false.
  for (uint32_t i = 0; i < 5 && kestrin_guest_present(t.policy_input_24); ++i) {
    s.input_24_set = s.input_24_set || byte_of(g, offset_entry(t.policy_input_24, i)) != 0;
  }
  if (const uint8_t *three = kestrin_guest_ptr(g, t.policy_input_46, 3)) {
    s.input_46[0] = three[0];
    s.input_46[1] = three[1];
    s.input_46[2] = three[2];
  }
  s.input_44 = kestrin_guest_read8_or(g, t.policy_input_44, 0xFF);
  for (uint32_t i = 0; i < 6; ++i) {
    if (const uint8_t *p = kestrin_guest_ptr(g, t.six_bytes[i], 1)) {
      s.six_bytes[i] = *p;
      // One bit for each byte that could be read, so the policy can tell a byte of value 0 from
      // one that was not available: bytes 0 and 2 read give 0b101.
      s.six_bytes_read = static_cast<uint8_t>(s.six_bytes_read | 1u << i);
    }
  }
  s.view_x = kestrin_guest_read16(g, t.view_x);
  s.view_y = kestrin_guest_read16(g, t.view_y);
  s.swim_sped = kestrin_guest_swim_sped(g);
  s.swim_hold = kestrin_guest_swim_hold(g);
  s.simulated_input = kestrin_guest_simulated_input(g);
  s.frame = kestrin_guest_frame(g);
  fill_flags(g, t, s);
  fill_tables(g, t, reason, s);
  fill_constants(g, t, s);
}

// ---- Where the guest may write

// A game variable of `length` bytes in WRAM bank 0 (C000-CFFF).
uint8_t *wram0_at(kestrin_guest *g, uint32_t entry, size_t length = 1) {
  // The address is widened to 32 bits so that address plus length cannot wrap. The whole range
  // must fit: 0xCFFF with length 1 passes, with length 2 it ends at 0xD001 and gives null.
  const uint32_t address = kestrin_guest_address_of(entry);
  if (!kestrin_guest_present(entry) || address < 0xC000 || address + length > 0xD000) {
    return nullptr;
  }
  return kestrin_guest_ptr(g, entry, length);
}

// A game variable of `length` bytes on Link's page of WRAM bank 1 (D000-D0FF).
uint8_t *link_page_at(kestrin_guest *g, uint32_t entry, size_t length = 1) {
  // Bank numbers 0 and 1 are both accepted for this window, and the range must end by 0xD100, so a
  // wrong table entry cannot lead to a write into another object's page.
  const uint32_t address = kestrin_guest_address_of(entry);
  const uint8_t bank = kestrin_guest_bank_of(entry);
  if (!kestrin_guest_present(entry) || bank > 1 || address < 0xD000 || address + length > 0xD100) {
    return nullptr;
  }
  return kestrin_guest_ptr(g, entry, length);
}

// A byte in high RAM (FF80-FFFE).
uint8_t *hram_at(kestrin_guest *g, uint32_t entry) {
  // The upper limit leaves out 0xFFFF, which is the interrupt enable register and not memory.
  const uint32_t address = kestrin_guest_address_of(entry);
  return kestrin_guest_present(entry) && address >= 0xFF80 && address < 0xFFFF ? kestrin_guest_ptr(g, entry, 1)
                                                                               : nullptr;
}

// ---- Tests on the snapshot

bool standing(const S &s) {
  // The common ground of the write checks: play mode 2, no menu, and Link's object on page D0 in
  // state 1. Callers add the phase of the transition they need.
  return s.play_mode == 2 && s.play_submode <= 1 && s.menu_state == 0 && !(s.link_flags & 0x20) && s.direction <= 3 &&
         s.input_8 == 0 && s.link_slot_page == 0xD0 && s.input_10 == 0 && s.link_state == 1;
}

bool in_transition(const S &s) { return s.transition_state >= 3 && s.transition_state <= 5; }

// The middle of a transition: states 3 to 5 in scroll mode 4 or 8. It excludes `playing_still`,
// which wants state 2 in mode 1, so no snapshot passes both.
bool transition_state_safe(const S &s) {
  return standing(s) && in_transition(s) && (s.scroll_mode == 4 || s.scroll_mode == 8);
}

bool playing_still(const S &s) { return standing(s) && s.transition_state == 2 && s.scroll_mode == 1; }

bool unhindered(const S &s) {
  // Bit 7 of input_11 must be set, while input_21 may have bit 7 set but no lower bit. The other
  // inputs named here must all be 0.
  return (s.input_11 & 0x80) && !s.input_13 && !s.input_15 && !s.input_16 && !s.input_17 && !s.input_19 &&
         !s.input_20 && !s.input_22 && !s.input_23_set && !s.input_24_set && !s.input_26 && !s.input_27 &&
         !(s.input_21 & 0x7F);
}

// Link swims in one of the two forms the policy carries: on the surface of water he walks into (area bit
// 0x40, on foot), or in the swim the game runs itself.
bool swimming(const S &s, bool swim) {
  const bool surface = (s.link_flags & 0x40) && s.swim_mode == 0 && s.link_mode == 16;
  // The mask 0x4F ignores bits 4, 5 and 7 of the swim mode: 0x83 counts as 3, while 0x43 does not.
  // With `swim` off the result is false for both forms.
  const bool diving = !(s.link_flags & 0x40) && (s.swim_mode & 0x4F) == 3 && (s.link_mode == 11 || s.link_mode == 12);
  return swim && (surface || diving);
}

uint8_t pixel_after(uint16_t position, int16_t delta) {
  // The sum is signed and then cut to a byte, so going past the top wraps high: position 0x0080
  // moved by -0x100 is -128, which gives pixel 255.
  return static_cast<uint8_t>((static_cast<int32_t>(position) + delta) >> 8);
}

// The line Link is held inside of, in pixels: past it toward the bottom (right) edge the room ends.
int bottom_line(const S &s) { return s.bound_y + 1 + (s.swim_mode == 0 ? 5 : 0); }
// These two lines must agree with `edge_threshold`, which lets the game start its transition past
// the same pixels: bound + 5 to the right, and bound + 6 on foot or bound + 1 swimming toward the
// bottom.
int right_line(const S &s) { return s.bound_x + 5; }

// Whether Link, moved by (dx, dy), lies beyond the line toward edge d. Up and left wrap below 0 to 192 and
// 208 and up.
bool beyond_line(const S &s, uint8_t d, int16_t dx, int16_t dy) {
  // Directions run 0 up, 1 right, 2 down, 3 left. Right and down stop short of 208 and 192 because
  // higher pixels are wraps from the opposite edge: x = 250 is beyond the left edge, not the right
  // one.
  const int y = pixel_after(s.link_y, dy);
  const int x = pixel_after(s.link_x, dx);
  switch (d) {
    case 0:
      return y >= 192;
    case 1:
      return right_line(s) < x && x < 208;
    case 2:
      return bottom_line(s) < y && y < 192;
    case 3:
      return x >= 208;
    default:
      return false;
  }
}

// ---- Applying an answer

struct apply_context {
  // Carries one policy run through the apply steps. The snapshot `s` is not refreshed after
  // writes, so each step judges by the state before the run; what earlier steps did is passed on
  // in the flags at the end.
  kestrin_guest *g;
  const T &t;
  transition_state &st;
  const S &s;
  const kestrin_transition_action &a;
  int reason;
  bool line;
  bool changed = false;
  bool put_back = false;  // the line put Link back: he is not moved
  bool carried = false;
  bool carried_swimming = false;
};

bool scroll_end_safe(const apply_context &c) {
  // True for the one step at the routine's entry just after a scroll: the last run saw state 5 and
  // the game is now back in normal play. It works because last_state is updated at the end of a
  // run and not at its start.
  return (c.a.end_check || c.a.set_respawn) && c.st.entry && c.st.last_state == 5 && playing_still(c.s);
}

bool edge_walk_back_safe(const apply_context &c, uint8_t d, int16_t dx, int16_t dy) {
  const S &s = c.s;
  // Link would cross back over the line in the step that ends a scroll. This needs the continuous
  // line switched on and the run at the routine's entry; the other runs do not get past this test.
  if (!c.line || !c.st.entry || !beyond_line(s, d, dx, dy)) {
    return false;
  }
  if (s.large_room || !s.link_enabled || s.input_37 || !playing_still(s) || !unhindered(s)) {
    return false;
  }
  // On foot nothing more is asked. When one of the three signs says Link is not walking, he must
  // be in a swim form that the policy carries.
  const bool off_foot = s.link_mode != 16 || (s.link_flags & 0x40) || s.swim_mode;
  return !off_foot || swimming(s, c.st.swim);
}

void line_put_back(apply_context &c, uint8_t d, int16_t dx, int16_t dy) {
  const S &s = c.s;
  uint8_t *link = kestrin_guest_object(c.g, 0, 0);
  // The move is tested again here because callers also arrive when the walk-back was refused for
  // another reason, and then Link may not be beyond the line at all.
  if (!c.line || s.large_room || d > 3 || !beyond_line(s, d, dx, dy) || !link) {
    return;
  }
  switch (d) {
    case 0:
      put_word(link + link_y_at, 0);
      break;
    case 1:
      // Puts Link exactly on the line with no fraction: with bound_x 150 he lands on 0x9B00, pixel
      // 155. The line test asks for more than 155, so he does not count as beyond it any more. The
      // other axis is left as it is.
      put_word(link + link_x_at, static_cast<uint16_t>(right_line(s) << 8));
      break;
    case 2:
      put_word(link + link_y_at, static_cast<uint16_t>(bottom_line(s) << 8));
      break;
    default:
      put_word(link + link_x_at, 0);
      break;
  }
  ++c.st.put_back;
  // Stops `carry_link` from moving him in the same run: it computes from the snapshot's position,
  // which is older than this write, and would undo it.
  c.put_back = true;
  c.changed = true;
}

// Link swimming at the edge with the right stroke phase may be pushed across it.
bool may_push_swimming(const apply_context &c, uint8_t d) {
  const S &s = c.s;
  // With the continuous line in an ordinary room Link must be right at the edge: 1 pixel instead
  // of 6 at the top and left, and 4 pixels further out at the right.
  const bool narrow = c.line && !s.input_38 && !s.large_room;
  const int near = narrow ? 1 : 6;
  const int right_slack = narrow ? 4 : 0;
  const int y = s.link_y >> 8;
  const int x = s.link_x >> 8;
  bool at_edge = false;
  switch (d) {
    case 0:
      at_edge = y <= near;
      break;
    case 1:
      at_edge = x >= s.bound_x + right_slack && x < 192;
      break;
    case 2:
      at_edge = y >= s.bound_y + ((s.link_flags & 0x40) && c.line ? 5 : 0) && y < 192;
      break;
    default:
      at_edge = x <= near;
      break;
  }
  // Steering angles run 0 to 31 with 8 per direction, so this is the steering relative to the
  // edge: for the right edge (d = 1), steering 8 gives 0 and steering 24 gives 16.
  const int angle = s.input_32 - 8 * d;
  // Bit 7 in the steering always passes. Narrow refuses steering within 4 of straight away from
  // the edge: 16 + 20 is 36, masked to 4, not above 8. Otherwise the steering must be at a right
  // angle to the edge, such as 16 for the right edge: 8 - 8 is 0.
  const bool phase =
      (s.input_32 & 0x80) || (narrow && ((angle + 20) & 0x1F) > 8) || (!narrow && ((angle - 8) & 0xF) == 0);
  const bool water_ok = !(s.link_flags & 0x40) || narrow;
  return c.st.swim && at_edge && s.link_enabled && phase && !s.input_36 && !s.input_37 && !s.input_38 &&
         s.scroll_mode == 1 && water_ok && standing(s) && unhindered(s) && swimming(s, c.st.swim);
}

// Asks the game itself to start the transition by setting bit 7 in its direction variable. When
// neither a swimming push nor a walk back is allowed, the entry run with the line on holds Link at
// the line instead.
void push_across(apply_context &c, uint8_t *direction) {
  const uint8_t d = c.a.edge_direction;
  if (direction && d <= 3 && (may_push_swimming(c, d) || edge_walk_back_safe(c, d, c.a.dx, c.a.dy))) {
    *direction = static_cast<uint8_t>(d | 0x80);
    c.changed = true;
    if (c.line && c.st.entry && !c.a.set_swim) {
      ++c.st.back_forced;
    }
    return;
  }
  if (c.line && c.st.entry) {
    line_put_back(c, d, c.a.dx, c.a.dy);
  }
}

// Withdraws a pending request by clearing bit 7, and the direction stays in the low bits. The move
// passed on is 0, so Link is put back just when he already stands beyond the line.
void cancel_request(apply_context &c, uint8_t *direction) {
  if ((c.st.swim || c.line) && direction && (*direction & 0x80)) {
    *direction = static_cast<uint8_t>(*direction & 0x7F);
    c.changed = true;
    line_put_back(c, c.a.edge_direction, 0, 0);
  }
}

// Starts the transition directly, with mode 4, state 3 and a direction without the request bit.
// The three variables are located before the first write, so the game does not get a half-started
// transition. A refused start ends with Link on the line.
void start_crossing(apply_context &c, uint8_t *direction) {
  if (!c.line || !c.st.entry) {
    return;
  }
  const uint8_t d = c.a.edge_direction;
  uint8_t *mode = wram0_at(c.g, c.t.scroll_mode);
  uint8_t *state = wram0_at(c.g, c.t.transition_state);
  if (mode && state && direction && d <= 3 && edge_walk_back_safe(c, d, c.a.dx, c.a.dy)) {
    *mode = 4;
    *state = 3;
    *direction = d;
    // A request value that is already there is kept; 0x80 is written over 0 alone.
    if (uint8_t *request = wram0_at(c.g, c.t.scroll_request); request && *request == 0) {
      *request = 0x80;
    }
    ++c.st.cross_started;
    c.changed = true;
    return;
  }
  line_put_back(c, d, c.a.dx, c.a.dy);
}

void apply_edge(apply_context &c) {
  // Edge answers apply at the routine, not at vblank, and in state 2, before a transition has
  // begun. Edge mode 0, the value in an empty answer, asks for nothing.
  if (c.reason != 0 || c.a.edge_mode == 0 || c.s.play_mode != 2 || c.s.transition_state != 2) {
    return;
  }
  uint8_t *direction = wram0_at(c.g, c.t.transition_direction);
  switch (c.a.edge_mode) {
    case 1:
      push_across(c, direction);
      break;
    case 2:
      cancel_request(c, direction);
      break;
    case 3:
      start_crossing(c, direction);
      break;
    default:
      break;
  }
}

void apply_scroll_request(apply_context &c) {
  uint8_t *request = wram0_at(c.g, c.t.scroll_request);
  // Clears the exact value 0x80 in scroll mode 8 and leaves another request untouched. This
  // happens whatever the policy answered.
  if (request && *request == 0x80 && c.s.scroll_mode == 8) {
    *request = 0;
    c.changed = true;
  }
}

void apply_hram_bits(apply_context &c) {
  const S &s = c.s;
  // Waits until no transition is in states 3 to 5, the palette thread is idle and the wanted
  // tileset palette is the loaded one; otherwise the bits are dropped for this run.
  if (!c.a.hram_bits || s.play_mode != 2 || s.play_submode > 1 || in_transition(s) || s.palette_thread_mode != 0 ||
      s.tileset_palette != s.loaded_tileset_palette) {
    return;
  }
  if (uint8_t *flags = hram_at(c.g, c.t.hram_flags)) {
    *flags = static_cast<uint8_t>(*flags | (c.a.hram_bits & 0xFC));
    c.changed = true;
  }
}

// Link's sprites: the entries of a 40-entry OAM copy that lie next to Link's pixel (x, y) as drawn from the
// camera (view_x, view_y). At most two are his; a third means the guess is unsafe and nothing moves.
void shift_link_sprites(uint8_t *entries, const S &s, uint8_t x, uint8_t y, uint8_t shift_x, uint8_t shift_y,
                        bool swimming_now) {
  const int slack = swimming_now ? 6 : 0;  // a swimming Link's sprites bob below his position
  std::array<uint8_t *, 2> taken{};
  uint32_t count = 0;
  const auto drawn = [](const uint8_t *e) { return e[0] >= 1 && e[0] <= 159 && e[1] != 0; };
  // Tiles 0x70 to 0x73 with attribute bit 3, which selects the second tile bank on the Game Boy
  // Color. While swimming just these count; on foot another sprite at y 32 or more may also match
  // by position.
  const auto link_tile = [](const uint8_t *e) { return (e[2] & 0xFC) == 0x70 && (e[3] & 8); };
  for (uint32_t i = 0; i < sprite_entries; ++i) {
    uint8_t *e = entries + 4 * i;
    if (!drawn(e) || !(link_tile(e) || (!swimming_now && e[0] >= 32))) {
      continue;
    }
    // The distance from where Link's sprite should be, modulo 256: OAM y is the screen line plus
    // 16, and 8 more are taken off. With the camera at 0 and Link at (80, 72), an entry at y 96
    // and x 80 gives (0, 0), and one at x 88 gives rx 8.
    const auto ry = static_cast<uint8_t>(e[0] + s.view_y - y - 24);
    const auto rx = static_cast<uint8_t>(e[1] + s.view_x - x);
    // Accepts 2 pixels up or down, with more room below for swimming. Across, it takes -3 to 2 for
    // the left half and 5 to 10 for the right half, which stands 8 pixels further on.
    if (!((ry <= 2 + slack || ry >= 254) && (rx < 3 || rx > 252 || (rx >= 5 && rx <= 10)))) {
      continue;
    }
    if (count == 2) {
      return;
    }
    taken[count++] = e;
  }
  // When a swimming Link has no match by position, his tiles alone decide. The first tile found
  // sets the row and others must share its y, so the pair stays together; a third in that row
  // again means no move.
  if (count == 0 && swimming_now) {
    for (uint32_t i = 0; i < sprite_entries; ++i) {
      uint8_t *e = entries + 4 * i;
      if (!drawn(e) || !link_tile(e) || (count > 0 && e[0] != taken[0][0])) {
        continue;
      }
      if (count == 2) {
        return;
      }
      taken[count++] = e;
    }
  }
  // Entries are written after the search is over, so giving up in the middle leaves all of them as
  // they were. Adding modulo 256 lets a shift of 0xFF move a sprite back by one.
  for (uint32_t i = 0; i < count; ++i) {
    taken[i][0] = static_cast<uint8_t>(taken[i][0] + shift_y);
    taken[i][1] = static_cast<uint8_t>(taken[i][1] + shift_x);
  }
}

// Moves Link's entries in the game's sprite buffer and, when `oam` is set, in OAM too.
void shift_sprites_everywhere(apply_context &c, uint16_t from_x, uint16_t from_y, int shift_x, int shift_y, bool oam) {
  // The buffer and OAM are searched separately, since the same entry number need not be Link in
  // both. Negative shifts become their byte form here.
  const bool swimming_now = c.carried_swimming;
  const auto x = static_cast<uint8_t>(from_x >> 8);
  const auto y = static_cast<uint8_t>(from_y >> 8);
  const auto sx = static_cast<uint8_t>(shift_x);
  const auto sy = static_cast<uint8_t>(shift_y);
  if (uint8_t *buffer = wram0_at(c.g, c.t.sprite_buffer, sprite_buffer_size)) {
    shift_link_sprites(buffer, c.s, x, y, sx, sy, swimming_now);
  }
  if (oam) {
    if (uint8_t *live = kestrin_guest_oam_writable(c.g)) {
      shift_link_sprites(live, c.s, x, y, sx, sy, swimming_now);
    }
  }
}

// Counts whole pixels crossed and not distance: from 0x01FF to 0x0200 is one pixel, from 0x0200 to
// 0x02FF is none. Sprites move by this value, so they stay in step with Link's pixel.
int pixel_difference(uint16_t to, uint16_t from) { return (to >> 8) - (from >> 8); }

void move_link(apply_context &c, uint8_t *link) {
  const S &s = c.s;
  const auto new_x = static_cast<uint16_t>(s.link_x + c.a.dx);
  const auto new_y = static_cast<uint16_t>(s.link_y + c.a.dy);
  put_word(link + link_x_at, new_x);
  put_word(link + link_y_at, new_y);
  c.changed = true;
  if (c.a.shift_sprites) {
    ++c.st.carried;
    // At the routine the shift starts from the snapshot's position and touches the buffer alone.
    // At vblank it starts from the pending position, reaches OAM as well and stores the new
    // position as pending, so the same distance is not added again on the next frame.
    if (c.reason == 0) {
      shift_sprites_everywhere(c, s.link_x, s.link_y, pixel_difference(new_x, s.link_x),
                               pixel_difference(new_y, s.link_y), false);
    } else {
      uint16_t pending_x = 0;
      uint16_t pending_y = 0;
      kestrin_guest_link_pending(c.g, &pending_x, &pending_y);
      kestrin_guest_set_link_pending(c.g, new_x, new_y);
      // While the routine is between its entry and its return, a vblank run moves Link but leaves
      // the sprites alone.
      if (!c.st.entry) {
        shift_sprites_everywhere(c, pending_x, pending_y, pixel_difference(new_x, pending_x),
                                 pixel_difference(new_y, pending_y), true);
      }
    }
  }
  if (c.a.end_check && !transition_state_safe(s)) {
    ++c.st.end_steps;
  }
}

// Without a move, sprites drawn up to two pixels away from Link catch up with him.
void catch_up_sprites(apply_context &c, const uint8_t *link) {
  uint16_t pending_x = 0;
  uint16_t pending_y = 0;
  kestrin_guest_link_pending(c.g, &pending_x, &pending_y);
  // The difference is read as a signed byte, so a step across 0 stays small: pixel 1 after pixel
  // 255 gives 2. More than 2 pixels counts as a jump, and the sprites are not moved for it.
  const auto dx = static_cast<int8_t>(link[link_x_at + 1] - (pending_x >> 8));
  const auto dy = static_cast<int8_t>(link[link_y_at + 1] - (pending_y >> 8));
  if (dx < -2 || dx > 2 || dy < -2 || dy > 2 || (dx == 0 && dy == 0)) {
    return;
  }
  shift_sprites_everywhere(c, pending_x, pending_y, dx, dy, true);
  kestrin_guest_set_link_pending(c.g, word_at(link + link_x_at), word_at(link + link_y_at));
  c.changed = true;
}

// The two speeds in both directions; 0xF8 and 0xFC are -8 and -4 as signed bytes.
bool valid_walk_speed(uint8_t speed) { return speed == 4 || speed == 8 || speed == 0xF8 || speed == 0xFC; }

// Moves Link by the policy's step while a transition runs, or once at the end of a scroll. Whether
// he counted as carried is left in the context, because the facing, swim and scroll-variable steps
// that follow depend on it.
void carry_link(apply_context &c) {
  const S &s = c.s;
  const kestrin_transition_action &a = c.a;
  if (!transition_state_safe(s) && !scroll_end_safe(c)) {
    return;
  }
  // The walk speed is written in state 5, substate 1 or 2, and before Link's own checks, so it can
  // change even when he himself is not moved.
  if (a.scroll_end && s.transition_state == 5 && (s.transition_substate == 1 || s.transition_substate == 2) &&
      valid_walk_speed(a.walk_speed)) {
    if (uint8_t *speed = wram0_at(c.g, c.t.speed)) {
      *speed = a.walk_speed;
      c.changed = true;
    }
  }
  const bool walking = unhindered(s) && s.link_mode == 16 && s.swim_mode == 0 && !(s.link_flags & 0x40);
  const bool swims = unhindered(s) && swimming(s, c.st.swim);
  uint8_t *link = kestrin_guest_object(c.g, 0, 0);
  if (!(walking || swims) || c.put_back || !link) {
    return;
  }
  // The limits are in 1/256 pixel: 256 is one pixel a run on foot and 352 is 1.375 swimming; with
  // the continuous line they are 1.5 (384) and 1.875 (480).
  const int limit = walking ? (c.line ? 384 : 256) : (c.line ? 480 : 352);
  if (std::abs(a.dx) > limit || std::abs(a.dy) > limit) {
    return;  // an answer out of bounds changes nothing
  }
  // Set even for a step of 0: Link is in the policy's hands then too, and the later steps may
  // still write his facing or stroke.
  c.carried = true;
  c.carried_swimming = swims;
  if (a.dx || a.dy) {
    move_link(c, link);
  } else if (c.reason == 1 && !c.st.entry) {
    catch_up_sprites(c, link);
  }
}

void apply_steps(apply_context &c) {
  const S &s = c.s;
  const kestrin_transition_action &a = c.a;
  if (!c.st.steps) {
    return;
  }
  // The point must lie inside the room, at least 1 and at most the bound on each axis, and the
  // room must not be a large one. The first byte is checked against bound_y and the second against
  // bound_x.
  if (a.set_respawn && scroll_end_safe(c) && !s.large_room && a.respawn_1 >= 1 && a.respawn_1 <= s.bound_y &&
      a.respawn_2 >= 1 && a.respawn_2 <= s.bound_x) {
    if (uint8_t *respawn = wram0_at(c.g, c.t.respawn_point, 2)) {
      // The counter and the change flag move when the point really differs; rewriting the same
      // point is not counted.
      if (respawn[0] != a.respawn_1 || respawn[1] != a.respawn_2) {
        ++c.st.respawns;
        c.changed = true;
      }
      respawn[0] = a.respawn_1;
      respawn[1] = a.respawn_2;
    }
  }
  // Link may be turned while he is carried in the middle of a transition or, with the line on,
  // while he swims in a form the policy carries, even outside one.
  const bool may_face = (c.carried && transition_state_safe(s)) || (c.line && swimming(s, c.st.swim));
  uint8_t *link = kestrin_guest_object(c.g, 0, 0);
  if (a.set_facing && a.facing <= 3 && may_face && link) {
    link[link_facing_at] = a.facing;
    c.changed = true;
  }
}

void apply_swim_step(apply_context &c) {
  const kestrin_transition_action &a = c.a;
  // The answer is taken whole or not at all: speeds up to 65, phase up to 2, and an angle of 0 to
  // 31 or 0xFF. Link must also have been carried swimming in this same run.
  if (!c.line || !a.set_swim || !c.carried_swimming || a.swim_speed > 65 || a.swim_1 > 65 || a.swim_53 > 2 ||
      !(a.swim_angle == 0xFF || a.swim_angle < 32)) {
    return;
  }
  // All four variables are located before the first write, so a missing one cannot leave Link's
  // object and the swim variables describing different strokes.
  std::array<uint8_t *, 4> swim{};
  for (size_t i = 0; i < 4; ++i) {
    swim[i] = link_page_at(c.g, c.t.swim_variables[i]);
    if (!swim[i]) {
      return;
    }
  }
  uint8_t *link = kestrin_guest_object(c.g, 0, 0);
  if (!link) {
    return;
  }
  link[link_angle_at] = a.swim_angle;
  link[link_speed_at] = a.swim_speed;
  link[link_phase_at] = a.swim_53;
  link[link_counter_at] = a.swim_counter;
  *swim[0] = a.swim_1;
  *swim[1] = a.swim_2;
  *swim[2] = a.swim_3;
  *swim[3] = a.swim_4;
  ++c.st.swim_steps;
  c.changed = true;
}

void apply_scroll_variables(apply_context &c) {
  const kestrin_transition_action &a = c.a;
  // The pointer must lie in 0x4000 to 0x7FFF, the window for switchable ROM banks; the game would
  // otherwise follow it into RAM or the fixed bank.
  if (!c.carried || !a.set_scroll || !kestrin_guest_present(c.t.rom_addresses[0]) || a.scroll_pointer < 0x4000 ||
      a.scroll_pointer > 0x7FFF) {
    return;
  }
  std::array<uint8_t *, 3> bytes{};
  for (size_t i = 0; i < 3; ++i) {
    bytes[i] = link_page_at(c.g, c.t.scroll_variables[i]);
  }
  uint8_t *pointer = link_page_at(c.g, c.t.scroll_pointer, 2);
  if (!bytes[0] || !bytes[1] || !bytes[2] || !pointer) {
    return;
  }
  for (size_t i = 0; i < 3; ++i) {
    *bytes[i] = a.scroll_bytes[i];
  }
  put_word(pointer, a.scroll_pointer);
  c.changed = true;
}

// One full run. The order of the steps matters: the edge step may put Link back, which stops the
// carrying, and the carrying sets the flags that the steps after it test.
void apply_policy(kestrin_guest *g, transition_state &st, int reason) {
  if (!st.policy) {
    return;
  }
  S s{};
  fill_snapshot(g, reason, s);
  // At vblank the policy runs in states 3 and 4 alone. Other vblanks are counted and leave
  // last_state as it was, so the 5 that marks the end of a scroll has to come from a run at the
  // routine.
  if (reason == 1 && s.transition_state != 3 && s.transition_state != 4) {
    ++st.vblank_skipped;
    ++st.skipped_since_call;
    return;
  }
  s.skipped_vblanks = st.skipped_since_call;
  st.skipped_since_call = 0;
  // The answer starts with every field 0, which asks for no edge action, no move and no optional
  // write, so a policy fills in just what it wants.
  kestrin_transition_action a{};
  st.policy(st.owner, &s, &a);
  apply_context c{g, *kestrin_guest_tables(g), st, s, a, reason, line_on(g)};
  apply_scroll_request(c);
  apply_hram_bits(c);
  apply_edge(c);
  carry_link(c);
  apply_steps(c);
  apply_swim_step(c);
  apply_scroll_variables(c);
  if (reason == 1 && c.changed) {
    ++st.vblank_writes[s.transition_state & 7];
  }
  // Taken from the snapshot and not from memory: if this run started a crossing, the state 3 it
  // wrote is not recorded here, and the state before the run is.
  st.last_state = s.transition_state;
}

// ---- The transition slot

void apply_entry(kestrin_guest *g, transition_state &st) {
  const T &t = *kestrin_guest_tables(g);
  // Lets the policy run before the game's routine in one case: the last run saw state 5 and the
  // game is now in state 2 and mode 1. The run then sets last_state to 2, so the next entry does
  // not pass.
  if (!st.policy || !st.steps || st.last_state != 5 || byte_of(g, t.transition_state) != 2 ||
      byte_of(g, t.scroll_mode) != 1) {
    return;
  }
  // Stays set until the routine's return event. That keeps the return from running the policy a
  // second time and lets the checks for the end of a scroll pass.
  st.entry = true;
  apply_policy(g, st, 0);
}

int on_transition_event(void *state, kestrin_guest *g, const kestrin_guest_site *site) {
  auto &st = *static_cast<transition_state *>(state);
  if (site->type == kestrin_guest_event_transition) {
    apply_entry(g, st);
  } else if (site->type == kestrin_guest_event_transition_return) {
    if (!st.entry) {
      apply_policy(g, st, 0);
    }
    st.entry = false;
    st.ran_this_frame = true;
  }
  return 1;
}

void on_transition_vblank(void *state, kestrin_guest *g, uint32_t) {
  auto &st = *static_cast<transition_state *>(state);
  // Fills in for frames in which the routine did not return, for example while the game is busy
  // loading. The mark is cleared on each vblank, so it covers one frame.
  if (st.policy && !st.ran_this_frame) {
    apply_policy(g, st, 1);
  }
  st.ran_this_frame = false;
}

void on_transition_reset(void *state, kestrin_guest *g) {
  auto &st = *static_cast<transition_state *>(state);
  st.entry = false;
  st.ran_this_frame = false;
  st.skipped_since_call = 0;
  // Reads the state anew, so an old 5 from before the reset cannot make the next entry look like
  // the end of a scroll.
  st.last_state = byte_of(g, kestrin_guest_tables(g)->transition_state);
  if (st.reset) {
    st.reset(st.owner);
  }
}

void release_transition(void *state) { delete static_cast<transition_state *>(state); }

// Creates the state on first use and returns the same one afterwards; null means no guest or no
// memory. The slot gets the release function along with the state, so callers must not delete it.
transition_state *transition_for(kestrin_guest *g) {
  if (!g) {
    return nullptr;
  }
  if (transition_state *st = transition_of(g)) {
    return st;
  }
  auto *st = new (std::nothrow) transition_state{};
  if (!st) {
    return nullptr;
  }
  const kestrin_guest_feature feature{on_transition_event, nullptr, on_transition_vblank, on_transition_reset,
                                      release_transition,  st};
  kestrin_guest_set_feature(g, kestrin_guest_slot_transition, &feature);
  kestrin_guest_bind_event(g, kestrin_guest_event_transition, kestrin_guest_slot_transition);
  kestrin_guest_bind_event(g, kestrin_guest_event_transition_return, kestrin_guest_slot_transition);
  return st;
}

// ---- The swim slot

void set_register_a(kestrin_core *core, uint8_t a) {
  kestrin_core_register_set registers{};
  kestrin_core_registers(&registers, core);
  registers.af = static_cast<uint16_t>(a << 8 | (registers.af & 0xFF));
  kestrin_core_set_registers(core, &registers);
}

// The stroke tests act only for Link: the routine runs with D on the page of his swim variables.
bool stroke_for_link(kestrin_guest *g, const aid_state &aids, const kestrin_core_register_set &registers) {
  const T &t = *kestrin_guest_tables(g);
  // D must equal the page of the swim variables. The same routine can run for another object, and
  // a press added there would not belong to Link's stroke.
  return aids.hold && kestrin_guest_wram(g, 0) && kestrin_guest_present(t.swim_variables[0]) &&
         (registers.de >> 8) == (kestrin_guest_address_of(t.swim_variables[0]) >> 8);
}

// Runs on the AND after the game has loaded the pressed keys into A. A press bit added to A makes
// the game begin a stroke as if the key had just gone down, and the key variable in memory stays
// as it was.
void on_stroke(kestrin_guest *g, aid_state &aids, uint32_t type) {
  kestrin_core *core = kestrin_guest_core(g);
  kestrin_core_register_set registers{};
  kestrin_core_registers(&registers, core);
  if (!stroke_for_link(g, aids, registers)) {
    return;
  }
  const T &t = *kestrin_guest_tables(g);
  const auto a = static_cast<uint8_t>(registers.af >> 8);
  const uint8_t held = byte_of(g, t.held_keys);
  const uint8_t steering = byte_of(g, t.steering);
  uint8_t press = 0;
  if (type == event_mermaid_stroke) {
    const uint8_t *link = kestrin_guest_object(g, 0, 0);
    const kestrin_stroke_record record{a,
                                       held,
                                       steering,
                                       link ? link[link_angle_at] : uint8_t{0},
                                       link ? link[link_speed_at] : uint8_t{0},
                                       byte_of(g, t.swim_variables[0]),
                                       byte_of(g, t.swim_variables[1]),
                                       byte_of(g, t.swim_variables[2]),
                                       byte_of(g, t.swim_variables[3])};
    press = kestrin_guest_mermaid_press(&record);
    aids.mermaid_strokes += press != 0;
  } else {
    press = kestrin_guest_flippers_press(a, held, steering);
    aids.flippers_strokes += press != 0;
  }
  if (press) {
    set_register_a(core, static_cast<uint8_t>(a | press));
  }
}

// What the edge test reads, besides the game's threshold.
struct edge_record {
  uint32_t direction;
  uint8_t threshold;
  // When HL points elsewhere, the pixel is given as 0 and the threshold stays the game's own.
  bool at_link;  // HL points at Link's y (D00B) or x (D00D) pixel
  uint8_t pixel;
  uint8_t link_flags, swim_mode, input_37, room, first_edge, second_edge, large_room, input_28, input_29;
  bool swim;
  uint8_t input_38, simulated_input;
};

bool triggers(uint32_t direction, uint8_t threshold, uint8_t pixel) {
  const bool up_or_left = direction == 0 || direction == 3;
  // Mirrors the game's compare of A with (HL): up and left jump on no carry, so on A at or above
  // the pixel; right and down jump on carry, so on A below it.
  return up_or_left ? threshold >= pixel : threshold < pixel;
}

// The threshold that makes the game start its transition at the room's real edge instead of a few pixels
// inside it.
uint8_t edge_threshold(const edge_record &r) {
  const uint8_t a = r.threshold;
  // Returning the threshold unchanged means the game decides alone. Of the simulated input, bit 1
  // is let through; another bit set there keeps the game's own test.
  if (r.direction > 3 || !r.at_link || (r.link_flags & 0x20) || (r.swim_mode && !r.swim) || r.input_38 ||
      (r.simulated_input & 0xFD) || r.large_room || r.input_28 != 20 || r.input_29 != 16) {
    return a;
  }
  if ((r.link_flags & 1) && r.first_edge) {
    // The map's border stops Link: the game's own threshold holds there.
    if ((r.direction == 1 && r.first_edge == (r.room & 0xF)) || (r.direction == 2 && r.room >= r.second_edge) ||
        (r.direction == 3 && (r.room & 0xF) == 0)) {
      return a;
    }
  }
  // Down allows 6 pixels on foot but 1 while swimming, as `bottom_line` does; right adds 5 in both
  // cases.
  const int step = r.swim_mode ? 1 : 6;
  const int edge = r.direction == 3 ? 208 : 192;
  const auto right = static_cast<uint8_t>(a + 5);
  const auto down = static_cast<uint8_t>(a + step);
  if (!r.input_37) {
    switch (r.direction) {
      case 1:
        return right;
      case 2:
        return down;
      default:
        // For up and left, 0 holds the transition back until the pixel reaches 0: at pixel 3 the
        // game's 5 would start it, 0 does not. At 0, or once the pixel has wrapped to 192 (208 for
        // x) or more, 0xFF makes the test pass for certain.
        return r.pixel >= 1 && r.pixel < edge ? uint8_t{0} : uint8_t{0xFF};
    }
  }
  // With input_37 set nothing is held back. The game's threshold stays while Link is inside the
  // line, and the moved one is used just where it triggers as well.
  switch (r.direction) {
    case 1:
      return r.pixel >= 208 || right >= r.pixel ? a : right;
    case 2:
      return r.pixel >= 192 || down >= r.pixel ? a : down;
    default:
      return r.pixel >= edge ? uint8_t{0xFF} : a;
  }
}

void on_edge(kestrin_guest *g, aid_state &aids, uint32_t type) {
  if (!aids.line || !kestrin_guest_wram(g, 0)) {
    return;
  }
  const T &t = *kestrin_guest_tables(g);
  kestrin_core *core = kestrin_guest_core(g);
  kestrin_core_register_set registers{};
  kestrin_core_registers(&registers, core);
  const transition_state *st = transition_of(g);
  const auto h = static_cast<uint8_t>(registers.hl >> 8);
  const auto l = static_cast<uint8_t>(registers.hl);
  // 0xD00B and 0xD00D hold the high bytes of Link's y and x, which are his pixels.
  const bool at_link = h == 0xD0 && (l == 0x0B || l == 0x0D);
  const edge_record r{type - event_edge_up,
                      static_cast<uint8_t>(registers.af >> 8),
                      at_link,
                      at_link ? byte_of(g, kestrin_guest_address(registers.hl, 1)) : uint8_t{0},
                      byte_of(g, t.link_flags),
                      byte_of(g, t.swim_mode),
                      byte_of(g, t.policy_input_37),
                      byte_of(g, t.active_room),
                      aids.map_edges[0],
                      aids.map_edges[1],
                      byte_of(g, t.large_room),
                      byte_of(g, t.policy_input_28),
                      byte_of(g, t.policy_input_29),
                      st && st->swim,
                      byte_of(g, t.policy_input_38),
                      kestrin_guest_simulated_input(g)};
  const uint8_t threshold = edge_threshold(r);
  const uint8_t a = r.threshold;
  const bool beyond = (r.direction == 0 || r.direction == 3) && r.pixel >= (r.direction == 3 ? 208 : 192);
  // Counts what the change did. At the top with pixel 3, A goes from 5 to 0: the new value does
  // not trigger but the old one would, so the test counts as held back. Tests where neither
  // triggers are not counted.
  if (threshold != a) {
    set_register_a(core, threshold);
    if (triggers(r.direction, threshold, r.pixel)) {
      ++aids.line_counts[1];
      aids.line_counts[2] += beyond;
    } else if (triggers(r.direction, a, r.pixel)) {
      ++aids.line_counts[0];
    }
  } else if (r.at_link && triggers(r.direction, a, r.pixel)) {
    ++aids.line_counts[3];
  }
}

int on_aid_event(void *state, kestrin_guest *g, const kestrin_guest_site *site) {
  auto &aids = *static_cast<aid_state *>(state);
  if (site->type == event_mermaid_stroke || site->type == event_flippers_stroke) {
    on_stroke(g, aids, site->type);
  } else if (site->type >= event_edge_up && site->type <= event_edge_left) {
    on_edge(g, aids, site->type);
  }
  return 1;
}

void release_aids(void *state) { delete static_cast<aid_state *>(state); }

// Creates the state with both aids off and binds their events, but adds no hooks; that waits until
// an aid is first switched on. The slot releases the state.
aid_state *aids_for(kestrin_guest *g) {
  if (!g) {
    return nullptr;
  }
  if (aid_state *aids = aids_of(g)) {
    return aids;
  }
  auto *aids = new (std::nothrow) aid_state{};
  if (!aids) {
    return nullptr;
  }
  const kestrin_guest_feature feature{on_aid_event, nullptr, nullptr, nullptr, release_aids, aids};
  kestrin_guest_set_feature(g, kestrin_guest_slot_swim, &feature);
  for (uint32_t type : {event_mermaid_stroke, event_flippers_stroke}) {
    kestrin_guest_bind_event(g, type, kestrin_guest_slot_swim);
  }
  for (uint32_t type = event_edge_up; type <= event_edge_left; ++type) {
    kestrin_guest_bind_event(g, type, kestrin_guest_slot_swim);
  }
  return aids;
}

// Finds both stroke tests and hooks them; nothing is hooked unless every test needed is found.
bool arm_swim_tests(kestrin_guest *g) {
  const T &t = *kestrin_guest_tables(g);
  if (!kestrin_compat_swim_hold(kestrin_guest_profile(g)) || !kestrin_guest_present(t.flippers_stroke_routine) ||
      !kestrin_guest_present(t.pressed_keys)) {
    return false;
  }
  const std::span<const uint8_t> rom = kestrin_guest_rom(g);
  const uint16_t flippers =
      kestrin_guest_find_stroke_test(rom.data(), rom.size(), t.flippers_stroke_routine, t.pressed_keys, 0x01);
  const bool mermaid_listed = kestrin_guest_present(t.mermaid_stroke_routine);
  const uint16_t mermaid = mermaid_listed ? kestrin_guest_find_stroke_test(
                                                rom.data(), rom.size(), t.mermaid_stroke_routine, t.pressed_keys, 0xF0)
                                          : 0;
  // The flippers test must be found. The mermaid test is needed when the tables list its routine;
  // a game without it can still use the hold.
  if (!flippers || (mermaid_listed && !mermaid)) {
    return false;
  }
  if (mermaid_listed &&
      kestrin_guest_add_hook(g, kestrin_guest_address(mermaid, kestrin_guest_bank_of(t.mermaid_stroke_routine)),
                             event_mermaid_stroke, 0) != 0) {
    return false;
  }
  return kestrin_guest_add_hook(g, kestrin_guest_address(flippers, kestrin_guest_bank_of(t.flippers_stroke_routine)),
                                event_flippers_stroke, 0) == 0;
}

bool arm_edge_tests(kestrin_guest *g, aid_state &aids) {
  const T &t = *kestrin_guest_tables(g);
  if (!kestrin_compat_continuous_line(kestrin_guest_profile(g)) || !kestrin_guest_present(t.edge_routine)) {
    return false;
  }
  const std::span<const uint8_t> rom = kestrin_guest_rom(g);
  std::array<uint16_t, 4> points{};
  // All four tests are located before the first hook is added, since moving the line at some edges
  // alone would leave the others with the game's own.
  for (uint32_t direction = 0; direction < 4; ++direction) {
    points[direction] = kestrin_guest_find_edge_test(&t, rom.data(), rom.size(), direction);
    if (!points[direction]) {
      return false;
    }
  }
  for (uint32_t direction = 0; direction < 4; ++direction) {
    const uint32_t point = kestrin_guest_address(points[direction], kestrin_guest_bank_of(t.edge_routine));
    if (kestrin_guest_add_hook(g, point, event_edge_up + direction, 0) != 0) {
      return false;
    }
  }
  // A map without a recognizable border test gives two zeros, and `edge_threshold` then skips its
  // border rule; arming still succeeds.
  kestrin_guest_find_map_edges(&t, rom.data(), rom.size(), &aids.map_edges[0], &aids.map_edges[1]);
  return true;
}

}  // namespace

// ---- Transition policy

void kestrin_guest_set_transition_policy(kestrin_guest *guest, kestrin_transition_policy_fn policy,
                                         kestrin_transition_reset_fn reset, void *owner) {
  if (transition_state *st = transition_for(guest)) {
    st->policy = policy;
    // Clearing the policy also drops its reset callback and owner, so a later guest reset does not
    // call into an owner that may be gone. The switches and counters stay.
    st->reset = policy ? reset : nullptr;
    st->owner = policy ? owner : nullptr;
  }
}

bool kestrin_guest_has_transition_policy(const kestrin_guest *guest) {
  const transition_state *st = transition_of(guest);
  return st && st->policy;
}

// Returns the setting now in force; 0 can therefore also mean that no state could be made.
int kestrin_guest_set_transition_swim(kestrin_guest *guest, int on) {
  transition_state *st = transition_for(guest);
  if (!st) {
    return 0;
  }
  st->swim = on != 0;
  return st->swim;
}

int kestrin_guest_set_transition_steps(kestrin_guest *guest, int on) {
  transition_state *st = transition_for(guest);
  if (!st) {
    return 0;
  }
  st->steps = on != 0;
  return st->steps;
}

void kestrin_guest_set_transition_last_state(kestrin_guest *guest, uint8_t state) {
  if (transition_state *st = transition_for(guest)) {
    st->last_state = state;
  }
}

void kestrin_guest_apply_transition_policy(kestrin_guest *guest, int reason) {
  if (transition_state *st = transition_of(guest)) {
    // Every reason other than 0 is treated as vblank, so the steps below see just 0 or 1.
    apply_policy(guest, *st, reason == 0 ? 0 : 1);
  }
}

void kestrin_guest_apply_transition_entry(kestrin_guest *guest) {
  if (transition_state *st = transition_of(guest)) {
    apply_entry(guest, *st);
  }
}

namespace {
// The counter is chosen at compile time by a pointer to member, so each getter below is one line
// and they all give 0 for a guest without the state.
template <uint32_t transition_state::*counter>
uint32_t counter_of(const kestrin_guest *guest) {
  const transition_state *st = transition_of(guest);
  return st ? st->*counter : 0;
}
}  // namespace

uint32_t kestrin_guest_transition_carried(const kestrin_guest *g) { return counter_of<&transition_state::carried>(g); }
uint32_t kestrin_guest_transition_end_steps(const kestrin_guest *g) {
  return counter_of<&transition_state::end_steps>(g);
}
uint32_t kestrin_guest_transition_respawns(const kestrin_guest *g) {
  return counter_of<&transition_state::respawns>(g);
}
uint32_t kestrin_guest_transition_back_forced(const kestrin_guest *g) {
  return counter_of<&transition_state::back_forced>(g);
}
uint32_t kestrin_guest_transition_put_back(const kestrin_guest *g) {
  return counter_of<&transition_state::put_back>(g);
}
uint32_t kestrin_guest_transition_cross_started(const kestrin_guest *g) {
  return counter_of<&transition_state::cross_started>(g);
}
uint32_t kestrin_guest_transition_swim_steps(const kestrin_guest *g) {
  return counter_of<&transition_state::swim_steps>(g);
}
uint32_t kestrin_guest_vblank_policy_skipped(const kestrin_guest *g) {
  return counter_of<&transition_state::vblank_skipped>(g);
}

void kestrin_guest_vblank_write_counts(const kestrin_guest *guest, uint32_t out[8]) {
  const transition_state *st = transition_of(guest);
  for (size_t i = 0; i < 8; ++i) {
    out[i] = st ? st->vblank_writes[i] : 0;
  }
}

bool kestrin_guest_swim_sped(kestrin_guest *guest) {
  const T *t = kestrin_guest_tables(guest);
  if (!t) {
    return false;
  }
  // The speed is known in one of two ways: a variable that must equal a given value, when the bit
  // number is 0xFF, or else one bit in a flag range. Bit 10 is bit 2 of byte 1, and a bit beyond
  // the range reads as not set.
  if (t->swim_speed_bit == 0xFF) {
    const uint8_t *speed = kestrin_guest_ptr(guest, t->swim_speed_variable, 1);
    return speed && *speed == t->swim_speed_value;
  }
  const uint32_t bit = t->swim_speed_bit;
  const uint8_t *flags =
      bit / 8 < t->flags_d.length ? kestrin_guest_ptr(guest, t->flags_d.start, t->flags_d.length) : nullptr;
  return flags && (flags[bit / 8] >> (bit % 8) & 1);
}

// ---- Swim hold and the continuous line: switches the policy reads

bool kestrin_guest_swim_hold(const kestrin_guest *guest) {
  const aid_state *aids = aids_of(guest);
  return aids && aids->hold;
}

bool kestrin_guest_transition_line(const kestrin_guest *guest) { return line_on(guest); }

void kestrin_guest_set_scene_walks_taken(kestrin_guest *guest, int on) {
  if (aid_state *aids = aids_for(guest)) {
    aids->scene_walks_taken = on != 0;
  }
}

uint8_t kestrin_guest_simulated_input(kestrin_guest *guest) {
  const aid_state *aids = aids_of(guest);
  const T *t = kestrin_guest_tables(guest);
  if (!t || (aids && aids->scene_walks_taken)) {
    return 0;
  }
  return kestrin_guest_read8(guest, t->simulated_input);
}

// Hooks are added the first time the hold is switched on. If that fails, the result is -1 and the
// switch keeps its value; switching off needs no hooks and succeeds once the state exists.
int kestrin_guest_set_swim_hold(kestrin_guest *guest, int on) {
  aid_state *aids = aids_for(guest);
  if (!aids) {
    return -1;
  }
  if (on && !aids->swim_armed) {
    if (!arm_swim_tests(guest)) {
      return -1;
    }
    aids->swim_armed = true;
  }
  aids->hold = on != 0;
  return 0;
}

int kestrin_guest_arm_swim_hold(kestrin_guest *guest) { return kestrin_guest_set_swim_hold(guest, 1); }

void kestrin_guest_swim_strokes(const kestrin_guest *guest, uint32_t *mermaid, uint32_t *flippers) {
  const aid_state *aids = aids_of(guest);
  if (mermaid) {
    *mermaid = aids ? aids->mermaid_strokes : 0;
  }
  if (flippers) {
    *flippers = aids ? aids->flippers_strokes : 0;
  }
}

// Decides whether a held direction should count as a new press. The result is the held direction
// bits, or 0 when nothing is held, the steering has bit 7, the game already sees a direction
// press, or swim_4 lies in 1 to 0x80, where the stroke still runs.
uint8_t kestrin_guest_mermaid_press(const kestrin_stroke_record *record) {
  const kestrin_stroke_record &r = *record;
  const auto direction = static_cast<uint8_t>(r.held & 0xF0);
  const bool stroke_over = r.swim_4 == 0 || r.swim_4 >= 0x81;
  if (!direction || (r.steering & 0x80) || r.pressed > 15 || !stroke_over) {
    return 0;
  }
  // Below full speed, or when the steering has changed, the next stroke comes at once and does not
  // wait for the period.
  if (r.speed < r.swim_1 || r.angle != r.steering) {
    return direction;
  }
  // Otherwise it waits for the timer: with a period of 8, timer 5 gives 6 < 8 and no press, timer
  // 7 gives 8 and a press. The sum is a byte, so timer 255 wraps to 0.
  return static_cast<uint8_t>(r.swim_2 + 1) < r.swim_3 ? uint8_t{0} : direction;
}

uint8_t kestrin_guest_flippers_press(uint8_t pressed, uint8_t held, uint8_t steering) {
  // Button bit 0 held, or a direction held while the steering is valid, counts as stroking. The
  // result is 1 just when bit 0 is not already among the presses: held 0x40, steering 0x10 and
  // pressed 0 give 1.
  const bool holding = (held & 1) || (!(steering & 0x80) && held > 15);
  return holding ? static_cast<uint8_t>(~pressed & 1) : uint8_t{0};
}

uint16_t kestrin_guest_find_stroke_test(const uint8_t *rom, size_t rom_length, uint32_t routine, uint32_t variable,
                                        uint8_t mask) {
  if (!kestrin_guest_present(variable)) {
    return 0;
  }
  // LD A,(variable); AND mask: the hook sits on the AND.
  const uint16_t address = kestrin_guest_address_of(variable);
  const uint8_t pattern[] = {0xFA, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0xE6, mask};
  const uint16_t match = kestrin_guest_find_in_routine(rom, rom_length, routine, pattern, sizeof pattern);
  return match ? static_cast<uint16_t>(match + 3) : uint16_t{0};
}

// The edge hooks go in on the first switch-on; when a test cannot be found, the line keeps its
// setting and the result is -1.
int kestrin_guest_set_transition_line(kestrin_guest *guest, int on) {
  aid_state *aids = aids_for(guest);
  if (!aids) {
    return -1;
  }
  if (on && !aids->edges_armed) {
    if (!arm_edge_tests(guest, *aids)) {
      return -1;
    }
    aids->edges_armed = true;
  }
  aids->line = on != 0;
  return 0;
}

uint16_t kestrin_guest_find_edge_test(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                      uint32_t direction) {
  if (!tables || direction > 3) {
    return 0;
  }
  // LD L,0B (0D); LD A,5; CP (HL); JR NC: Link's y (x) pixel against 5. The hook sits on the compare.
  if (direction == 0 || direction == 3) {
    const uint8_t pattern[] = {0x2E, direction == 0 ? uint8_t{0x0B} : uint8_t{0x0D}, 0x3E, 0x05, 0xBE, 0x30};
    const uint16_t match =
        kestrin_guest_find_in_routine(rom, rom_length, tables->edge_routine, pattern, sizeof pattern);
    // The two loads take 4 bytes, so the hook runs with the constant 5 already in A and HL
    // complete, just before the compare that uses both.
    return match ? static_cast<uint16_t>(match + 4) : uint16_t{0};
  }
  // LD A,(bound); CP (HL); JR C: the room's right (bottom) limit against Link's pixel.
  const uint32_t bound = direction == 1 ? tables->bound_x : tables->bound_y;
  if (!kestrin_guest_present(bound)) {
    return 0;
  }
  const uint16_t address = kestrin_guest_address_of(bound);
  const uint8_t pattern[] = {0xFA, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0xBE, 0x38};
  const uint16_t match = kestrin_guest_find_in_routine(rom, rom_length, tables->edge_routine, pattern, sizeof pattern);
  // Three bytes in, after the bound has been loaded into A and before the compare, so a changed A
  // replaces the bound for this one test.
  return match ? static_cast<uint16_t>(match + 3) : uint16_t{0};
}

void kestrin_guest_find_map_edges(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                  uint8_t *first, uint8_t *second) {
  uint8_t found[2] = {};
  // ...CP c1; JR NZ,+4; LD A,C; CP 1; RET Z; LD A,E; CP c2: the map's last column and row.
  static constexpr uint8_t pattern[] = {0x20, 0x04, 0x79, 0xFE, 0x01, 0xC8, 0x7B, 0xFE};
  const std::span<const uint8_t> image(rom, rom ? rom_length : 0);
  const uint16_t match =
      tables ? kestrin_guest_find_in_routine_within(rom, rom_length, tables->edge_routine, pattern, sizeof pattern, 192)
             : uint16_t{0};
  // The two bytes before the match are read as well, so the match must lie at least 2 bytes into
  // the 0x4000 window or the read would leave the routine's bank.
  if (match >= 0x4002) {
    const uint8_t bank = kestrin_guest_bank_of(tables->edge_routine);
    const uint8_t *before = kestrin_guest_rom_at(image, kestrin_guest_address(match - 2, bank), 2);
    const uint8_t *after = kestrin_guest_rom_at(image, kestrin_guest_address(match + sizeof pattern, bank), 1);
    // The bytes before must be a CP with its constant, which confirms the match: FE 0F before and
    // 0D after give first 0x0F and second 0x0D. Otherwise both stay 0.
    if (before && after && before[0] == 0xFE) {
      found[0] = before[1];
      found[1] = after[0];
    }
  }
  if (first) {
    *first = found[0];
  }
  if (second) {
    *second = found[1];
  }
}

void kestrin_guest_line_counts(const kestrin_guest *guest, uint32_t out[4]) {
  const aid_state *aids = aids_of(guest);
  for (size_t i = 0; i < 4; ++i) {
    out[i] = aids ? aids->line_counts[i] : 0;
  }
}
