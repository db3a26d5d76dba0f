// Constant tables of Oracle of Seasons (USA) and of the fan game built on it.
//
// Code points of the released game that the guest hooks are not filled yet: until they are, a guest cannot
// attach to it (the game plays without the features that need one).
#include "guest/profile.h"

const kestrin_guest_table_set kestrin_guest_tables_seasons = {
    .file_routine = kestrin_guest_address(0x4000, 0x07),  // the save-file operations, C = operation
    .active_group = kestrin_guest_address(0xCC49, 0),
    .active_room = kestrin_guest_address(0xCC4C, 0),
    .global_flags = kestrin_guest_address(0xC6CA, 0),
    .rupees = kestrin_guest_address(0xC6A5, 0),
    .global_flags_size = 16,
    .font = kestrin_guest_address(0x4720, 0x1C),
    .lcd_byte = kestrin_guest_address(0xFF99, 0),
    .bar_tiles = kestrin_guest_address(0xD240, 4),
    .bar_attributes = kestrin_guest_address(0xD640, 4),
    .lcdc_copy = kestrin_guest_address(0xC485, 0),
};

const kestrin_data_tables kestrin_tables_seasons = {{
    {4, 0x4C4C},  // 0: room layout groups, 16 entries of 8 bytes
    {4, 0x4C84},  // 1: tilesets, 8-byte entries
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {4, 0x533C},  // 9: room tilesets, one address per group, one byte per room
}};

// Temple of Seasons keeps the released game's picture bookkeeping; its other values are not established yet.
const kestrin_guest_table_set kestrin_guest_tables_temple = {
    .lcd_byte = kestrin_guest_address(0xFF99, 0),
    .bar_tiles = kestrin_guest_address(0xD240, 4),
    .bar_attributes = kestrin_guest_address(0xD640, 4),
    .lcdc_copy = kestrin_guest_address(0xC485, 0),
};
const kestrin_data_tables kestrin_tables_temple = {};
