// The readers of the game's code and tables behind game-routine calls and cheats, on small synthetic images:
// ROM addressing, treasure modes and parameter lists, rupee amounts, the request checks, the pattern finder,
// the cheats' hook points, and the cheat list's text form.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "guest/guest_call.h"

namespace {

constexpr size_t bank_size = 0x4000;

// An image of whole banks with bytes placed at (bank, CPU address).
struct Image {
  explicit Image(size_t banks) : bytes(banks * bank_size) {}
  void put(uint32_t bank, uint16_t address, std::initializer_list<uint8_t> values) {
    const size_t offset = bank == 0 ? address : bank * bank_size + (address - 0x4000);
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::span<const uint8_t> span() const { return bytes; }
  std::vector<uint8_t> bytes;
};

constexpr uint32_t rom(uint16_t address, uint8_t bank) { return kestrin_guest_address(address, bank); }

TEST(GuestRomTest, RomAtFollowsBankAndSpan) {
  Image image(3);
  image.put(0, 0x3FFF, {0x11});
  image.put(1, 0x4000, {0x22});
  image.put(2, 0x7FFF, {0x33});
  const std::span<const uint8_t> span = image.span();
  struct Case {
    uint32_t address;
    size_t length;
    int expected;  // the byte read, or -1 for none
  };
  const Case cases[] = {
      {rom(0x3FFF, 0), 1, 0x11},     {rom(0x4000, 1), 1, 0x22},
      {rom(0x7FFF, 2), 1, 0x33},     {rom(0x4000, 0), 1, -1},  // bank 0 ends at 0x3FFF
      {rom(0x3FFF, 1), 1, -1},                                 // another bank starts at 0x4000
      {rom(0x8000, 1), 1, -1},                                 // ... and ends at 0x7FFF
      {rom(0x7FFF, 2), 2, -1},                                 // past the image's end
      {rom(0x4000, 3), 1, -1},                                 // a bank the image lacks
      {kestrin_guest_absent, 1, -1},
  };
  for (const Case &c : cases) {
    const uint8_t *p = kestrin_guest_rom_at(span, c.address, c.length);
    EXPECT_EQ(p ? *p : -1, c.expected) << std::hex << c.address;
  }
  EXPECT_EQ(kestrin_guest_rom_at({}, rom(0, 0), 1), nullptr);
  EXPECT_TRUE(kestrin_guest_rom(nullptr).empty());
}

// ---- Requests over synthetic treasure, parameter-list and rupee tables

constexpr uint16_t treasure_table = 0x4000;    // bank 1
constexpr uint16_t parameter_table = 0x4080;   // bank 1
constexpr uint16_t rupee_table = 0x40C0;       // bank 1
constexpr uint16_t lists = 0x4000;             // bank 2
constexpr uint16_t lists_end = lists + 5 * 4;  // list A (3 records), list B (2 records)

// Treasures by mode; 13 has an empty identifier.
enum Treasure : uint8_t {
  mode0 = 1,
  mode1,
  mode4,
  mode8_single,
  mode8_list_a,
  mode8_list_b,
  mode9,
  mode12,
  mode14,
  mode6,
  mode7,
  mode2,
  unnamed,
  treasure_count,
};

const std::array<const char *, kestrin_treasure_name_count> treasure_names = [] {
  std::array<const char *, kestrin_treasure_name_count> names{};
  names.fill("");
  for (int i = 1; i < treasure_count; ++i) {
    names[i] = "TREASURE";
  }
  names[unnamed] = "";
  return names;
}();
const std::array<const char *, kestrin_sound_name_count> sound_names = [] {
  std::array<const char *, kestrin_sound_name_count> names{};
  names.fill("");
  names[0] = "snd_none";  // id 0 is never played
  names[1] = "snd_selectitem";
  return names;
}();
const std::array<const char *, kestrin_flag_name_count> flag_names = [] {
  std::array<const char *, kestrin_flag_name_count> names{};
  names.fill("");
  names[0] = "FLAG_INTRO_DONE";
  names[127] = "FLAG_LAST";
  return names;
}();

class CallTablesTest : public ::testing::Test {
 protected:
  CallTablesTest() : image(3) {
    const uint8_t modes[treasure_count] = {0, 0, 1, 4, 8, 8, 8, 9, 12, 14, 6, 7, 2, 0};
    for (uint8_t id = 0; id < treasure_count; ++id) {
      // The mode sits in the low four bits of byte 1; the high bits must not count.
      image.put(1, static_cast<uint16_t>(treasure_table + 3 * id), {0x00, static_cast<uint8_t>(0xF0 | modes[id]), 0});
    }
    image.put(1, static_cast<uint16_t>(parameter_table + 4 * mode8_single), {0x00, 5, 0, 0});
    image.put(1, static_cast<uint16_t>(parameter_table + 4 * mode8_list_a), {0x80, lists & 0xFF, lists >> 8, 0});
    image.put(1, static_cast<uint16_t>(parameter_table + 4 * mode8_list_b),
              {0x80, (lists + 12) & 0xFF, (lists + 12) >> 8, 0});
    image.put(2, lists, {0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0});  // list A: 1, 2, 3
    image.put(2, lists + 12, {0, 7, 0, 0, 0, 16, 0, 0});        // list B: 7, and 16 (over 15)
    image.put(2, lists_end, {0, 9, 0, 0});                      // past the end of the lists
    image.put(1, rupee_table, {0x00, 0x00, 0x34, 0x12, 0x00, 0x0A, 0x05, 0x00});
    t.treasure_table = rom(treasure_table, 1);
    t.treasure_count = treasure_count;
    t.treasure_parameter_table = rom(parameter_table, 1);
    t.treasure_parameter_count = treasure_count;
    t.treasure_parameter_lists_end = rom(lists_end, 2);
    t.rupee_value_table = rom(rupee_table, 1);
    t.rupee_value_count = 4;
    t.mode9_limit = 4;
    t.treasure_names = &treasure_names;
    t.sound_names = &sound_names;
    t.flag_names = &flag_names;
  }

  int allowed(uint32_t type, uint8_t id, uint8_t value = 0) {
    const kestrin_guest_call call{type, id, value, 0, 0};
    return kestrin_guest_call_allowed(&t, image.span(), &call);
  }

  Image image;
  kestrin_guest_table_set t;
};

TEST_F(CallTablesTest, RequestsAreCheckedAgainstTheTables) {
  struct Case {
    uint32_t type;
    uint8_t id;
    uint8_t value;
    int expected;
    const char *what;
  };
  const Case cases[] = {
      {0, 1, 0, 0, "type 0 is never allowed"},
      {7, 1, 0, 0, "type 7 does not exist"},
      {1, mode0, 0, 1, "mode 0 takes 0"},
      {1, mode0, 1, 0, "mode 0 takes only 0"},
      {1, mode1, 7, 1, "mode 1 takes below 8"},
      {1, mode1, 8, 0, "mode 1 refuses 8"},
      {1, mode4, 0x99, 1, "mode 4 takes BCD 99"},
      {1, mode4, 0x9A, 0, "mode 4 refuses a low digit over 9"},
      {1, mode4, 0, 0, "mode 4 refuses 0"},
      {1, mode4, 0xA0, 0, "mode 4 refuses over 159"},
      {1, mode8_single, 5, 1, "a single-value record allows its byte"},
      {1, mode8_single, 6, 0, "... and nothing else"},
      {1, mode8_list_a, 3, 1, "list A's last record"},
      {1, mode8_list_a, 7, 0, "list A ends where list B begins"},
      {1, mode8_list_b, 7, 1, "list B's first record"},
      {1, mode8_list_b, 16, 0, "listed but over 15"},
      {1, mode8_list_b, 9, 0, "list B ends at the end of the lists"},
      {1, mode9, 3, 1, "mode 9 takes below its limit"},
      {1, mode9, 4, 0, "mode 9 refuses its limit"},
      {1, mode12, 80, 1, "mode 12 takes 80"},
      {1, mode12, 81, 0, "mode 12 refuses 81"},
      {1, mode14, 3, 1, "mode 14 takes a rupee value id"},
      {1, mode14, 4, 0, "mode 14 refuses the rupee value count"},
      {1, mode2, 0, 0, "mode 2 is refused"},
      {1, mode6, 0, 0, "mode 6 cannot be given"},
      {1, unnamed, 0, 0, "an empty identifier is refused"},
      {1, treasure_count, 0, 0, "an id at the treasure count is refused"},
      {2, mode0, 0, 1, "lose a mode-0 treasure"},
      {2, mode6, 0, 0, "lose refuses mode 6"},
      {2, mode7, 0, 0, "lose refuses mode 7"},
      {2, unnamed, 0, 0, "lose refuses an empty identifier"},
      {3, 3, 0, 1, "pay the last rupee value"},
      {3, 4, 0, 0, "pay refuses the rupee value count"},
      {4, 1, 0, 1, "play a named sound"},
      {4, 0, 0, 0, "sound 0 is refused"},
      {4, 2, 0, 0, "an unnamed sound is refused"},
      {5, 127, 0, 1, "set the last flag"},
      {5, 128, 0, 0, "flags stop at 128"},
      {6, 0, 0, 1, "unset a named flag"},
      {6, 1, 0, 0, "unset an unnamed flag"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(allowed(c.type, c.id, c.value), c.expected) << c.what;
  }
}

TEST_F(CallTablesTest, ModesAndAmountsReadTheRom) {
  EXPECT_EQ(kestrin_guest_treasure_mode(&t, image.span(), mode14), 14);
  EXPECT_EQ(kestrin_guest_treasure_mode(&t, image.span(), treasure_count), -1);
  EXPECT_EQ(kestrin_guest_treasure_mode(nullptr, image.span(), mode0), -1);
  EXPECT_EQ(kestrin_guest_rupee_amount(&t, image.span(), 0), 0);
  EXPECT_EQ(kestrin_guest_rupee_amount(&t, image.span(), 1), 1234);  // 0x1234
  EXPECT_EQ(kestrin_guest_rupee_amount(&t, image.span(), 2), -1);    // 0x0A00: not BCD
  EXPECT_EQ(kestrin_guest_rupee_amount(&t, image.span(), 3), 5);
  EXPECT_EQ(kestrin_guest_rupee_amount(&t, image.span(), 4), -1);  // the count
  // Tables whose entries lie outside the image: nothing is read.
  t.treasure_table = rom(0x7FFF, 2);
  t.rupee_value_table = rom(0x7FFE, 2);
  EXPECT_EQ(kestrin_guest_treasure_mode(&t, image.span(), mode0), -1);
  EXPECT_EQ(kestrin_guest_rupee_amount(&t, image.span(), 0), 0);  // the first word still fits
  EXPECT_EQ(kestrin_guest_rupee_amount(&t, image.span(), 1), -1);
  // A lose request whose mode cannot be read is allowed.
  EXPECT_EQ(allowed(2, mode6), 1);
}

TEST_F(CallTablesTest, MissingTablesRefuseWhatNeedsThem) {
  t.treasure_parameter_lists_end = kestrin_guest_absent;
  EXPECT_EQ(allowed(1, mode8_list_a, 1), 0);
  EXPECT_EQ(allowed(1, mode8_single, 5), 1);  // needs no list
  t.treasure_names = nullptr;
  EXPECT_EQ(allowed(1, mode0, 0), 0);
  t.sound_names = nullptr;
  EXPECT_EQ(allowed(4, 1), 0);
  t.flag_names = nullptr;
  EXPECT_EQ(allowed(5, 0), 0);
  EXPECT_EQ(kestrin_guest_call_allowed(nullptr, image.span(), nullptr), 0);
}

// ---- Pattern finder

class FinderTest : public ::testing::Test {
 protected:
  FinderTest() : image(3) {}
  uint16_t find(uint32_t routine, size_t positions = 64) {
    return kestrin_guest_find_in_routine_within(image.bytes.data(), image.bytes.size(), routine, pattern,
                                                sizeof pattern, positions);
  }
  Image image;
  static constexpr uint8_t pattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
};

TEST_F(FinderTest, ExactlyOneMatchWithinTheRoutineAndItsBank) {
  image.put(1, 0x4010, {0xDE, 0xAD, 0xBE, 0xEF});  // unique
  image.put(1, 0x5000, {0xDE, 0xAD, 0xBE, 0xEF});  // twice in one routine
  image.put(1, 0x5020, {0xDE, 0xAD, 0xBE, 0xEF});
  image.put(1, 0x6000, {0xDE, 0xAD, 0xBE, 0xEF});  // the second one past the 64 positions
  image.put(1, 0x6040, {0xDE, 0xAD, 0xBE, 0xEF});
  image.put(1, 0x7FFD, {0xDE, 0xAD, 0xBE});  // crosses the bank's end
  image.put(2, 0x4000, {0xEF});
  image.put(2, 0x7FFC, {0xDE, 0xAD, 0xBE, 0xEF});  // ends with the image and with the bank
  image.put(0, 0x3FFE, {0xDE, 0xAD});              // crosses bank 0's end
  image.put(1, 0x4000, {0xBE, 0xEF});
  image.put(0, 0x2000, {0xDE, 0xAD, 0xBE, 0xEF});
  struct Case {
    uint32_t routine;
    size_t positions;
    uint16_t expected;
    const char *what;
  };
  const Case cases[] = {
      {rom(0x4000, 1), 64, 0x4010, "unique"},
      {rom(0x5000, 1), 64, 0, "duplicate"},
      {rom(0x6000, 1), 64, 0x6000, "the second copy lies at position 64"},
      {rom(0x6000, 1), 65, 0, "... which a wider search sees"},
      {rom(0x6001, 1), 64, 0x6040, "position 63 is the last one searched"},
      {rom(0x4100, 1), 64, 0, "none"},
      {rom(0x7FF0, 1), 64, 0, "a match would cross the bank's end"},
      {rom(0x7FF0, 2), 64, 0x7FFC, "a match that ends with the bank and the image"},
      {rom(0x3FF0, 0), 64, 0, "bank 0 ends at 0x4000"},
      {rom(0x2000, 5), 64, 0x2000, "an address below 0x4000 is read in bank 0"},
      {rom(0x7FF0, 3), 64, 0, "a bank past the image's end"},
      {kestrin_guest_absent, 64, 0, "an absent routine"},
      {rom(0x8000, 0), 64, 0, "an address from 0x8000 on"},
      {rom(0x4010, 1), 0, 0, "no positions"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(find(c.routine, c.positions), c.expected) << c.what;
  }
  // The image may end before the bank does.
  image.bytes.resize(2 * bank_size + 0x3FFE);
  EXPECT_EQ(find(rom(0x7FF0, 2)), 0) << "a match would cross the image's end";
  EXPECT_EQ(kestrin_guest_find_in_routine(image.bytes.data(), image.bytes.size(), rom(0x4000, 1), pattern, 4), 0x4010);
  EXPECT_EQ(kestrin_guest_find_in_routine(image.bytes.data(), image.bytes.size(), rom(0x4000, 1), pattern, 0), 0);
  EXPECT_EQ(kestrin_guest_find_in_routine(nullptr, 0, rom(0x4000, 1), pattern, 4), 0);
}

TEST(CheatPointTest, EachCheatFindsItsPatternInItsRoutine) {
  Image image(2);
  kestrin_guest_table_set t;
  t.damage = kestrin_guest_address(0xD028, 1);
  t.damage_routine = rom(0x4100, 1);
  t.ammo_routine = rom(0x1000, 0);
  t.pay_routine = rom(0x1100, 0);
  t.subtract_routine = rom(0x1200, 0);
  t.rupees = kestrin_guest_address(0xC6A5, 0);
  image.put(1, 0x4105, {0x62, 0x2E, 0x28, 0x7E, 0x36, 0x00, 0xB7});
  image.put(0, 0x1003, {0x7E, 0xD6, 0x01, 0x27, 0x77, 0xB4, 0xC9});
  image.put(0, 0x1108, {0x21, 0xA5, 0xC6, 0xCD, 0x00, 0x12});
  const auto point = [&](uint32_t cheat) {
    return kestrin_guest_find_cheat_point(&t, image.bytes.data(), image.bytes.size(), cheat);
  };
  EXPECT_EQ(point(kestrin_cheat_no_damage), 0x4105 + 6);
  EXPECT_EQ(point(kestrin_cheat_ammo), 0x1003 + 4);
  EXPECT_EQ(point(kestrin_cheat_rupees), 0x1108 + 3);
  EXPECT_EQ(point(3), 0);
  // The damage pattern names the variable's low byte; the rupee pattern the count and the subtract routine.
  t.damage = kestrin_guest_address(0xD029, 1);
  EXPECT_EQ(point(kestrin_cheat_no_damage), 0);
  t.subtract_routine = rom(0x4200, 1);  // must be in bank 0
  EXPECT_EQ(point(kestrin_cheat_rupees), 0);
  t.subtract_routine = rom(0x1200, 0);
  t.rupees = kestrin_guest_address(0xC6A6, 0);
  EXPECT_EQ(point(kestrin_cheat_rupees), 0);
  // A second copy of the ammo pattern in the first 64 positions hides both.
  image.put(0, 0x1020, {0x7E, 0xD6, 0x01, 0x27, 0x77, 0xB4, 0xC9});
  EXPECT_EQ(point(kestrin_cheat_ammo), 0);
  EXPECT_EQ(kestrin_guest_find_cheat_point(nullptr, image.bytes.data(), image.bytes.size(), 1), 0);
}

// ---- Cheat lists

TEST(CheatListTest, ParseTable) {
  struct Case {
    const char *text;
    const char *prefix;
    uint32_t mask;
    int result;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0, 0},
      {"", nullptr, 0, 0},
      {"no-damage,ammo", nullptr, 3, 0},
      {"no-damage,ammo,rupees", "", 7, 0},
      {"ammo,rupees,", nullptr, 6, 0},    // one trailing comma ends the list
      {"ammo,,rupees", nullptr, 6, -1},   // two commas in a row inside the list
      {"ammo,rupees,,", nullptr, 6, -1},  // ... and at its end
      {",ammo", nullptr, 2, -1},          // an empty first item
      {",", nullptr, 0, -1},
      {"ammo,bogus", nullptr, 2, -1},
      {"Ammo", nullptr, 0, -1},  // names are exact
      {"ammo ", nullptr, 0, -1},
      {"cheat-ammo,rupees", "cheat-", 2, 0},  // the bare item is skipped
      {"cheat-flying", "cheat-", 0, -1},
      {"cheat-", "cheat-", 0, -1},                   // a prefixed empty name
      {"cheat-ammo,,cheat-rupees", "cheat-", 6, 0},  // an empty item lacks the prefix
      {"rupees,cheat-no-damage", "cheat-", 1, 0},
  };
  for (const Case &c : cases) {
    uint32_t mask = 0xFF;
    EXPECT_EQ(kestrin_cheats_parse(c.text, c.prefix, &mask), c.result) << (c.text ? c.text : "(none)");
    EXPECT_EQ(mask, c.mask) << (c.text ? c.text : "(none)");
  }
  EXPECT_EQ(kestrin_cheats_parse("ammo,bogus", nullptr, nullptr), -1);
}

TEST(CheatListTest, FormatTableAndNames) {
  struct Case {
    uint32_t mask;
    const char *prefix;
    size_t size;
    const char *expected;
  };
  const Case cases[] = {
      {5, nullptr, 64, "no-damage,rupees"},
      {5, "cheat-", 64, "cheat-no-damage,cheat-rupees"},
      {0, "cheat-", 64, ""},
      {7, "", 64, "no-damage,ammo,rupees"},
      {0xFA, nullptr, 64, "ammo"},      // bits past the three are not cheats
      {3, nullptr, 12, "no-damage,a"},  // cut as formatted printing cuts
      {3, nullptr, 9, "no-damag"},
      {1, nullptr, 1, ""},
  };
  for (const Case &c : cases) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(kestrin_cheats_format(c.mask, c.prefix, buffer, c.size), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.mask;
  }
  char untouched = 'x';
  EXPECT_EQ(kestrin_cheats_format(1, nullptr, &untouched, 0), &untouched);
  EXPECT_EQ(untouched, 'x');
  EXPECT_STREQ(kestrin_cheat_name(0), "no-damage");
  EXPECT_STREQ(kestrin_cheat_name(1), "ammo");
  EXPECT_STREQ(kestrin_cheat_name(2), "rupees");
  EXPECT_EQ(kestrin_cheat_name(3), nullptr);
  // What format writes, parse reads back.
  for (uint32_t mask = 0; mask <= kestrin_cheats_all; ++mask) {
    char buffer[64];
    uint32_t parsed = 0;
    EXPECT_EQ(kestrin_cheats_parse(kestrin_cheats_format(mask, "cheat-", buffer, sizeof buffer), "cheat-", &parsed), 0);
    EXPECT_EQ(parsed, mask);
  }
}

}  // namespace
