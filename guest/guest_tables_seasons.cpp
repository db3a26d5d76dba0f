// Constant tables of Oracle of Seasons (USA) and of the fan game built on it.
//
// Every value of the released game is traced, with its sources, in docs/released-games-facts.md; a test reads
// that file and compares it with these tables. An entry that could not be established stays absent.
#include "guest/profile.h"
#include "guest/release_names.h"

namespace {

// A place whose bank byte is 0: ROM bank 0, work RAM bank 0 or high RAM.
constexpr uint32_t fixed(uint16_t address) { return kestrin_guest_address(address, 0); }

// The variables the continuous transitions, the camera, the trackers, the ghosts and the view read, on top of
// the set below (docs/released-games-facts.md, "Transitions, camera, trackers, ghosts and the view").
constexpr kestrin_guest_table_set with_world_variables(kestrin_guest_table_set t) {
  t.view_x = fixed(0xFFAA);
  t.view_y = fixed(0xFFA8);
  t.oam_fill = fixed(0xFF9D);
  t.sprite_buffer = fixed(0xCB00);
  t.screen_offset_x = fixed(0xCD09);
  t.screen_offset_y = fixed(0xCD08);
  t.dungeon_index = fixed(0xCC55);
  t.dungeon_floor = fixed(0xCC57);
  t.dungeon_position = fixed(0xCC56);
  t.dungeon_layout = kestrin_guest_address(0xDC00, 2);
  t.transition_substate = fixed(0xCD05);
  t.policy_input_6 = fixed(0xCD06);
  t.speed = fixed(0xCD14);
  t.policy_input_7 = fixed(0xCD13);
  t.link_slot_page = fixed(0xCC48);
  t.bound_x = fixed(0xCD0C);
  t.bound_y = fixed(0xCD0D);
  t.link_flags = fixed(0xCC50);
  t.policy_input_35 = fixed(0xCC00);
  t.policy_input_37 = fixed(0xCCAB);
  t.policy_input_28 = fixed(0xCD0A);      // the room's width in 8x8 tiles
  t.policy_input_29 = fixed(0xCD0B);      // and its height
  t.policy_input_41 = fixed(0xCCB4);      // the tile under Link's feet
  t.policy_input_13 = fixed(0xCC75);      // Link grabbing, lifting or holding something
  t.policy_input_17 = fixed(0xCC7C);      // Link immobilized by an item, a hole or a gel
  t.flags_c = {fixed(0xC64A), 2};         // the gasha spots planted, a bit per spot
  t.swim_speed_variable = fixed(0xC6C5);  // the active ring: the swimmer's ring raises Link's swimming speed
  t.swim_speed_value = 0x15;
  t.policy_input_42 = fixed(0xCD23);
  t.policy_input_43 = fixed(0xCD24);
  t.policy_input_44 = fixed(0xCD2A);
  t.palette_thread_mode = fixed(0xC4AB);
  t.tileset_palette = fixed(0xCD22);
  t.loaded_tileset_palette = fixed(0xCD29);
  t.palette_set = t.tileset_palette;          // the palette the room's tileset asks for
  t.palette_effect = t.palette_thread_mode;   // 8: fading between two sets of palettes
  t.effect_start = t.loaded_tileset_palette;  // 0xFF as that fade begins
  t.screen_mode = t.lcd_byte;                 // the LCD interrupt's behaviour: 5 the ring menu, 6 Seasons' dragon fight
  t.screen_states[0] = t.transition_state;    // 1 and 2 while the warp curtain opens the screen
  t.screen_states[1] = t.transition_substate;
  t.curtain_columns[0] = fixed(0xCD10);  // the next map column the curtain opens on the left
  t.curtain_columns[1] = fixed(0xCD12);  // and on the right
  t.state_modifier = fixed(0xCC4E);
  t.room_tiles = fixed(0xCF00);
  t.room_tiles_b = fixed(0xCE00);
  t.room_collisions = fixed(0xCE00);
  t.swim_mode = fixed(0xCC78);
  t.play_submode = fixed(0xC2EF);
  t.cutscene_trigger = fixed(0xCC04);
  t.link_state_forced = fixed(0xCC6A);
  t.objects_disable = fixed(0xCCA4);
  t.self_routed_rooms = kestrin_guest_address(0x5DB5, 1);
  t.routing_variables[0] = fixed(0xCC53);
  t.routing_variables[1] = fixed(0xCC54);
  t.late_capture_routine = fixed(0x3382);
  t.placing_begin_routine = kestrin_guest_address(0x59E0, 0x11);
  t.placing_end_routine = kestrin_guest_address(0x58DF, 0x11);
  t.season_routine = kestrin_guest_address(0x7DEC, 1);
  t.season_reload = fixed(0xCC68);
  t.area = fixed(0xCC4D);
  t.next_area = fixed(0xCC61);
  t.season_areas = kestrin_guest_address(0x473C, 4);
  t.prime_lock = fixed(0xCC02);
  t.edge_gates[0] = kestrin_guest_address(0xD02D, 1);
  t.edge_gates[1] = fixed(0xCC77);
  t.edge_gates[2] = fixed(0xCCAC);
  t.warp_variables[0] = fixed(0xCC63);
  t.warp_variables[1] = fixed(0xCC64);
  t.warp_variables[2] = fixed(0xCC67);
  t.warp_variables[3] = fixed(0xCCB3);
  t.policy_input_47 = fixed(0xCC65);
  t.policy_input_48 = fixed(0xCC66);
  t.shake_counters[0] = fixed(0xCD18);
  t.shake_counters[1] = fixed(0xCD19);
  t.wave_table = kestrin_guest_address(0xD800, 2);
  t.killed_enemies = fixed(0xCC1F);
  t.water_effect = fixed(0xC4BA);
  t.palette_buffer = kestrin_guest_address(0xDE80, 2);
  t.animation_index = fixed(0xCD25);
  t.animation_flags = fixed(0xCD30);
  t.animation_streams = fixed(0xCD31);
  t.animation_queue = kestrin_guest_address(0xDB90, 2);
  t.animation_head = fixed(0xCCFA);
  t.animation_tail = fixed(0xCCFB);
  t.link_mode = kestrin_guest_address(0xD030, 1);
  t.policy_input_10 = kestrin_guest_address(0xD001, 1);
  t.policy_input_11 = kestrin_guest_address(0xD01A, 1);  // Link's visible byte: bit 7 while drawn
  t.tile_animation_routine = kestrin_guest_address(0x575E, 4);
  t.large_room = fixed(0xCC4A);
  t.scroll_variables[0] = kestrin_guest_address(0xD020, 1);  // Link's animation counter
  t.scroll_variables[1] = kestrin_guest_address(0xD021, 1);  // the entry's third byte
  t.scroll_variables[2] = kestrin_guest_address(0xD031, 1);  // the entry's second byte
  t.scroll_pointer = kestrin_guest_address(0xD022, 1);       // the next entry
  t.rom_addresses[0] = kestrin_guest_address(0x446F, 6);     // the special objects' animation lists
  t.rom_addresses[2] = kestrin_guest_address(0x473C, 4);     // the overworld's room packs
  t.rom_addresses[3] = kestrin_guest_address(0x6D49, 4);     // the five rooms of the Moblin keep
  t.hram_flags = fixed(0xFFA4);
  t.object_draw_routine = fixed(0x0E3B);
  t.shadow_draw_routine = fixed(0x0EA4);
  t.shadow_queue = fixed(0xFF9E);
  t.draw_flags = fixed(0xCBAE);
  t.effect_sprites = kestrin_guest_address(0x4000, 0x13);
  t.grass_sprites = kestrin_guest_address(0x4005, 0x13);
  t.grass_frame = fixed(0xCC52);
  t.pose_bank_base = 0x12;
  t.grass_tiles[0] = 0xF8;
  t.grass_tiles[1] = t.grass_tiles[2] = 0xF9;
  t.water_tiles[0] = 0xFA;
  t.water_tiles[1] = 0xFC;
  t.object_animations[0] = kestrin_guest_address(0x5325, 0x14);  // interactions: animations, then poses
  t.object_animations[1] = kestrin_guest_address(0x54F5, 0x14);
  t.object_animations[2] = kestrin_guest_address(0x6DF7, 0x0C);  // enemies
  t.object_animations[3] = kestrin_guest_address(0x6EF7, 0x0C);
  t.object_animations[4] = kestrin_guest_address(0x718F, 0x15);  // parts
  t.object_animations[5] = kestrin_guest_address(0x7237, 0x15);
  t.animation_images = kestrin_guest_address(0x5A48, 4);
  t.animation_scripts = kestrin_guest_address(0x5C94, 4);
  // The prediction's rule bytes: opened chest tile, its room-flag mask, the time warp's nibble, rule flags 1 to 5.
  t.policy_constant = 0xFFFF20F0;
  t.policy_constants_16[0] = 0x15FF;
  t.policy_constants_16[1] = 0x0A17;
  t.respawn_point = fixed(0xCC3D);
  t.policy_input_30 = fixed(0xCC4F);  // the collision set
  t.tile_type_table = kestrin_guest_address(0x7BAD, 5);
  // The six bytes the room codes test: the console, Ricky, the essences, the companion, the shop, the trees.
  t.six_bytes[0] = fixed(0xFF96);
  t.six_bytes[1] = fixed(0xC643);
  t.six_bytes[3] = fixed(0xC610);
  t.six_bytes[4] = fixed(0xC63F);
  t.six_bytes[5] = fixed(0xCC69);
  t.policy_input_45 = fixed(0xCC01);
  t.interaction_page = 0xD2;  // the slots the game hands out, D2 to DF (FIRST_DYNAMIC_INTERACTION_INDEX)
  return t;
}

}  // namespace

const kestrin_guest_table_set kestrin_guest_tables_seasons = with_world_variables({
    .transition_routine = kestrin_guest_address(0x4000, 0x01),  // runs the screen-transition states while scrolling
    .room_load_routine = fixed(0x3017),         // creates a loaded room's objects; returns with the room ready
    .interaction_slot_routine = fixed(0x3AC6),  // Z set and H = the slot when one was free
    .enemy_slot_routine = fixed(0x2E15),        // the uncounted search every enemy creation passes through
    .part_slot_routine = fixed(0x3EA7),
    .warp_routine = fixed(0x32BE),      // applies the pending warp destination
    .text_routine = fixed(0x184B),      // B, C = the text's identifier
    .treasure_routine = fixed(0x16EB),  // A = treasure, C = parameter
    .menu_routine = fixed(0x1A76),      // A = menu
    .save_routine = fixed(0x09B4),      // the file operation "save" on the active file slot
    .joypad_routine = fixed(0x026D),
    .file_routine = kestrin_guest_address(0x4000, 0x07),  // the save-file operations, C = operation
    .active_group = fixed(0xCC49),
    .active_room = fixed(0xCC4C),
    .transition_state = fixed(0xCD04),
    .scroll_mode = fixed(0xCD00),
    .transition_direction = fixed(0xCD02),
    .text_choice = fixed(0xCBA5),
    .keys = fixed(0xC480),                // the keys of the previous poll: written once by each joypad poll
    .link_position_gate = fixed(0xC49D),  // 0xFF while the main loop waits for vblank with its frame done
    .room_flags = fixed(0xC700),
    .global_flags = fixed(0xC6CA),
    .rupees = fixed(0xC6A5),
    .thread_table = fixed(0xC2E0),
    .dump_buffer = fixed(0xC4C0),                                  // the shadows queued for drawing this frame
    .dump_buffer_fill = fixed(0xFF9E),                             // bytes of that queue in use
    .flag_ranges = {{fixed(0xC6CA), 16}, {fixed(0xC700), 0x400}},  // global flags; room flags, 4 pages
    .stacks = {{fixed(0xC0B0), fixed(0xC110)},
               {fixed(0xC110), fixed(0xC180)},
               {fixed(0xC180), fixed(0xC220)},
               {fixed(0xC220), fixed(0xC270)},
               {fixed(0xC270), fixed(0xC2C0)}},
    .global_flags_size = 16,
    .dump_buffer_length = 0x40,
    .font = kestrin_guest_address(0x4720, 0x1C),
    .call_site_routine = fixed(0x3382),
    .call_hook_routine = fixed(0x359C),
    .give_treasure_routine = fixed(0x16EB),
    .lose_treasure_routine = fixed(0x1702),
    .pay_routine = fixed(0x1751),
    .play_sound_routine = fixed(0x0C74),
    .set_flag_routine = fixed(0x30CD),
    .unset_flag_routine = fixed(0x30D3),
    .subtract_routine = fixed(0x175A),
    .inventory_change_routine = kestrin_guest_address(0x52A4, 0x02),
    .item_use_routines = {kestrin_guest_address(0x48F3, 0x06), kestrin_guest_address(0x4925, 0x06)},
    .damage_routine = kestrin_guest_address(0x469A, 0x06),
    .ammo_routine = fixed(0x17A1),
    .damage = kestrin_guest_address(0xD025, 0x01),
    .item_b = fixed(0xC680),
    .item_a = fixed(0xC681),
    .item_storage = fixed(0xC682),
    .item_variants = {fixed(0xC6BE), fixed(0xC6BF), kestrin_guest_absent},
    .obtained_treasures = fixed(0xC692),
    .game_state = fixed(0xC2EE),
    .play_state = fixed(0xC2EF),
    .menu_state = fixed(0xCBCB),
    .text_state = fixed(0xCBA0),  // not 0 while a text is shown
    .death_state = fixed(0xCC34),
    .simulated_input = fixed(0xCBC3),
    .boxing = fixed(0xCCC9),
    .scroll_state = fixed(0xCD00),
    .menu_disabled = fixed(0xCC02),
    .collisions_disabled = fixed(0xCBCA),
    .instrument = fixed(0xCCA7),
    .status_bar_hidden = fixed(0xCBE8),
    .inventory_refresh = fixed(0xCBEA),
    .item_objects = {kestrin_guest_address(0xD200, 0x01), kestrin_guest_address(0xD300, 0x01),
                     kestrin_guest_address(0xD400, 0x01), kestrin_guest_address(0xD500, 0x01),
                     kestrin_guest_address(0xD600, 0x01)},
    .item_button_gates = {fixed(0xCC7E), fixed(0xCCEA), fixed(0xCCAF), fixed(0xCC77), fixed(0xCCEF), fixed(0xCC75),
                          fixed(0xCC83), fixed(0xCC50), fixed(0xCC78), kestrin_guest_absent, fixed(0xCCA4),
                          fixed(0xCC48), kestrin_guest_absent, fixed(0xC4AB)},  // gate 14: the palette thread
    .inventory_pages = {fixed(0xCBCC), fixed(0xCBCD), fixed(0xCBCF)},  // menu loaded, menu idle, item page (0)
    .inventory_cursor = fixed(0xCBD0),
    .item_level_page = fixed(0xC600),
    .item_icon_alternative = fixed(0xC6B3),  // the slingshot's level
    .item_extra_seeds = fixed(0xC6B0),       // the seasons obtained
    .item_extra_second = fixed(0xC6B2),      // the magnet gloves' polarity
    .item_object_kind_offset = 1,
    .item_object_buttons_offset = 3,
    .item_object_state_offset = 4,
    .item_limit = 0x20,
    .biggoron_item = 0x0C,
    .variant_items = {0x19, 0x13, 0},
    .throwable_items = {0x03, 0x16},  // bombs and the bracelet: held above Link in their state 3
    .play_value = 1,
    .button_bit = 5,
    .inventory_menu = 1,
    .object_kind = 0x0A,
    .first_seed_treasure = 0x20,
    .intro_flag = 0x0A,
    .treasure_count = 0x68,
    .treasure_limit = 0x60,
    .treasure_parameter_count = 99,
    .rupee_value_count = 0x15,
    .mode9_limit = 64,  // the rings
    .treasure_table = kestrin_guest_address(0x6C2B, 0x3F),
    .treasure_parameter_table = kestrin_guest_address(0x5129, 0x15),
    .treasure_parameter_lists_end = kestrin_guest_address(0x5481, 0x15),
    .rupee_value_table = fixed(0x176A),
    .item_icon_table = kestrin_guest_address(0x6D63, 0x3F),
    .item_graphics_table = kestrin_guest_address(0x6D87, 0x3F),
    .item_tiles = kestrin_guest_address(0x7620, 0x1B),

    .item_codes = {"SHIE", "BOMB", "CANE", "SWOR", "BOOM", "RODO", "MAGN", "SWIT", "BIGG", "CHUS", "FLUT", "SHOO",
                   "HARP", "SLIN", "SHOV", "BRAC", "FEAT", "SEED", "FOOL"},
    .item_names = &kestrin_seasons_item_names,
    .treasure_names = &kestrin_seasons_treasure_names,
    .sound_names = &kestrin_seasons_sound_names,
    .flag_names = &kestrin_seasons_flag_names,
    .lcd_byte = kestrin_guest_address(0xFF99, 0),
    .bar_tiles = kestrin_guest_address(0xD240, 4),
    .bar_attributes = kestrin_guest_address(0xD640, 4),
    .lcdc_copy = kestrin_guest_address(0xC485, 0),
    .flippers_stroke_routine = kestrin_guest_address(0x5704, 0x05),  // Link's flippers speed update
    .edge_routine = kestrin_guest_address(0x4105, 0x01),             // screen-transition state 2
    .steering = fixed(0xCC47),
    .swim_variables = {kestrin_guest_address(0xD011, 1), kestrin_guest_address(0xD012, 1),
                       kestrin_guest_address(0xD013, 1), kestrin_guest_address(0xD03E, 1)},
    .held_keys = fixed(0xCC45),
    .pressed_keys = fixed(0xCC46),
    .text_lookup_routine = kestrin_guest_address(0x4F88, 0x3F),
    .text_wait_routine = kestrin_guest_address(0x51E8, 0x3F),
    .text_loop_routine = kestrin_guest_address(0x520A, 0x3F),
    .text_line_routine = kestrin_guest_address(0x5084, 0x3F),
    .text_character_routine = kestrin_guest_address(0x50D5, 0x3F),
    .text_cursor_routine = kestrin_guest_address(0x5917, 0x3F),
    .text_reveal_routine = kestrin_guest_address(0x520A, 0x3F),
    .text_copy_routine = kestrin_guest_address(0x50FB, 0x3F),  // dmaTextGfxBuffer
    .text_request_routine = fixed(0x0AC7),                     // vblankDmaFunction
    .text_group = fixed(0xCBA3),
    .text_index = fixed(0xCBA2),
    .text_bank = kestrin_guest_address(0xD0D4, 0x07),
    .text_address = kestrin_guest_address(0xD0D5, 0x07),
    .text_joypad = fixed(0xC482),
    .text_loop_variable = kestrin_guest_address(0xD0C1, 0x07),
    .text_box_flag = fixed(0xCBA1),
    .text_delay_counter = kestrin_guest_address(0xD0C6, 0x07),
    .text_tiles = kestrin_guest_address(0xD200, 0x07),
    .text_positions = kestrin_guest_address(0xD400, 0x07),
    .text_characters = kestrin_guest_address(0xD400, 0x07),
    .text_reveal_position = kestrin_guest_address(0xD0D0, 0x07),
    .text_first_tile = kestrin_guest_address(0xD0D3, 0x07),
    .text_map_base = kestrin_guest_address(0xD0CC, 0x07),
    .text_routine_state = kestrin_guest_address(0xD0C0, 0x07),
    .text_map_tiles = kestrin_guest_address(0xD000, 0x07),
    .text_map_attributes = kestrin_guest_address(0xD100, 0x07),
    .text_tile_list = kestrin_guest_address(0xD0E0, 0x07),
    .text_kept = kestrin_guest_address(0xD460, 0x07),
    .text_table_point = kestrin_guest_address(0x5012, 0x3F),
    .text_second_point = kestrin_guest_address(0x4FE2, 0x3F),
    .text_third_point = kestrin_guest_address(0x4FFA, 0x3F),
    .graphics_header_point = kestrin_guest_address(0x6926, 0x01),
    .text_split_group = 0x2C,

    .text_box_state = fixed(0xCBA1),                        // 0 a plain text, 1 a choice, 2 the menus' text line
    .text_box_position = kestrin_guest_address(0xD0D8, 7),  // the map address of the box's first row
    .text_box_column = kestrin_guest_address(0xD0CC, 7),    // the camera's map column; the box starts one after
    .room_map_tiles = kestrin_guest_address(0xD800, 3),     // the room's cells as written to the map, 32 a row
    .room_map_attributes = kestrin_guest_address(0xDC00, 3),
    .visited_mask = 0x10,  // the room-flag bit the game sets on entering a room
    .seed_byte = fixed(0xCC00),                          // the frame counter
    .active_file = fixed(0xFF98),                     // the save file in play
    .obtained_treasures_size = 16,
    .rupees_treasure = 0x28,
    .heart_refill_treasure = 0x29,
    .ring_treasure = 0x2D,
    .ring_box_treasure = 0x2C,
    .gasha_seed_treasure = 0x34,
    .seed_satchel_treasure = 0x19,
    .ember_seeds_treasure = 0x20,
    .ring_names = &kestrin_ring_names,
});

const kestrin_data_tables kestrin_tables_seasons = {{
    {4, 0x4C4C},     // 0: room layout groups, 7 entries of 8 bytes
    {4, 0x4C84},     // 1: tilesets, 215 entries of 8 bytes (seasonal ones lead to four more)
    {1, 0x7964},     // 2: tileset layouts, one address per tileset
    {1, 0x794E},     // 3: layout dictionaries (the address; read in entry 2's bank)
    {0x17, 0x4004},  // 4: metatile records, 3 bytes each
    {0x17, 0x4000},  // 5: the word holding the address of the metatile tile indices
    {0x17, 0x4002},  // 6: the word holding the address of the metatile attributes
    {4, 0x7457},     // 7: warp sources, one address per group
    {4, 0x6D4E},     // 8: warp destinations, one address per group
    {4, 0x533C},     // 9: room tilesets, one address per group, one byte per room
    {4, 0x7E03},     // 10: the end of the warp data (the bank is free from here)
    {0x11, 0x5B3B},  // 11: room objects, one address per group, one object list address per room
    {4, 0x483C},     // 12: model-room bytes (music), one address per group, one byte per room
    {0x11, 0x4000},  // 13: the objects' bank (its first byte)
    {4, 0x6005},     // 14: single tile changes by room flags, one address per group
    {4, 0x5E26},     // 15: tile substitutions of room flag bits 0-3 and 7, eight list addresses per bit
    {0x15, 0x4F6C},  // 16: chests (position, room, contents), one address per group
    {4, 0x6114},     // 17: room tile-changer codes, one address per group
    {4, 0x671A},     // 18: room codes run after the graphics load, one address per group
    {4, 0x66DF},     // 19: the sixteen gasha spot rooms
    {},              // 20-23: the time-portal and water replacements are Oracle of Ages' own
    {},
    {},
    {},
    {},              // 24: none in the released game
    {},              // 25: none: the layout group comes from the tileset's record
    {0, 64},         // 26: the number of tileset layouts, held in the address
    {3, 0x409B},     // 27: the objects' speed table: signed y and x words by speed and angle
    {0x11, 0x7EB0},  // 28: the objects' free tail
}};

// Temple of Seasons keeps the released game's picture bookkeeping; its other values are not established yet.
const kestrin_guest_table_set kestrin_guest_tables_temple = {
    .lcd_byte = kestrin_guest_address(0xFF99, 0),
    .bar_tiles = kestrin_guest_address(0xD240, 4),
    .bar_attributes = kestrin_guest_address(0xD640, 4),
    .lcdc_copy = kestrin_guest_address(0xC485, 0),
    .visited_mask = 0x10,  // the room-flag bit the game sets on entering a room
};
const kestrin_data_tables kestrin_tables_temple = {};
