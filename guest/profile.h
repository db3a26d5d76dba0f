// Per-game compat profiles and tables.
#pragma once

#include <cstdint>

// Locations of the game's data tables in its ROM image: forty entries of (ROM bank, 16-bit address). An
// entry's image offset is bank * 0x4000 + (address - 0x4000) for a bank other than 0, else the address. An
// entry whose address is 0 is absent (the fan games lack many); readers answer -2 for it.
struct kestrin_data_table_entry {
  uint32_t bank;
  uint32_t address;
};

inline constexpr int kestrin_data_table_count = 40;

struct kestrin_data_tables {
  kestrin_data_table_entry entries[kestrin_data_table_count];
};
