/*
 * Builds a small made-up game for tests: a set of guest addresses, SM83 routines to go with them,
 * and a program that calls those routines on request. Routines are registered by name and bank,
 * and each registration assembles the code again to refresh the table entries that point at it.
 * place() then writes the banks and the main loop to a ROM, and enroll() registers the finished
 * image by its SHA-1 until the object is destroyed. At run time the host puts registers and a call
 * number into work RAM, runs frames until the number is cleared, and reads the returned registers
 * back. The aids are an optional second group of routines, variables and tables added on top.
 */
#include "support/synthetic_profile.h"

#include <algorithm>
#include <array>

#include "game/rom.h"
#include "game/sha1.h"
#include "guest/guest_call.h"

namespace kestrin::test {

namespace {

// Bank 0 goes with each address passed through here; entries in WRAM bank 1 or in a ROM bank call
// kestrin_guest_address themselves.
constexpr uint32_t wram(uint16_t address) { return kestrin_guest_address(address, 0); }

// Every input of the transition policy, each at an address of its own: bytes from synthetic_policy_inputs on,
// the tables and ranges in WRAM bank 0 above them, Link's swim and animation variables on his page of bank 1,
// the camera and the palette flags in HRAM.
void place_transition_inputs(kestrin_guest_table_set &t) {
  uint16_t next = synthetic_policy_inputs;
  // Hands out consecutive addresses: the entry gets the current one and `next` moves past its
  // size, so no two entries overlap. The lambda holds `next` by reference, so the position carries
  // over between calls.
  const auto byte = [&next](uint32_t &entry, uint16_t size = 1) {
    entry = wram(next);
    next = static_cast<uint16_t>(next + size);
  };
  // The order of this list decides the addresses, one byte each. Tests should go through the table
  // entry, since inserting a name moves those after it.
  for (uint32_t *entry : {&t.large_room,
                          &t.game_state,
                          &t.play_submode,
                          &t.text_state,
                          &t.link_flags,
                          &t.transition_substate,
                          &t.policy_input_6,
                          &t.speed,
                          &t.policy_input_7,
                          &t.policy_input_8,
                          &t.link_slot_page,
                          &t.policy_input_10,
                          &t.policy_input_11,
                          &t.link_mode,
                          &t.policy_input_13,
                          &t.swim_mode,
                          &t.policy_input_15,
                          &t.policy_input_16,
                          &t.policy_input_17,
                          &t.policy_input_18,
                          &t.policy_input_19,
                          &t.policy_input_20,
                          &t.policy_input_21,
                          &t.policy_input_22,
                          &t.policy_input_25,
                          &t.policy_input_26,
                          &t.policy_input_27,
                          &t.policy_input_28,
                          &t.policy_input_29,
                          &t.policy_input_30,
                          &t.policy_input_31,
                          &t.steering,
                          &t.held_keys,
                          &t.pressed_keys,
                          &t.policy_input_35,
                          &t.policy_input_36,
                          &t.policy_input_37,
                          &t.policy_input_38,
                          &t.bound_x,
                          &t.bound_y,
                          &t.policy_input_41,
                          &t.policy_input_42,
                          &t.policy_input_43,
                          &t.policy_input_44,
                          &t.policy_input_45,
                          &t.policy_input_47,
                          &t.policy_input_48,
                          &t.policy_input_49,
                          &t.palette_thread_mode,
                          &t.tileset_palette,
                          &t.loaded_tileset_palette,
                          &t.state_modifier,
                          &t.simulated_input,
                          &t.swim_speed_variable,
                          &t.active_group,
                          &t.active_room,
                          &t.scroll_request}) {
    byte(*entry);
  }
  // These inputs are wider than a byte. The size has to cover all the bytes belonging to the
  // entry, or the next one would lie inside it.
  byte(t.policy_input_23, 2);
  byte(t.policy_input_24, 5);
  byte(t.policy_input_46, 3);
  byte(t.respawn_point, 2);
  for (uint32_t &entry : t.six_bytes) {
    byte(entry);
  }
  t.sprite_buffer = wram(synthetic_sprite_buffer);
  t.room_tiles = wram(synthetic_room_tiles);
  t.room_tiles_b = wram(synthetic_room_tiles_b);
  t.flags_c = {wram(synthetic_flags_c), 16};
  t.flags_d = {wram(synthetic_flags_d), 16};
  for (uint32_t i = 0; i < 4; ++i) {
    t.swim_variables[i] = kestrin_guest_address(static_cast<uint16_t>(synthetic_swim_variables + i), 1);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    t.scroll_variables[i] = kestrin_guest_address(static_cast<uint16_t>(synthetic_animation + i), 1);
  }
  // Follows directly on the three bytes assigned in the loop above, at offsets 0 to 2.
  t.scroll_pointer = kestrin_guest_address(static_cast<uint16_t>(synthetic_animation + 3), 1);
  t.hram_flags = wram(synthetic_hram_flags);
  t.view_x = wram(synthetic_view_x);
  t.view_y = wram(synthetic_view_y);
  t.tile_type_table = kestrin_guest_address(0x5000, 3);
  t.rom_addresses[0] = kestrin_guest_address(0x4800, 2);
  t.rom_addresses[1] = kestrin_guest_address(0x4900, 2);
  t.rom_addresses[2] = kestrin_guest_address(0x4A00, 2);
  t.rom_addresses[3] = kestrin_guest_address(0x4B00, 2);
  // The three constants are made of the bytes 01 to 08, each used once, so a mixed-up constant or
  // byte order gives a different value.
  t.policy_constant = 0x01020304;
  t.policy_constants_16[0] = 0x0506;
  t.policy_constants_16[1] = 0x0708;
}

// In the order of the Routine enumerators, whose values are used as indices here; point_hooks()
// relies on the same order for its list of table entries.
constexpr std::array<std::string_view, synthetic_routine_count> routine_names = {
    "transition", "room_load", "interaction_slot", "enemy_slot", "part_slot", "warp", "text", "treasure", "menu",
    "save",       "joypad"};
constexpr std::string_view thread_switch = "thread_switch";
// Start of the switchable ROM window: code of a bank other than 0 is assembled for this address.
constexpr uint16_t bank_window = 0x4000;
constexpr uint8_t keep_bank = 0xFF;  // high byte of a call table entry's bank: leave the ROM bank as it is

kestrin_guest_table_set synthetic_tables() {
  kestrin_guest_table_set t;
  t.transition_state = wram(synthetic_transition_state);
  t.scroll_mode = wram(synthetic_scroll_mode);
  t.transition_direction = wram(synthetic_transition_direction);
  t.text_choice = wram(synthetic_text_choice);
  t.keys = wram(synthetic_keys);
  t.link_position_gate = wram(synthetic_link_gate);
  t.room_flags = wram(synthetic_room_flags);
  t.visited_mask = 0x10;
  t.thread_table = wram(synthetic_thread_table);
  t.dump_buffer = wram(synthetic_dump_buffer);
  t.dump_buffer_fill = wram(synthetic_dump_fill);
  t.flag_ranges[0] = {wram(synthetic_flags_a), 16};
  t.flag_ranges[1] = {wram(synthetic_flags_b), 8};
  // Both ends of each stack. The second is the upper one: assemble_main() loads it into SP, and
  // pushes grow down from there.
  for (int i = 0; i < kestrin_guest_stack_count; ++i) {
    t.stacks[i] = {wram(synthetic_stacks[i][0]), wram(synthetic_stacks[i][1])};
  }
  t.dump_hram_ignored = {wram(synthetic_hram_ignored_start), wram(synthetic_hram_ignored_end)};
  t.dump_wram_ignored = {wram(synthetic_wram_ignored_start), wram(synthetic_wram_ignored_end)};
  t.dump_buffer_length = 32;
  t.lcd_byte = wram(synthetic_lcd_byte);
  t.bar_tiles = kestrin_guest_address(synthetic_bar_tiles, synthetic_bar_bank);
  t.bar_attributes = kestrin_guest_address(synthetic_bar_attributes, synthetic_bar_bank);
  t.lcdc_copy = wram(synthetic_lcdc_copy);
  place_transition_inputs(t);
  return t;
}

// Returns a byte the test can set. OR A leaves its value alone but sets Z when it is zero, so a
// caller can go by either A or the flag.
void slot_routine(Asm &a) { a.ld_a_a16(synthetic_slot_result).or_(R8::A).ret(); }
void plain_routine(Asm &a) { a.ret(); }

// Saves the running thread's SP and takes the other's; every register but SP is kept.
void thread_switch_routine(Asm &a) {
  // The same word in which assemble_main() leaves the starting SP of thread 0; the two places have
  // to agree.
  const uint16_t thread0_sp = synthetic_thread_table + 2;
  // The four pairs go on the stack of the thread being left, above its return address. The pops at
  // the end have to mirror this order.
  a.push(R16::AF).push(R16::BC).push(R16::DE).push(R16::HL);
  // A current thread of 0 is the main one, which falls through to enter thread 0; a nonzero value
  // means that thread 0 is running and goes back.
  a.ld_a_a16(synthetic_current_thread).or_(R8::A).jr(Cond::NZ, "thread_switch_to_main");
  // Stores SP first, then fetches the other SP into HL, low byte into L. A carries both bytes, so
  // the new thread mark is loaded into it only afterwards.
  a.ld_a16_sp(synthetic_main_sp).ld_a_a16(thread0_sp).ld(R8::L, R8::A).ld_a_a16(thread0_sp + 1).ld(R8::H, R8::A);
  a.ld(R8::A, 1).jr("thread_switch_done");
  a.label("thread_switch_to_main").ld_a16_sp(thread0_sp);
  a.ld_a_a16(synthetic_main_sp).ld(R8::L, R8::A).ld_a_a16(synthetic_main_sp + 1).ld(R8::H, R8::A).xor_(R8::A);
  // From here on the stack is the other thread's: the pops restore its registers, and RET
  // continues where it last called this routine.
  a.label("thread_switch_done").ld_sp_hl().ld_a16_a(synthetic_current_thread);
  a.pop(R16::HL).pop(R16::DE).pop(R16::BC).pop(R16::AF).ret();
}

// Two registers from two bytes of WRAM (the first from `from`), through A.
void load_pair(Asm &a, R8 high, R8 low, uint16_t from) {
  // The first byte goes to the first-named register, so the saved order is A F B C D E H L and not
  // little-endian. A is overwritten, so a value in it has to be stored or moved beforehand.
  a.ld_a_a16(from).ld(high, R8::A).ld_a_a16(static_cast<uint16_t>(from + 1)).ld(low, R8::A);
}
void store_pair(Asm &a, R8 high, R8 low, uint16_t to) {
  a.ld(R8::A, high).ld_a16_a(to).ld(R8::A, low).ld_a16_a(static_cast<uint16_t>(to + 1));
}

// serve (HL = the request byte): when it holds a call number, calls that routine through the call table and
// the trampoline, keeps the registers it returns with, clears the request and counts the call.
// trampoline: jumps to synthetic_call_target with the argument registers; the routine's RET comes back to
// serve. The table has 4 bytes a routine: bank low, bank high (keep_bank for bank 0), address.
void serve_routines(Asm &a) {
  // An empty request returns at once. Otherwise the address of the request byte stays on the stack
  // during the call, so that the same code can clear it for either thread.
  a.label("serve").ld(R8::A, R8::AtHL).or_(R8::A).ret(Cond::Z).push(R16::HL);
  // Numbers start at 1, and doubling HL twice multiplies by the entry size: number 3 becomes index
  // 2 and offset 8. The sum is 16 bits wide, so number 255 (offset 1016) works too.
  a.dec(R8::A).ld(R8::L, R8::A).ld(R8::H, 0).add_hl(R16::HL).add_hl(R16::HL).ld(R16::DE, "call_table");
  a.add_hl(R16::DE).ld_a_hli().ld(R8::C, R8::A).ld_a_hli().cp(keep_bank).jr(Cond::Z, "serve_bank_kept");
  // The upper part of the bank number goes to 0x3000 and the low eight bits to 0x2000. The earlier
  // bank is not put back, so a bank 0 routine runs with whichever bank was chosen last.
  a.ld_a16_a(0x3000).ld(R8::A, R8::C).ld_a16_a(0x2000);
  a.label("serve_bank_kept").ld_a_hli().ld_a16_a(synthetic_call_target);
  a.ld(R8::A, R8::AtHL).ld_a16_a(synthetic_call_target + 1);
  a.call("trampoline");
  // AF and HL are saved first because storing a pair goes through A, and because HL is needed to
  // carry AF to memory.
  a.push(R16::AF).push(R16::HL);
  store_pair(a, R8::B, R8::C, synthetic_call_results + 2);
  store_pair(a, R8::D, R8::E, synthetic_call_results + 4);
  a.pop(R16::HL);
  store_pair(a, R8::H, R8::L, synthetic_call_results + 6);
  // This takes back the saved AF with A in H and F in L, which lets both be stored like an
  // ordinary pair.
  a.pop(R16::HL);
  store_pair(a, R8::H, R8::L, synthetic_call_results);
  // The request is cleared only after all results are stored, so a host that sees it at 0 can read
  // them. The count is one byte and wraps from 255 to 0.
  a.pop(R16::HL).ld(R8::AtHL, 0).ld(R16::HL, synthetic_calls_done).inc(R8::AtHL).ret();

  a.label("trampoline");
  load_pair(a, R8::L, R8::H, synthetic_call_target);  // little-endian
  // The target address is pushed as if it were a return address, so the RET at the end jumps to it
  // with no register left over for the purpose.
  a.push(R16::HL);
  load_pair(a, R8::B, R8::C, synthetic_call_args + 2);
  load_pair(a, R8::D, R8::E, synthetic_call_args + 4);
  load_pair(a, R8::H, R8::L, synthetic_call_args + 6);
  a.push(R16::HL);
  // AF cannot be loaded directly, so its bytes pass through HL, PUSH and POP AF. It comes last
  // because the loads before it use A; POP HL and RET leave the flags alone.
  load_pair(a, R8::H, R8::L, synthetic_call_args);
  a.push(R16::HL).pop(R16::AF).pop(R16::HL).ret();
}

// ---- Aids

// The call types' targets, in type order 1..6.
constexpr const char *call_targets[6] = {"give_treasure", "lose_treasure", "pay",
                                         "play_sound",    "set_flag",      "unset_flag"};
// With a count byte and 16 entries of 3 bytes the log takes 49 bytes, all of which have to lie in
// one 256-byte page.
constexpr uint8_t call_log_capacity = 16;

constexpr std::array<const char *, kestrin_treasure_name_count> aid_treasure_names = [] {
  std::array<const char *, kestrin_treasure_name_count> names{};
  // Without the fill, the unnamed entries would be null pointers; with it, each index holds a
  // readable, possibly empty, string.
  names.fill("");
  names[1] = "TREASURE_1";
  names[2] = "TREASURE_2";
  names[3] = "TREASURE_3";
  return names;
}();
constexpr std::array<const char *, kestrin_sound_name_count> aid_sound_names = [] {
  std::array<const char *, kestrin_sound_name_count> names{};
  names.fill("");
  names[1] = "snd_selectitem";
  names[2] = "snd_other";
  return names;
}();
constexpr std::array<const char *, kestrin_flag_name_count> aid_flag_names = [] {
  std::array<const char *, kestrin_flag_name_count> names{};
  names.fill("");
  for (size_t i = 0; i < 8; ++i) {
    names[i] = "FLAG";
  }
  return names;
}();

// Appends (A, C, D) to the call log, keeping every register.
void call_log_routine(Asm &a) {
  // A moves to B because the address arithmetic needs A. DE is only read, so it is not saved.
  a.push(R16::AF).push(R16::BC).push(R16::HL).ld(R8::B, R8::A);
  // CP gives no carry once the count has reached 16; further calls then leave the log as it is.
  a.ld_a_a16(synthetic_call_log).cp(call_log_capacity).jr(Cond::NC, "call_log_full");
  // Computes 3 * count plus the low byte of the first entry's address: for count 2 the entry
  // starts 6 bytes on. Only L takes the sum, so a carry into H would be lost.
  a.ld(R8::L, R8::A).add(R8::A).add(R8::L).add(static_cast<uint8_t>(synthetic_call_log + 1)).ld(R8::L, R8::A);
  a.ld(R8::H, static_cast<uint8_t>(synthetic_call_log >> 8));
  a.ld(R8::AtHL, R8::B).inc(R16::HL).ld(R8::AtHL, R8::C).inc(R16::HL).ld(R8::AtHL, R8::D);
  a.ld_a_a16(synthetic_call_log).inc(R8::A).ld_a16_a(synthetic_call_log);
  a.label("call_log_full").pop(R16::HL).pop(R16::BC).pop(R16::AF).ret();
}

SyntheticGame::Body call_target(uint8_t type) {
  return [type](Asm &a) {
    a.push(R16::DE).ld(R8::D, type).call("call_log").pop(R16::DE);
    // A still holds the value id here, since the log routine keeps all registers. This branch
    // alone goes on to change HL, DE and the rupee count.
    if (type == kestrin_call_pay) {
      a.ld(R16::HL, synthetic_rupees).call("subtract");  // the pattern the rupee cheat looks for
    }
    a.ret();
  };
}

// Returns at once in mode 0; else passes four conditional returns whose conditions fail.
void call_hook_routine(Asm &a) {
  // Mode 0 takes the first conditional return.
  a.ld_a_a16(synthetic_hook_mode).or_(R8::A).ret(Cond::Z);
  // Each condition is set up to fail: XOR A sets Z against RET NZ, SCF sets carry against RET NC,
  // and OR 1 clears both Z and carry against RET Z and RET C. The last RET is the one taken.
  a.xor_(R8::A).ret(Cond::NZ).scf().ret(Cond::NC).or_(1).ret(Cond::Z).ret(Cond::C).ret();
}

// HL = a 16-bit BCD count, A = a rupee value id: count -= the value (both BCD).
void subtract_routine(Asm &a) {
  // An id is doubled to index a table of words, so ids from 128 up would lose their top bit in A.
  a.push(R16::HL).ld(R16::HL, synthetic_rupee_table).add(R8::A).ld(R8::E, R8::A).ld(R8::D, 0).add_hl(R16::DE);
  a.ld_a_hli().ld(R8::E, R8::A).ld(R8::D, R8::AtHL).pop(R16::HL);
  // The store and the step of HL leave the flags alone, so the borrow of the low byte reaches the
  // SBC below. 0x0100 less 0x0010 gives low byte 0x90 with a borrow and high byte 0x00, that is
  // 90.
  a.ld(R8::A, R8::AtHL).sub(R8::E).daa().ld_hli_a();
  a.ld(R8::A, R8::AtHL).sbc(R8::D).daa().ld(R8::AtHL, R8::A).ret();
}

// D = the object's page: LD H,D; LD L,damage; LD A,(HL); LD (HL),0; OR A, then the health takes the damage.
void damage_routine(Asm &a) {
  a.ld(R8::H, R8::D).ld(R8::L, synthetic_damage_offset).ld(R8::A, R8::AtHL).ld(R8::AtHL, 0).or_(R8::A).ret(Cond::Z);
  // The damage is added, so a loss is stored as a negative byte: health 0x10 with damage 0xFC
  // becomes 0x0C. The damage byte was already zeroed, so it counts once.
  a.ld(R8::L, synthetic_health_offset).add(R8::AtHL).ld(R8::AtHL, R8::A).ret();
}

// LD A,(HL); SUB 1; DAA; LD (HL),A; OR H; RET.
void ammo_routine(Asm &a) { a.ld(R8::A, R8::AtHL).sub(1).daa().ld(R8::AtHL, R8::A).or_(R8::H).ret(); }

void point_aids(SyntheticGame &game) {
  kestrin_guest_table_set &t = game.tables;
  const auto point = [&game](uint32_t &entry, const char *name) {
    // A game without the aids has no such routine, and its table entry then keeps the value it
    // had.
    if (game.call_number(name)) {
      entry = game.guest_address(name);
    }
  };
  point(t.call_site_routine, "call_site");
  point(t.call_hook_routine, "call_hook");
  // In the order of call_targets, since the loop below pairs the two arrays by index.
  uint32_t *targets[6] = {&t.give_treasure_routine, &t.lose_treasure_routine, &t.pay_routine,
                          &t.play_sound_routine,    &t.set_flag_routine,      &t.unset_flag_routine};
  for (size_t i = 0; i < 6; ++i) {
    point(*targets[i], call_targets[i]);
  }
  point(t.subtract_routine, "subtract");
  point(t.damage_routine, "damage");
  point(t.ammo_routine, "ammo");
  point(t.ammo_exception_routine, "ammo_exception");
  point(t.inventory_change_routine, "inventory_change");
  point(t.item_use_routines[0], "item_use");
  point(t.item_use_routines[1], "item_use_2");
}

void aid_variables(kestrin_guest_table_set &t) {
  t.damage = kestrin_guest_address(0xD000 | synthetic_damage_offset, 1);
  t.rupees = wram(synthetic_rupees);
  t.item_b = wram(synthetic_inventory);
  t.item_a = wram(synthetic_inventory + 1);
  t.item_storage = wram(synthetic_inventory + 2);
  for (uint16_t i = 0; i < 3; ++i) {
    t.item_variants[i] = wram(static_cast<uint16_t>(synthetic_variants + i));
  }
  t.obtained_treasures = wram(synthetic_obtained);
  t.global_flags = wram(synthetic_global_flags);
  t.global_flags_size = 16;
  t.play_state = wram(synthetic_play_state);
  t.menu_state = wram(synthetic_menu);
  t.death_state = wram(synthetic_death);
  t.boxing = wram(synthetic_boxing);
  t.scroll_state = wram(synthetic_scroll);
  t.menu_disabled = wram(synthetic_menu_disabled);
  t.collisions_disabled = wram(synthetic_collisions_disabled);
  t.instrument = wram(synthetic_instrument);
  t.status_bar_hidden = wram(synthetic_status_bar_hidden);
  t.inventory_refresh = wram(synthetic_refresh);
  // Objects lie 4 bytes apart; the field offsets 1 to 3 set in aid_constants() stay within one
  // object.
  for (uint16_t i = 0; i < 5; ++i) {
    t.item_objects[i] = wram(static_cast<uint16_t>(synthetic_item_objects + 4 * i));
  }
  for (uint16_t i = 0; i < 14; ++i) {
    t.item_button_gates[i] = wram(static_cast<uint16_t>(synthetic_gates + i));
  }
  t.item_level_page = wram(synthetic_level_page);
  for (uint16_t i = 0; i < 3; ++i) {
    t.inventory_pages[i] = wram(static_cast<uint16_t>(synthetic_inventory_pages + i));
  }
  t.inventory_cursor = wram(synthetic_inventory_cursor);
  t.item_icon_alternative = wram(synthetic_icon_alternative);
  t.item_extra_seeds = wram(synthetic_extra_seeds);
  t.item_extra_second = wram(synthetic_extra_second);
}

void aid_constants(kestrin_guest_table_set &t) {
  t.item_object_kind_offset = 1;
  t.item_object_buttons_offset = 2;
  t.item_object_state_offset = 3;
  t.item_limit = 0x40;
  t.biggoron_item = 0x30;
  t.variant_items[0] = 0x19;
  t.variant_items[1] = 0x0F;
  t.variant_items[2] = 0x25;
  t.play_value = synthetic_play_value;
  t.inventory_menu = synthetic_inventory_menu;
  t.first_seed_treasure = 0x20;
  t.second_variant_treasure = 0x25;
  t.intro_flag = 0;
  // The counts of 4 match the four treasures and four rupee values that
  // synthetic_place_aid_tables() writes; a longer table there needs a larger count here.
  t.treasure_count = 4;
  t.treasure_limit = 4;
  t.rupee_value_count = 4;
  t.rupee_value_table = kestrin_guest_address(synthetic_rupee_table, 0);
  t.treasure_table = kestrin_guest_address(synthetic_treasure_table, synthetic_aid_bank);
  // The name arrays are constants with static storage, so these pointers stay valid however long
  // the table set lives.
  t.treasure_names = &aid_treasure_names;
  t.sound_names = &aid_sound_names;
  t.flag_names = &aid_flag_names;
}

}  // namespace

std::string_view synthetic_routine_name(Routine routine) { return routine_names[static_cast<uint32_t>(routine)]; }

// The tables are filled before the body runs, because each registration already writes routine
// addresses into them. Registering in enumerator order gives the standard routines call numbers 1
// and up.
SyntheticGame::SyntheticGame() : tables(synthetic_tables()) {
  for (uint32_t i = 0; i < synthetic_routine_count; ++i) {
    const auto which = static_cast<Routine>(i);
    // The three slot routines return a result byte set by the test; the other standard ones just
    // return.
    const bool slot = which == Routine::interaction_slot || which == Routine::enemy_slot || which == Routine::part_slot;
    routine(which, 0, slot ? Body(slot_routine) : Body(plain_routine));
  }
  routine(thread_switch, 0, thread_switch_routine);
  compat.id = "synthetic";
  compat.name = "Synthetic game";
  compat.kind = 1;
  compat.family = 1;
  compat.continuous_transitions = compat.item_hotkeys = compat.continuous_swim = compat.zoom_out = 1;
  compat.swim_hold = compat.continuous_diagonal = compat.predict_collisions = compat.room_code_replay = 1;
  compat.continuous_steps = compat.continuous_line = compat.cheats = compat.compact_text = 1;
  compat.host_text_box = compat.text_size = compat.text_instant = 1;
  // These pointers lead into this very object, so it has to stay at the same address for as long
  // as the profile is in use.
  compat.guest_tables = &tables;
  compat.data_tables = &data;
  compat.room_flag_pages = room_flag_pages;
  compat.map_width = compat.map_height = 14;
  compat.language_bank = 0x70;
}

// Takes back what enroll() registered, so that a later test does not find this game's digests or
// profile.
SyntheticGame::~SyntheticGame() {
  for (const std::string &sha1 : enrolled_) {
    kestrin_rom_seam_remove_known(sha1.c_str());
  }
  kestrin_compat_seam_remove(&compat);
}

// Registers a routine, or replaces the one of that name under its old number. The body runs each
// time a bank is assembled, starting with the address update here, so it has to emit the same code
// every time. It may call a routine registered later: a label still missing at this stage is
// reported only when the ROM is placed.
uint8_t SyntheticGame::routine(std::string_view name, uint32_t bank, Body body) {
  for (size_t i = 0; i < routines_.size(); ++i) {
    if (routines_[i].name == name) {
      routines_[i].bank = bank;
      routines_[i].body = std::move(body);
      point_hooks();
      return static_cast<uint8_t>(i + 1);
    }
  }
  // The request is a single byte with 0 meaning none, which leaves the numbers 1 to 255.
  if (routines_.size() == 255) {
    error = "more than 255 routines";
    return 0;
  }
  routines_.push_back({std::string(name), bank, std::move(body)});
  point_hooks();
  return static_cast<uint8_t>(routines_.size());
}

uint8_t SyntheticGame::routine(Routine which, uint32_t bank, Body body) {
  return routine(synthetic_routine_name(which), bank, std::move(body));
}

uint8_t SyntheticGame::call_number(std::string_view name) const {
  const Entry *entry = find(name);
  // The distance from the first entry is the index, and numbers start one higher, so 0 is free to
  // mean an unknown name.
  return entry ? static_cast<uint8_t>(entry - routines_.data() + 1) : 0;
}

uint16_t SyntheticGame::address(std::string_view name) const {
  const Entry *entry = find(name);
  if (!entry) {
    return 0;
  }
  // Nothing is cached: the bank is assembled afresh, since any change of a body may have moved the
  // routines behind it. Bank 0 is always needed because other banks refer to its labels.
  const Asm bank0 = assemble_bank(0, nullptr);
  const int at = entry->bank == 0 ? bank0.address_of(name) : assemble_bank(entry->bank, &bank0).address_of(name);
  return at < 0 ? 0 : static_cast<uint16_t>(at);
}

uint16_t SyntheticGame::address(Routine which) const { return address(synthetic_routine_name(which)); }

uint32_t SyntheticGame::guest_address(std::string_view name) const {
  const Entry *entry = find(name);
  // An unknown name gives the absent marker here, whereas address() gives 0.
  return entry ? kestrin_guest_address(address(name), static_cast<uint8_t>(entry->bank)) : kestrin_guest_absent;
}

// The routines are assembled first, because the main program needs their addresses for its call
// table. The first error is kept, and a game that has one keeps failing on later calls.
bool SyntheticGame::place(TestRom &rom) {
  const Placed placed = assemble();
  place_banks(rom, placed);
  const Asm main = assemble_main(placed);
  if (!main.ok() && error.empty()) {
    error = "main loop: " + main.error();
  }
  rom.main(main);
  return error.empty() && rom.error.empty();
}

// Places the routines without the main loop, so nothing in the ROM answers requests unless the
// test supplies such a program.
bool SyntheticGame::place_routines(TestRom &rom) {
  place_banks(rom, assemble());
  return error.empty() && rom.error.empty();
}

void SyntheticGame::place_banks(TestRom &rom, const Placed &placed) {
  for (size_t i = 0; i < placed.banks.size(); ++i) {
    if (!placed.banks[i].ok() && error.empty()) {
      error = "routines of bank " + std::to_string(placed.bank_numbers[i]) + ": " + placed.banks[i].error();
    }
    rom.place(placed.bank_numbers[i], placed.banks[i]);
  }
}

// The digest covers the whole image, so this belongs after the last change to the ROM; one changed
// byte would give another digest.
int SyntheticGame::enroll(std::span<const uint8_t> image) {
  char sha1[41];
  kestrin_sha1_hex(image.data(), image.size(), sha1);
  digest = sha1;
  if (kestrin_rom_seam_add_known(sha1, compat.family, compat.kind) != 0) {
    return -1;
  }
  // Noted before the profile is added, so the destructor removes the digest even if that second
  // step fails.
  enrolled_.push_back(digest);
  return kestrin_compat_seam_add(sha1, &compat);
}

SyntheticGame::Placed SyntheticGame::assemble() const {
  Placed placed;
  // Bank 0 is entered first even if no routine uses it, because the code below takes the front
  // element as bank 0. The two vectors run in parallel.
  placed.bank_numbers.push_back(0);
  for (const Entry &entry : routines_) {
    if (std::find(placed.bank_numbers.begin(), placed.bank_numbers.end(), entry.bank) == placed.bank_numbers.end()) {
      placed.bank_numbers.push_back(entry.bank);
    }
  }
  placed.banks.push_back(assemble_bank(0, nullptr));
  for (size_t i = 1; i < placed.bank_numbers.size(); ++i) {
    // The pointer into the vector is used only while the bank is being assembled, before push_back
    // may move the elements.
    placed.banks.push_back(assemble_bank(placed.bank_numbers[i], &placed.banks.front()));
  }
  return placed;
}

// Bank 0's routine names are labels of every other bank's code.
Asm SyntheticGame::assemble_bank(uint32_t bank, const Asm *bank0) const {
  Asm code(bank == 0 ? synthetic_routines_base : bank_window);
  for (const Entry &entry : routines_) {
    // Only bank 0 is visible from elsewhere. A routine cannot name one in a different switchable
    // bank, nor can bank 0 code name one outside bank 0.
    if (bank != 0 && entry.bank == 0) {
      code.equ(entry.name, static_cast<uint16_t>(bank0->address_of(entry.name)));
    }
  }
  for (const Entry &entry : routines_) {
    if (entry.bank == bank) {
      code.label(entry.name);
      // All bodies of a bank share one assembler, so labels inside a body have to differ from each
      // other and from the routine names.
      entry.body(code);
    }
  }
  return code;
}

Asm SyntheticGame::assemble_main(const Placed &placed) const {
  const Asm &bank0 = placed.banks.front();
  const uint16_t thread0_top = synthetic_stacks[1][1];
  Asm a(rom_main);
  // Address 0xFFFF is the interrupt enable register; clearing it as well as DI keeps interrupts
  // out. A stays 0 for the loop below, which stores it into each variable.
  a.di().ld(R16::SP, synthetic_stacks[0][1]).xor_(R8::A).ldh_a8_a(0xFF);
  for (uint16_t variable :
       {synthetic_request, synthetic_thread_request, synthetic_calls_done, synthetic_current_thread}) {
    a.ld_a16_a(variable);
  }
  // Thread 0 starts at its loop: its first switch-in pops four pairs and returns there.
  a.ld(R16::SP, thread0_top).ld(R16::HL, "thread0_loop");
  // Five copies of the loop address: four are popped into registers with no use for the value, and
  // the fifth is where RET goes.
  for (int i = 0; i < 5; ++i) {
    a.push(R16::HL);
  }
  // Keeps the prepared SP where the thread switch looks for it, then returns to the main stack.
  a.ld_a16_sp(synthetic_thread_table + 2).ld(R16::SP, synthetic_stacks[0][1]);
  // Written last, so the host sees the mark only when the variables and both stacks are ready.
  a.ld(R8::A, synthetic_ready_mark).ld_a16_a(synthetic_loop_ready);
  a.equ(thread_switch, static_cast<uint16_t>(bank0.address_of(thread_switch)));
  // Each pass serves one request at most and then gives way to thread 0, whose loop does the same
  // with its own request byte. HL is loaded anew each time because serving a call changes it.
  a.label("main_loop").ld(R16::HL, synthetic_request).call("serve").call(thread_switch).jr("main_loop");
  a.label("thread0_loop").ld(R16::HL, synthetic_thread_request).call("serve").call(thread_switch);
  a.jr("thread0_loop");
  serve_routines(a);
  a.label("call_table");
  // One entry of 4 bytes per routine in registration order, so call number n finds its entry at n
  // - 1.
  for (const Entry &entry : routines_) {
    const auto bank = std::find(placed.bank_numbers.begin(), placed.bank_numbers.end(), entry.bank);
    const Asm &code = placed.banks[static_cast<size_t>(bank - placed.bank_numbers.begin())];
    // Words are stored low byte first, so bank 0 becomes 00 FF and the serving code meets the keep
    // mark in the second byte; bank 0x123 would become 23 01.
    const uint16_t bank_word = entry.bank == 0 ? uint16_t{keep_bank << 8} : static_cast<uint16_t>(entry.bank);
    a.dw(bank_word).dw(static_cast<uint16_t>(code.address_of(entry.name)));
  }
  return a;
}

void SyntheticGame::point_hooks() {
  uint32_t *points[synthetic_routine_count] = {
      &tables.transition_routine, &tables.room_load_routine, &tables.interaction_slot_routine,
      &tables.enemy_slot_routine, &tables.part_slot_routine, &tables.warp_routine,
      &tables.text_routine,       &tables.treasure_routine,  &tables.menu_routine,
      &tables.save_routine,       &tables.joypad_routine};
  // Runs over all entries, not just the one that changed, since a longer body also shifts the
  // routines after it. Those not yet registered get the absent marker.
  for (uint32_t i = 0; i < synthetic_routine_count; ++i) {
    *points[i] = guest_address(synthetic_routine_name(static_cast<Routine>(i)));
  }
  point_aids(*this);
}

// The pointer leads into the vector and holds only until the next registration.
const SyntheticGame::Entry *SyntheticGame::find(std::string_view name) const {
  for (const Entry &entry : routines_) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

namespace {

uint8_t *work_ram(kestrin_core *core) {
  uint64_t size = 0;
  uint8_t *wram = kestrin_core_memory(core, kestrin_core_region_wram, &size, nullptr);
  // The callers index from 0xC000, so at least the 4 KiB of bank 0 have to be there.
  return wram && size >= 0x1000 ? wram : nullptr;
}

uint16_t request_byte(bool on_thread) { return on_thread ? synthetic_thread_request : synthetic_request; }

}  // namespace

// Waits for the program to start, then leaves the arguments and the request without waiting for
// the call to finish; synthetic_serve() does that. Both threads share one argument area, so a
// second call made before the first is taken would replace its arguments.
bool synthetic_call(kestrin_core *core, uint8_t number, const SyntheticRegisters &args, bool on_thread) {
  uint8_t *wram = work_ram(core);
  if (!wram) {
    return false;
  }
  // A reference into the core's memory, so the loop sees the byte change while frames run.
  const uint8_t &ready = wram[synthetic_loop_ready - 0xC000];
  for (int i = 0; i < 60 && ready != synthetic_ready_mark; ++i) {
    kestrin_core_run_frame(core);
  }
  if (ready != synthetic_ready_mark) {
    return false;
  }
  // The order the trampoline reads: A F B C D E H L.
  const uint8_t values[] = {args.a, args.f, args.b, args.c, args.d, args.e, args.h, args.l};
  std::copy(std::begin(values), std::end(values), wram + (synthetic_call_args - 0xC000));
  wram[request_byte(on_thread) - 0xC000] = number;
  return true;
}

// Runs frames until the request is cleared, which happens only after the routine has returned; one
// still running after `limit` frames gives false. With nothing pending it returns true without
// running a frame.
bool synthetic_serve(kestrin_core *core, int limit, bool on_thread) {
  const uint8_t *wram = work_ram(core);
  if (!wram) {
    return false;
  }
  const uint8_t &request = wram[request_byte(on_thread) - 0xC000];
  for (int i = 0; i < limit && request != 0; ++i) {
    kestrin_core_run_frame(core);
  }
  return request == 0;
}

// Both threads store their results in the same place, so this is the last call served; read it
// after synthetic_serve() has returned true.
SyntheticRegisters synthetic_results(kestrin_core *core) {
  const uint8_t *wram = work_ram(core);
  if (!wram) {
    return {};
  }
  const uint8_t *r = wram + (synthetic_call_results - 0xC000);
  return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
}

// Adds the aid routines and fills in the variables and constants that go with them. It has to come
// before the ROM is placed, as the routines become part of its banks.
void synthetic_add_aids(SyntheticGame &game, uint32_t exception_bank) {
  game.routine("call_log", 0, call_log_routine);
  game.routine("call_hook", 0, call_hook_routine);
  game.routine("call_site", 0, [](Asm &a) { a.call("call_hook").ret(); });
  for (uint8_t type = 1; type <= 6; ++type) {
    game.routine(call_targets[type - 1], 0, call_target(type));
  }
  game.routine("subtract", 0, subtract_routine);
  game.routine("damage", 1, damage_routine);
  game.routine("ammo", 0, ammo_routine);
  // Calls the ammo routine from a bank of the test's choice, so the return address tells this
  // caller from others. It works from any bank because the ammo routine is in bank 0.
  game.routine("ammo_exception", exception_bank, [](Asm &a) { a.call("ammo").ret(); });
  for (const char *name : {"inventory_change", "item_use", "item_use_2"}) {
    game.routine(name, 0, [](Asm &a) { a.ret(); });
  }
  aid_variables(game.tables);
  aid_constants(game.tables);
}

// Writes the data behind the aids' table entries, at the same banks and addresses that
// aid_constants() names. The subtract routine reads its values from here, so the ROM needs both
// steps.
bool synthetic_place_aid_tables(TestRom &rom) {
  // Rupee values as BCD words: 0, 1, 10, 100.
  static constexpr uint8_t rupee_values[] = {0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x01};
  // Treasures 0..3: byte 1 holds the mode (0, 0, 1, 4); treasure 3's count lies at C6D3 of the level page.
  static constexpr uint8_t treasures[] = {0, 0, 0, 0, 0x00, 0, 0, 0x01, 0, 0xD3, 0x04, 0};
  rom.place(0, synthetic_rupee_table, rupee_values);
  rom.place(synthetic_aid_bank, synthetic_treasure_table, treasures);
  return rom.error.empty();
}

}  // namespace kestrin::test
