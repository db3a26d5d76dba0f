// The released games' tables: every value lies where its kind must, the shapes the guest relies on hold, the two
// games agree where they must, the facts file traces every value, and the real profiles attach.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/rom.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "guest/profile_features.h"
#include "guest/profile_fields.h"
#include "guest_fixture.h"

namespace kestrin::test {
namespace {

using table_set = kestrin_guest_table_set;

struct game {
  const char *key;   // as the facts file names the game
  const char *name;  // as the README names it
  const table_set *tables;
  const kestrin_data_tables *data;
};

const game games[2] = {
    {"ages", "Oracle of Ages", &kestrin_guest_tables_ages, &kestrin_tables_ages},
    {"seasons", "Oracle of Seasons", &kestrin_guest_tables_seasons, &kestrin_tables_seasons},
};

// The eleven built-in hook points, in the order the guest installs them, then the other code points.
constexpr uint32_t table_set::*hook_points[11] = {
    &table_set::transition_routine, &table_set::room_load_routine, &table_set::interaction_slot_routine,
    &table_set::enemy_slot_routine, &table_set::part_slot_routine, &table_set::warp_routine,
    &table_set::text_routine,       &table_set::treasure_routine,  &table_set::menu_routine,
    &table_set::save_routine,       &table_set::joypad_routine,
};

// Values in the facts file's notation.
std::string place(uint32_t guest_address) {
  if (!kestrin_guest_present(guest_address)) {
    return "absent";
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02X:%04X", kestrin_guest_bank_of(guest_address),
                kestrin_guest_address_of(guest_address));
  return text;
}

std::string range_text(const kestrin_guest_range &range) {
  if (!kestrin_guest_present(range.start) || !kestrin_guest_present(range.end)) {
    return "absent";
  }
  return place(range.start) + ".." + place(range.end);
}

std::string span_text(const kestrin_guest_span &span) {
  return kestrin_guest_present(span.start) ? place(span.start) + "+" + std::to_string(span.length) : "absent";
}

std::string data_text(const kestrin_data_table_entry &entry) {
  if (entry.address == 0) {
    return "absent";
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02X:%04X", entry.bank, entry.address);
  return text;
}

std::string data_name(int index) { return "data[" + std::to_string(index) + "]"; }

std::string codes_text(const char *const (&codes)[kestrin_item_code_count]) {
  std::string text;
  for (const char *code : codes) {
    if (!code) {
      return "absent";
    }
    if (!text.empty()) {
      text += ',';
    }
    text += code;
  }
  return text;
}

std::string named_text(size_t named) { return std::to_string(named) + " named"; }

template <size_t N>
std::string names_text(const std::array<const char *, N> *names) {
  if (!names) {
    return "absent";
  }
  return named_text(static_cast<size_t>(
      std::count_if(names->begin(), names->end(), [](const char *name) { return kestrin_guest_named(name); })));
}

// Short names are held in place: an empty one starts with 0.
template <size_t N, size_t L>
std::string names_text(const std::array<std::array<char, L>, N> *names) {
  if (!names) {
    return "absent";
  }
  return named_text(static_cast<size_t>(
      std::count_if(names->begin(), names->end(), [](const std::array<char, L> &name) { return name[0] != 0; })));
}

// The prediction's eight rule bytes as the table set holds them: tile, room mask, nibble and rule flag 1 in the
// 32-bit constant (low byte first), rule flags 2 to 5 in the two 16-bit constants.
std::array<uint8_t, 8> rule_bytes(const table_set &t) {
  const uint32_t c = t.policy_constant;
  return {static_cast<uint8_t>(c),
          static_cast<uint8_t>(c >> 8),
          static_cast<uint8_t>(c >> 16),
          static_cast<uint8_t>(c >> 24),
          static_cast<uint8_t>(t.policy_constants_16[0]),
          static_cast<uint8_t>(t.policy_constants_16[0] >> 8),
          static_cast<uint8_t>(t.policy_constants_16[1]),
          static_cast<uint8_t>(t.policy_constants_16[1] >> 8)};
}

// A field's bytes as their type.
template <typename V>
V field_as(const table_set &t, const kestrin_table_field &field) {
  V value;
  std::memcpy(&value, reinterpret_cast<const unsigned char *>(&t) + field.offset, sizeof value);
  return value;
}

// Every field of the table set, walked from the program's list of them, as the facts file writes it.
std::map<std::string, std::string> rendered(const game &g) {
  const table_set &t = *g.tables;
  std::map<std::string, std::string> values;
  for (const kestrin_table_field &field : kestrin_table_fields()) {
    std::string &value = values[field.name];
    switch (field.kind) {
      case kestrin_field_range:
        value = range_text(field_as<kestrin_guest_range>(t, field));
        break;
      case kestrin_field_span:
        value = span_text(field_as<kestrin_guest_span>(t, field));
        break;
      case kestrin_field_number: {
        const uint32_t number = kestrin_table_field_value(t, field);
        value = number == field.none ? "absent" : std::to_string(number);
        break;
      }
      case kestrin_field_names:
        value = std::string(field.name) == "item_short_names" ? names_text(t.item_short_names)
                : std::string(field.name) == "item_names"     ? names_text(t.item_names)
                : std::string(field.name) == "treasure_names" ? names_text(t.treasure_names)
                : std::string(field.name) == "sound_names"    ? names_text(t.sound_names)
                : std::string(field.name) == "flag_names"     ? names_text(t.flag_names)
                                                              : names_text(t.ring_names);
        break;
      case kestrin_field_codes:
        value = codes_text(t.item_codes);
        break;
      default:
        value = place(kestrin_table_field_value(t, field));
    }
  }
  // The rule bytes stand in the facts file one by one, in place of the three constants that hold them.
  for (const char *constant : {"policy_constant", "policy_constants_16[0]", "policy_constants_16[1]"}) {
    values.erase(constant);
  }
  static const char *const rule_names[8] = {"rule_tile",     "rule_room_mask", "rule_nibble",   "rule_flags[0]",
                                            "rule_flags[1]", "rule_flags[2]",  "rule_flags[3]", "rule_flags[4]"};
  const std::array<uint8_t, 8> rules = rule_bytes(t);
  for (size_t i = 0; i < rules.size(); ++i) {
    values[rule_names[i]] = rules[i] == 0xFF ? "absent" : std::to_string(rules[i]);
  }
  return values;
}

// Fields one release has and the other has not, by design: the other's row says why it is absent.
const std::map<std::string, std::string> one_game_fields = {
    {"ammo_exception_routine", "ages"},
    {"item_variants[2]", "ages"},
    {"variant_items[2]", "ages"},
    {"second_variant_treasure", "ages"},
    {"object_kind_ages", "ages"},
    {"minigame_kind_ages", "ages"},
    {"button_bit_2", "ages"},
    {"mermaid_stroke_routine", "ages"},
    {"boxing", "seasons"},
    {"play_value_seasons", "seasons"},
    {"minigame_kind_seasons", "seasons"},
    {"item_icon_alternative", "seasons"},
    {"item_extra_seeds", "seasons"},
    {"item_extra_second", "seasons"},
    {"rom_addresses[3]", "seasons"},  // the Moblin keep's rooms
    {"rule_nibble", "ages"},          // the time warp's transition
    {"rule_flags[0]", "ages"},        // the pollution fixed
    {"rule_flags[1]", "ages"},        // the finished game's single tile changes
    {"rule_flags[2]", "seasons"},     // the temple remains
    {"rule_flags[3]", "seasons"},     // the pirate ship
    {"rule_flags[4]", "seasons"},     // the troupe's wagon
    {"six_bytes[2]", "ages"},         // the essences, which only Oracle of Ages' room codes test
    {"six_bytes[3]", "seasons"},      // the companion, which only Oracle of Seasons' room codes test
    {"policy_input_31", "ages"},      // the raised floor
    {"flags_d", "ages"},              // the obtained treasures, which only Oracle of Ages' room codes test
    {"policy_input_46", "ages"},      // the time portal
    {"policy_input_49", "ages"},      // the tile Link time-warped onto
    {"routing_variables[0]", "seasons"},  // the lost woods
    {"routing_variables[1]", "seasons"},
    {"season_routine", "seasons"},
    {"season_reload", "seasons"},
    {"season_areas", "seasons"},
    {"area", "seasons"},
    {"next_area", "seasons"},
};

// One row of the facts file's table.
struct fact {
  std::string game, field, value, sources, checks;
  int line;
};

std::string trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    parts.push_back(trim(part));
  }
  return parts;
}

std::vector<std::string> read_lines(const char *path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    lines.push_back(line);
  }
  return lines;
}

const char facts_path[] = KESTRIN_SOURCE_DIR "/docs/released-games-facts.md";
const char readme_path[] = KESTRIN_SOURCE_DIR "/README.md";

std::vector<fact> read_facts() {
  std::vector<fact> facts;
  const std::vector<std::string> lines = read_lines(facts_path);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("| ages |", 0) != 0 && lines[i].rfind("| seasons |", 0) != 0) {
      continue;
    }
    const std::vector<std::string> cells = split(lines[i], '|');  // cells[0] is before the first bar
    fact f{};
    f.line = static_cast<int>(i + 1);
    if (cells.size() == 6) {  // five cells: a bar inside a cell would split it
      f.game = cells[1];
      f.field = cells[2];
      f.value = cells[3];
      f.sources = cells[4];
      f.checks = cells[5];
    }
    facts.push_back(f);
  }
  return facts;
}

// A source names its tag (the repository and revision, listed in the facts file) and what it reads there.
bool well_named_source(const std::string &source) {
  static const std::set<std::string> tags = {"D", "H0", "H1", "H2", "HA", "HS", "R", "K"};
  const size_t space = source.find(' ');
  return space != std::string::npos && tags.count(source.substr(0, space)) && space + 1 < source.size();
}

// The independent sources among a row's: H0 and HA are one lineage of the Oracle of Ages listing, H1 and H2 one
// of the merged listing, and each counts once.
size_t independent_sources(const std::vector<std::string> &sources) {
  std::set<std::string> tags;
  for (const std::string &source : sources) {
    const std::string tag = source.substr(0, source.find(' '));
    tags.insert(tag == "H2" ? "H1" : tag == "HA" ? "H0" : tag);
  }
  return tags.size();
}

// Fields fixed only by a behaviour the code needs: their rows quote the words that fix the role and name the
// game's routine or variable chosen for it.
const std::set<std::string> role_fields = {
    "call_site_routine",
    "call_hook_routine",
    "subtract_routine",
    "inventory_change_routine",
    "item_use_routines[0]",
    "item_use_routines[1]",
    "damage_routine",
    "ammo_routine",
    "ammo_exception_routine",
    "status_bar_hidden",
    "play_state",
    "text_wait_routine",
    "text_loop_routine",
    "text_cursor_routine",
    "text_reveal_routine",
    "text_request_routine",
    "flippers_stroke_routine",
    "mermaid_stroke_routine",
    "edge_routine",
    "steering",
    "held_keys",
    "pressed_keys",
    "swim_variables[0]",
    "swim_variables[1]",
    "swim_variables[2]",
    "swim_variables[3]",
    "prime_lock",
    "late_capture_routine",
    "placing_begin_routine",
    "placing_end_routine",
    "edge_gates[0]",
    "edge_gates[1]",
    "edge_gates[2]",
    "policy_input_11",
    "policy_input_28",
    "policy_input_29",
    "policy_input_41",
    "policy_input_13",
    "policy_input_17",
    "policy_input_31",
    "swim_speed_variable",
};

// Fields whose routine the guest searches at attach for a byte pattern, with the number of start positions it
// searches from the routine's first byte; their rows give the position the pattern was found at.
const std::map<std::string, int> pattern_spans = {
    {"call_site_routine", 126},     {"damage_routine", 64},
    {"ammo_routine", 64},           {"pay_routine", 64},
    {"ammo_exception_routine", 64}, {"text_wait_routine", 64},
    {"text_loop_routine", 96},      {"text_reveal_routine", 64},
    {"text_cursor_routine", 64},    {"flippers_stroke_routine", 64},
    {"mermaid_stroke_routine", 64}, {"edge_routine", 64},
};

// The position of "pattern: ... at +N" in a row's checks; -1 without one.
int pattern_position(const std::string &checks) {
  const size_t pattern = checks.find("pattern:");
  const size_t at = pattern == std::string::npos ? std::string::npos : checks.find(" at +", pattern);
  if (at == std::string::npos) {
    return -1;
  }
  return std::atoi(checks.c_str() + at + 5);
}

bool named_check(const std::string &checks) {
  for (const char *kind : {"bank:", "sum:", "neighbour:", "listing:", "registers:"}) {
    if (checks.rfind(kind, 0) == 0) {
      return true;
    }
  }
  return false;
}

// Whether a present entry lies where its kind must: code and data in a 1 MiB image (bank 0, or banks 1 to 0x3F
// in the switchable window), variables in work RAM (bank 0 below D000, banks 1 to 7 from D000) or high RAM; the
// font's 4096 bytes inside its bank's window.
bool in_region(uint32_t value, const kestrin_table_field &field) {
  const uint16_t address = kestrin_guest_address_of(value);
  const uint8_t bank = kestrin_guest_bank_of(value);
  if (value & 0xFF00u) {
    return false;  // only the low byte holds the bank
  }
  if (std::string(field.name) == "font") {
    return bank >= 1 && bank < 0x40 && address >= 0x4000 && address + 4096 <= 0x8000;
  }
  if (field.kind == kestrin_field_variable) {
    return (address >= 0xC000 && address < 0xD000 && bank == 0) ||
           (address >= 0xD000 && address < 0xE000 && bank >= 1 && bank <= 7) ||
           (address >= 0xFF80 && address <= 0xFFFE && bank == 0);
  }
  return (address < 0x4000 && bank == 0) || (address >= 0x4000 && address < 0x8000 && bank >= 1 && bank <= 0x3F);
}

TEST(ReleasedTablesTest, CodePointsVariablesAndDataLieInTheirRegions) {
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    for (const kestrin_table_field &field : kestrin_table_fields()) {
      const uint32_t value = kestrin_table_field_value(*g.tables, field);
      if (kestrin_table_field_is_address(field) && kestrin_guest_present(value)) {
        EXPECT_TRUE(in_region(value, field)) << field.name;
      }
    }
    for (int i = 0; i < kestrin_data_table_count; ++i) {
      if (i == 35 || i == 36) {
        continue;  // values that are not ROM locations
      }
      const kestrin_data_table_entry &e = g.data->entries[i];
      SCOPED_TRACE(data_name(i));
      EXPECT_TRUE((e.bank == 0 && e.address == 0) || (e.bank == 0 && e.address < 0x4000) ||
                  (e.bank >= 1 && e.bank < 0x40 && e.address >= 0x4000 && e.address < 0x8000));
    }
  }
}

TEST(ReleasedTablesTest, HookPointsStacksAndFlagRangesHaveTheirShape) {
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    const table_set &t = *g.tables;
    std::set<uint32_t> hooks;
    for (uint32_t table_set::*member : hook_points) {
      EXPECT_TRUE(kestrin_guest_present(t.*member));
      hooks.insert(t.*member);
    }
    EXPECT_EQ(hooks.size(), 11u) << "two hook points name one place";

    uint16_t previous_end = 0xC000;
    for (const kestrin_guest_range &stack : t.stacks) {
      ASSERT_TRUE(kestrin_guest_present(stack.start) && kestrin_guest_present(stack.end));
      const uint16_t start = kestrin_guest_address_of(stack.start);
      const uint16_t end = kestrin_guest_address_of(stack.end);
      EXPECT_GE(start, previous_end);
      EXPECT_LT(start, end);
      EXPECT_LE(end, 0xD000);
      EXPECT_EQ(kestrin_guest_bank_of(stack.start) | kestrin_guest_bank_of(stack.end), 0);
      previous_end = end;
    }
    const uint16_t threads = kestrin_guest_address_of(t.thread_table);
    for (const kestrin_guest_range &stack : t.stacks) {
      const bool apart =
          threads + 32 <= kestrin_guest_address_of(stack.start) || threads >= kestrin_guest_address_of(stack.end);
      EXPECT_TRUE(apart) << "the thread table lies inside a stack";
    }
    for (const kestrin_guest_span &flags : t.flag_ranges) {
      const uint16_t start = kestrin_guest_address_of(flags.start);
      EXPECT_TRUE(kestrin_guest_present(flags.start));
      EXPECT_GT(flags.length, 0);
      EXPECT_GE(start, 0xC000);
      EXPECT_LE(start + flags.length, 0xE000);
    }
  }
}

TEST(ReleasedTablesTest, NameArraysAreWholeAndNameWhatTheGamesUse) {
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    const table_set &t = *g.tables;
    ASSERT_TRUE(t.item_names && t.treasure_names && t.sound_names && t.flag_names);
    for (const char *code : t.item_codes) {
      ASSERT_NE(code, nullptr);
      EXPECT_EQ(std::string(code).size(), 4u);
    }
    for (const auto *names : {t.treasure_names, t.flag_names}) {
      for (const char *name : *names) {
        EXPECT_NE(name, nullptr) << "an unused index holds \"\"";
      }
    }
    for (const char *name : *t.sound_names) {
      EXPECT_NE(name, nullptr);
    }
    for (const char *name : *t.item_names) {
      EXPECT_NE(name, nullptr);
    }
    EXPECT_STREQ(kestrin_guest_name(t.sound_names, 0), "mus_none");
    EXPECT_STREQ(kestrin_guest_name(t.sound_names, 0x56), "snd_selectitem");
    EXPECT_STREQ(kestrin_guest_name(t.item_names, 1), "item_shield");
    EXPECT_STREQ(kestrin_guest_name(t.flag_names, 0x0A), "globalflag_intro_done");
    // The treasure ids the mods use, the same in both games.
    const std::pair<size_t, const char *> treasures[] = {
        {0x28, "treasure_rupees"},      {0x29, "treasure_heart_refill"}, {0x2D, "treasure_ring"},
        {0x2C, "treasure_ring_box"},    {0x34, "treasure_gasha_seed"},   {0x19, "treasure_seed_satchel"},
        {0x20, "treasure_ember_seeds"},
    };
    for (const auto &[id, name] : treasures) {
      EXPECT_STREQ(kestrin_guest_name(t.treasure_names, id), name);
    }
    // ... and the table set's fields for them.
    const std::pair<uint8_t, const char *> fields[] = {
        {t.rupees_treasure, "treasure_rupees"},         {t.heart_refill_treasure, "treasure_heart_refill"},
        {t.ring_treasure, "treasure_ring"},             {t.ring_box_treasure, "treasure_ring_box"},
        {t.gasha_seed_treasure, "treasure_gasha_seed"}, {t.seed_satchel_treasure, "treasure_seed_satchel"},
        {t.ember_seeds_treasure, "treasure_ember_seeds"},
    };
    for (const auto &[id, name] : fields) {
      EXPECT_STREQ(kestrin_guest_name(t.treasure_names, id), name);
    }
    // Every ring has a name: lower case identifiers, by ring id.
    ASSERT_TRUE(t.ring_names);
    for (const char *name : *t.ring_names) {
      ASSERT_TRUE(kestrin_guest_named(name));
      EXPECT_EQ(std::string(name).find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
    }
    EXPECT_STREQ(kestrin_guest_name(t.ring_names, 0), "friendship_ring");
    EXPECT_STREQ(kestrin_guest_name(t.ring_names, 0x38), "hundredth_ring");
    EXPECT_STREQ(kestrin_guest_name(t.ring_names, 0x3F), "protection_ring");
  }
  // The games name some values differently: their own branch, never the other's.
  EXPECT_STREQ(kestrin_guest_name(kestrin_guest_tables_ages.sound_names, 4), "mus_overworld_past");
  EXPECT_STREQ(kestrin_guest_name(kestrin_guest_tables_seasons.sound_names, 4), "mus_temple_remains");
}

TEST(ReleasedTablesTest, TheTwoGamesSideBySide) {
  // Fields present in one game only: Oracle of Seasons has no raised floors (player_y_offset), and the fields
  // one release has by design.
  std::set<std::string> one_game_only = {"player_y_offset"};
  for (const auto &[field, owner] : one_game_fields) {
    one_game_only.insert(field);
  }
  const std::map<std::string, std::string> ages = rendered(games[0]);
  const std::map<std::string, std::string> seasons = rendered(games[1]);
  for (const auto &[field, value] : ages) {
    const bool in_ages = value != "absent";
    const bool in_seasons = seasons.at(field) != "absent";
    EXPECT_TRUE(in_ages == in_seasons || one_game_only.count(field)) << field;
  }
  // Data-table entries present in one game only: the time-warp and clean-water replacements of the next-room
  // prediction are Oracle of Ages' own.
  const std::set<int> ages_only_data = {kestrin_data_key_replacements_1, kestrin_data_key_replacements_2,
                                        kestrin_data_replacements_1, kestrin_data_replacements_2};
  for (int i = 0; i < kestrin_data_table_count; ++i) {
    const bool in_ages = kestrin_tables_ages.entries[i].address != 0;
    const bool in_seasons = kestrin_tables_seasons.entries[i].address != 0;
    if (ages_only_data.count(i)) {
      EXPECT_TRUE(in_ages && !in_seasons) << data_name(i);
    } else {
      EXPECT_EQ(in_ages, in_seasons) << data_name(i);
    }
  }
  // The same routine and data at the same place in both releases.
  EXPECT_EQ(ages.at("file_routine"), "07:4000");
  EXPECT_EQ(seasons.at("file_routine"), "07:4000");
  EXPECT_EQ(ages.at("font"), "1C:4720");
  EXPECT_EQ(seasons.at("font"), "1C:4720");
  // Both games hold 64 tileset layouts.
  for (const game &g : games) {
    EXPECT_EQ(g.data->entries[kestrin_data_tileset_count].bank, 0u) << g.key;
    EXPECT_EQ(g.data->entries[kestrin_data_tileset_count].address, 64u) << g.key;
  }
}

TEST(ReleasedTablesTest, TheBlocksTheViewReadsFitTheirBanks) {
  // The room's two blocks of 22 rows of 32 cells in one work-RAM bank without overlapping, the box's position
  // word and column byte in one bank, the six register bytes and the bar's two rows of 32 inside their window.
  const auto end_of = [](uint32_t place, uint32_t length) { return kestrin_guest_address_of(place) + length; };
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    const table_set &t = *g.tables;
    for (uint32_t entry : {t.room_map_tiles, t.room_map_attributes, t.text_box_position, t.text_box_column, t.lcdc_copy,
                           t.bar_tiles, t.bar_attributes}) {
      ASSERT_TRUE(kestrin_guest_present(entry));
    }
    EXPECT_EQ(kestrin_guest_bank_of(t.room_map_tiles), kestrin_guest_bank_of(t.room_map_attributes));
    const bool apart = end_of(t.room_map_tiles, 704) <= kestrin_guest_address_of(t.room_map_attributes) ||
                       end_of(t.room_map_attributes, 704) <= kestrin_guest_address_of(t.room_map_tiles);
    EXPECT_TRUE(apart) << "the room's tiles and attributes overlap";
    EXPECT_LE(end_of(t.room_map_tiles, 704), 0xE000u);
    EXPECT_LE(end_of(t.room_map_attributes, 704), 0xE000u);
    EXPECT_EQ(kestrin_guest_bank_of(t.text_box_position), kestrin_guest_bank_of(t.text_box_column));
    EXPECT_LE(end_of(t.text_box_position, 2), 0xE000u);
    EXPECT_LE(end_of(t.lcdc_copy, 6), 0xD000u);
    EXPECT_EQ(kestrin_guest_bank_of(t.bar_tiles), kestrin_guest_bank_of(t.bar_attributes));
    EXPECT_LE(end_of(t.bar_tiles, 64), 0xE000u);
    EXPECT_LE(end_of(t.bar_attributes, 64), 0xE000u);
  }
}

// Fields that mean the same game byte or routine as another hold the same value where both are filled.
TEST(ReleasedTablesTest, FieldsOfOneGameByteAgree) {
  const std::pair<uint32_t table_set::*, uint32_t table_set::*> same[] = {
      {&table_set::give_treasure_routine, &table_set::treasure_routine},
      {&table_set::text_box_flag, &table_set::text_box_state},
      {&table_set::text_map_base, &table_set::text_box_column},
      {&table_set::text_characters, &table_set::text_positions},
      {&table_set::play_state, &table_set::play_submode},
      {&table_set::scroll_state, &table_set::scroll_mode},
      {&table_set::prime_lock, &table_set::menu_disabled},
      {&table_set::palette_set, &table_set::tileset_palette},
      {&table_set::palette_effect, &table_set::palette_thread_mode},
      {&table_set::effect_start, &table_set::loaded_tileset_palette},
      {&table_set::screen_mode, &table_set::lcd_byte},
      {&table_set::policy_input_31, &table_set::player_y_offset},
  };
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    for (const auto &[first, second] : same) {
      const uint32_t a = g.tables->*first;
      const uint32_t b = g.tables->*second;
      if (kestrin_guest_present(a) && kestrin_guest_present(b)) {
        EXPECT_EQ(place(a), place(b));
      }
    }
  }
  // The warp curtain's screen state bytes are the transition's state and substate.
  for (const game &g : games) {
    const table_set &t = *g.tables;
    for (const auto &[a, b] :
         {std::pair{t.screen_states[0], t.transition_state}, std::pair{t.screen_states[1], t.transition_substate}}) {
      if (kestrin_guest_present(a) && kestrin_guest_present(b)) {
        EXPECT_EQ(place(a), place(b)) << g.key;
      }
    }
  }
  // Item-button gate 14 is the palette thread's mode, which Link's state 1 tests first.
  for (const game &g : games) {
    const table_set &t = *g.tables;
    if (kestrin_guest_present(t.item_button_gates[13]) && kestrin_guest_present(t.palette_thread_mode)) {
      EXPECT_EQ(place(t.item_button_gates[13]), place(t.palette_thread_mode)) << g.key;
    }
  }
  // The two games' give-treasure routines are their treasure hooks, both filled.
  for (const game &g : games) {
    EXPECT_TRUE(kestrin_guest_present(g.tables->give_treasure_routine)) << g.key;
  }
}

// The ghost's level change writes the game's own five warp bytes, which the game keeps one after the other in
// the order it loads them (group, room, transition, position, start), and copies the position from a byte that
// is none of them.
TEST(ReleasedTablesTest, TheLevelChangeWritesTheGamesWarpBytes) {
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    const table_set &t = *g.tables;
    const uint32_t block[] = {t.warp_variables[0], t.warp_variables[1], t.policy_input_47, t.policy_input_48,
                              t.warp_variables[2]};
    const uint32_t source = t.warp_variables[3];
    ASSERT_TRUE(kestrin_guest_present(source));
    for (uint32_t i = 0; i < std::size(block); ++i) {
      ASSERT_TRUE(kestrin_guest_present(block[i])) << i;
      EXPECT_EQ(kestrin_guest_bank_of(block[i]), 0u) << i;
      EXPECT_EQ(kestrin_guest_address_of(block[i]), kestrin_guest_address_of(block[0]) + i) << i;
      EXPECT_NE(block[i], source) << i;
    }
  }
}

// The ghost writes its lock byte, so it lies in work RAM bank 0; the edge gates are the game's own transition test:
// the first is a byte of the player's object (work RAM bank 1, page D0), the other two bytes of bank 0.
TEST(ReleasedTablesTest, ThePrimeLockAndEdgeGatesLieWhereTheGhostReadsThem) {
  const auto bank0 = [](uint32_t value) {
    const uint16_t address = kestrin_guest_address_of(value);
    return kestrin_guest_bank_of(value) == 0 && address >= 0xC000 && address < 0xD000;
  };
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    const table_set &t = *g.tables;
    EXPECT_TRUE(bank0(t.prime_lock));
    EXPECT_EQ(kestrin_guest_bank_of(t.edge_gates[0]), 1u);
    EXPECT_EQ(kestrin_guest_address_of(t.edge_gates[0]) & 0xFFC0u, 0xD000u);
    EXPECT_TRUE(bank0(t.edge_gates[1]));
    EXPECT_TRUE(bank0(t.edge_gates[2]));
    EXPECT_NE(t.edge_gates[1], t.edge_gates[2]);
  }
}

// Where the calls, cheats, item buttons and text aids must lie: the routines the game-routine calls run, their call
// site and hook, the subtract and text request routines in bank 0; the damage, stroke, edge and text routines in
// the switchable window of a bank below 0x40 (or bank 0); the item objects in WRAM bank 1, Link's damage byte in
// his object's page; the text work area in WRAM bank 7.
TEST(ReleasedTablesTest, CallsCheatsAndTextHaveTheirShape) {
  const auto bank0 = [](uint32_t value) {
    return kestrin_guest_bank_of(value) == 0 && kestrin_guest_address_of(value) < 0x4000;
  };
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    const table_set &t = *g.tables;
    for (uint32_t routine :
         {t.call_site_routine, t.call_hook_routine, t.give_treasure_routine, t.lose_treasure_routine, t.pay_routine,
          t.play_sound_routine, t.set_flag_routine, t.unset_flag_routine, t.subtract_routine, t.text_request_routine}) {
      if (kestrin_guest_present(routine)) {
        EXPECT_TRUE(bank0(routine)) << place(routine);
      }
    }
    for (uint32_t routine :
         {t.damage_routine, t.mermaid_stroke_routine, t.flippers_stroke_routine, t.edge_routine, t.text_lookup_routine,
          t.text_wait_routine, t.text_loop_routine, t.text_line_routine, t.text_character_routine,
          t.text_cursor_routine, t.text_reveal_routine, t.text_copy_routine}) {
      if (kestrin_guest_present(routine) && !bank0(routine)) {
        const uint16_t address = kestrin_guest_address_of(routine);
        EXPECT_TRUE(address >= 0x4000 && address < 0x8000 && kestrin_guest_bank_of(routine) < 0x40) << place(routine);
      }
    }
    for (uint32_t object : t.item_objects) {
      if (kestrin_guest_present(object)) {
        EXPECT_EQ(kestrin_guest_bank_of(object), 1u);
        EXPECT_EQ(kestrin_guest_address_of(object) & 0xFF, 0u) << "an object slot starts a page";
      }
    }
    if (kestrin_guest_present(t.damage)) {
      EXPECT_EQ(kestrin_guest_bank_of(t.damage), 1u);
      EXPECT_EQ(kestrin_guest_address_of(t.damage) >> 8, 0xD0u) << "Link's object page";
    }
    for (uint32_t work :
         {t.text_tiles, t.text_positions, t.text_characters, t.text_reveal_position, t.text_first_tile, t.text_map_base,
          t.text_map_tiles, t.text_map_attributes, t.text_tile_list, t.text_kept, t.text_delay_counter}) {
      if (kestrin_guest_present(work)) {
        EXPECT_EQ(kestrin_guest_bank_of(work), 7u) << place(work);
        EXPECT_GE(kestrin_guest_address_of(work), 0xD000u) << place(work);
      }
    }
    // The inventory's eighteen bytes follow one another, as the snapshot copies them.
    if (kestrin_guest_present(t.item_b)) {
      EXPECT_EQ(kestrin_guest_address_of(t.item_a), kestrin_guest_address_of(t.item_b) + 1);
      EXPECT_EQ(kestrin_guest_address_of(t.item_storage), kestrin_guest_address_of(t.item_b) + 2);
    }
  }
}

TEST(ReleasedTablesTest, TheNextRoomPredictionFindsItsTables) {
  for (const game &g : games) {
    SCOPED_TRACE(g.key);
    const kestrin_data_table_entry *e = g.data->entries;
    // What the prediction cannot run without, and what it reads only in some profiles.
    for (uint32_t needed : {kestrin_data_flag_tiles, kestrin_data_flag_bit_lists, kestrin_data_room_positions,
                            kestrin_data_room_codes, kestrin_data_after_graphics, kestrin_data_flagged_rooms}) {
      EXPECT_NE(e[needed].address, 0u) << data_name(static_cast<int>(needed));
      EXPECT_NE(e[needed].bank, 0u) << data_name(static_cast<int>(needed));
    }
    EXPECT_EQ(e[kestrin_data_rooms_list].address, 0u);
    EXPECT_EQ(e[kestrin_data_layout_groups].address, 0u);
    // The rule bytes (traced one by one in the facts file) name a rule or say none (0xFF), never tile 0 or
    // global flag 0; the opened chest's tile and its room-flag mask, which every prediction needs, are there.
    for (const uint8_t rule : rule_bytes(*g.tables)) {
      EXPECT_NE(rule, 0u);
    }
    EXPECT_NE(rule_bytes(*g.tables)[0], 0xFFu);
    EXPECT_NE(rule_bytes(*g.tables)[1], 0xFFu);
    // The tile substitutions are one section's code and tables, read in that section's bank: the flag-dependent
    // tiles, the flag-bit lists, the room codes and, where the game has them, the four replacement lists.
    for (uint32_t same_bank :
         {kestrin_data_flag_bit_lists, kestrin_data_room_codes, kestrin_data_key_replacements_1,
          kestrin_data_key_replacements_2, kestrin_data_replacements_1, kestrin_data_replacements_2}) {
      if (e[same_bank].address != 0) {
        EXPECT_EQ(e[same_bank].bank, e[kestrin_data_flag_tiles].bank) << data_name(static_cast<int>(same_bank));
      }
    }
    // The after-graphics table and the flagged rooms its code 8 searches lie in one bank, the list first.
    EXPECT_EQ(e[kestrin_data_after_graphics].bank, e[kestrin_data_flagged_rooms].bank);
    EXPECT_LT(e[kestrin_data_flagged_rooms].address, e[kestrin_data_after_graphics].address);
  }
}

TEST(ReleasedTablesTest, FactsFileTracesEveryValue) {
  const std::vector<fact> facts = read_facts();
  ASSERT_FALSE(facts.empty()) << "cannot read " << facts_path;
  std::set<std::pair<std::string, std::string>> seen;
  for (const fact &f : facts) {
    SCOPED_TRACE(testing::Message() << "facts line " << f.line << ": " << f.game << " " << f.field);
    ASSERT_FALSE(f.field.empty()) << "a row of five cells";
    EXPECT_TRUE(seen.insert({f.game, f.field}).second) << "two rows for one entry";
    const game &g = f.game == "ages" ? games[0] : games[1];
    const std::map<std::string, std::string> values = rendered(g);
    std::string actual;
    if (f.field.rfind("data[", 0) == 0) {
      const int index = std::stoi(f.field.substr(5));
      ASSERT_TRUE(index >= 0 && index < kestrin_data_table_count);
      actual = data_text(g.data->entries[index]);
    } else {
      ASSERT_TRUE(values.count(f.field)) << "no such field";
      actual = values.at(f.field);
    }
    EXPECT_EQ(f.value, actual);
    if (f.value == "absent") {
      EXPECT_EQ(f.sources, "-");
      EXPECT_FALSE(f.checks.empty()) << "an absent entry gives its reason";
      continue;
    }
    std::vector<std::string> sources = split(f.sources, ';');
    for (const std::string &source : sources) {
      EXPECT_TRUE(well_named_source(source)) << source;
    }
    EXPECT_TRUE(independent_sources(sources) >= 2 || (!sources.empty() && named_check(f.checks)))
        << "a value needs two sources, or one and a named structural check";
    if (role_fields.count(f.field)) {
      EXPECT_NE(f.checks.find("role: \""), std::string::npos) << "a role row quotes the words that fix the role";
    }
    if (const auto span = pattern_spans.find(f.field); span != pattern_spans.end()) {
      const int position = pattern_position(f.checks);
      EXPECT_GE(position, 0) << "a pattern row gives the pattern's position: \"pattern: ... at +N\"";
      EXPECT_LT(position, span->second) << "the pattern lies outside the searched span";
    }
  }
  // Every traced entry of both games has its row, present or absent.
  for (const game &g : games) {
    for (const auto &[field, value] : rendered(g)) {
      EXPECT_TRUE(seen.count({g.key, field})) << g.key << " " << field << " has no row";
    }
    for (int i = 0; i < kestrin_data_table_count; ++i) {
      EXPECT_TRUE(seen.count({g.key, data_name(i)})) << g.key << " " << data_name(i) << " has no row";
    }
  }
}

// The program's list of the table set's fields names every member the record declares, each once (the list's own
// compile-time check finds a field it leaves out where the record has no padding; this one finds it anywhere).
TEST(ReleasedTablesTest, TheFieldListNamesEveryMemberOfTheRecord) {
  const std::vector<std::string> header = read_lines(KESTRIN_SOURCE_DIR "/guest/profile.h");
  const std::regex member(R"(^\s*(?:const\s+)?[\w:]+(?:<.*>)?\s*\*?\s*(\w+)\s*(?:\[[^\]]*\])?\s*=)");
  std::set<std::string> declared;
  bool inside = false;
  for (const std::string &line : header) {
    if (line.rfind("struct kestrin_guest_table_set {", 0) == 0) {
      inside = true;
    } else if (inside && line.rfind("};", 0) == 0) {
      break;
    } else if (std::smatch match; inside && std::regex_search(line, match, member)) {
      EXPECT_TRUE(declared.insert(match[1]).second) << match[1];
    }
  }
  ASSERT_GT(declared.size(), 250u) << "cannot read the record's members from guest/profile.h";
  std::set<std::string> listed;
  for (const kestrin_table_field &field : kestrin_table_fields()) {
    const std::string name = field.name;
    listed.insert(name.substr(0, name.find('[')));
    EXPECT_EQ(kestrin_table_field_find(field.name), &field) << "two entries for " << name;
  }
  EXPECT_EQ(listed, declared);
}

// Oracle of Ages applies a warp's destination at 00:3406 (applyWarpDest in its own listings); 32BE, the address H1
// writes beside the routine, is Oracle of Seasons' and in Oracle of Ages ends a fade-out.
TEST(ReleasedTablesTest, OracleOfAgesAppliesItsWarpsAt3406) {
  EXPECT_EQ(place(kestrin_guest_tables_ages.warp_routine), "00:3406");
  EXPECT_EQ(place(kestrin_guest_tables_seasons.warp_routine), "00:32BE");
}

// Every code point's address comes from a listing carrying its game's addresses, named first among its sources:
// Oracle of Ages' from H0 or HA, Oracle of Seasons' from HS.
TEST(ReleasedTablesTest, CodePointsComeFromTheirGamesOwnListings) {
  std::set<std::string> code;
  for (const kestrin_table_field &field : kestrin_table_fields()) {
    if (field.kind == kestrin_field_code) code.insert(field.name);
  }
  int checked = 0;
  for (const fact &f : read_facts()) {
    if (!code.count(f.field) || f.value == "absent") continue;
    SCOPED_TRACE(testing::Message() << "facts line " << f.line << ": " << f.game << " " << f.field);
    const std::string first = f.sources.substr(0, f.sources.find(' '));
    if (f.game == "ages") {
      EXPECT_TRUE(first == "H0" || first == "HA") << f.sources;
    } else {
      EXPECT_EQ(first, "HS") << f.sources;
    }
    ++checked;
  }
  EXPECT_GT(checked, 80);
}

// The README's list of entries not established is the facts file's absent rows, both games, no more and no less;
// each line gives its reason and, after it, what the absence turns off.
TEST(ReleasedTablesTest, TheReadmesAbsentListIsTheAbsentRows) {
  const std::vector<std::string> readme = read_lines(readme_path);
  ASSERT_FALSE(readme.empty()) << "cannot read " << readme_path;
  std::map<std::string, std::string> lines;  // "Oracle of Ages: `field`" -> the line
  for (const std::string &line : readme) {
    for (const game &g : games) {
      const std::string head = std::string("- ") + g.name + ": `";
      const size_t close = line.find('`', head.size());
      if (line.rfind(head, 0) == 0 && close != std::string::npos) {
        EXPECT_TRUE(lines.emplace(line.substr(2, close + 1 - 2), line).second) << "two lines: " << line;
      }
    }
  }
  std::set<std::string> absent;
  for (const fact &f : read_facts()) {
    if (f.value == "absent") {
      absent.insert(std::string(f.game == "ages" ? games[0].name : games[1].name) + ": `" + f.field + "`");
    }
  }
  for (const std::string &entry : absent) {
    const auto line = lines.find(entry);
    if (line == lines.end()) {
      ADD_FAILURE() << "README lacks the line beginning \"- " << entry << "\"";
      continue;
    }
    const std::string &text = line->second;
    const size_t reason = std::min(text.find(" is absent because "), text.find(" is not established from public sources"));
    EXPECT_NE(reason, std::string::npos) << "no reason: " << text;
    const size_t after = reason == std::string::npos ? 0 : reason;
    EXPECT_TRUE(text.find(": ", after) != std::string::npos || text.find("; ", after) != std::string::npos)
        << "no effect after the reason: " << text;
  }
  for (const auto &[entry, text] : lines) {
    EXPECT_TRUE(absent.count(entry)) << "the README names an entry the facts file does not leave absent: " << text;
  }
}

// The released profile of a family (1 Ages, 2 Seasons).
const kestrin_compat *released_profile(uint32_t family) {
  kestrin_rom_identity identity{};
  identity.family = family;
  identity.kind = family;
  identity.known = 1;
  return kestrin_compat_find(&identity);
}

// Per feature, the fields it reads (the program's list) and whether each game's set has them; every field a feature
// misses in a game has its README line, which names the feature, and says the feature cannot run (or is
// unavailable) when it needs the field. A field of one game only is absent in the other with its reason.
TEST(ReleasedTablesTest, EveryFeatureFindsItsFieldsOrTheReadmeSaysWhy) {
  const std::vector<std::string> readme = read_lines(readme_path);
  ASSERT_FALSE(readme.empty()) << "cannot read " << readme_path;
  const auto readme_line = [&](const game &g, const std::string &field) -> std::string {
    const std::string start = std::string("- ") + g.name + ": `" + field + "`";
    for (const std::string &line : readme) {
      if (line.rfind(start, 0) == 0) {
        return line;
      }
    }
    return {};
  };
  const std::map<std::string, std::string> values[2] = {rendered(games[0]), rendered(games[1])};
  for (uint32_t feature = 0; feature < kestrin_feature_count; ++feature) {
    const std::string name = kestrin_feature_name(feature);
    std::string listing = name + ":";
    for (const kestrin_feature_field &field : kestrin_feature_fields(feature)) {
      if (!values[0].count(field.name)) {
        // Data-table entries have rows of their own, and the rule constant's rows are its bytes'.
        const std::string listed = field.name;
        EXPECT_TRUE(listed.rfind("data[", 0) == 0 || listed == "policy_constant")
            << name << " lists " << listed << ", which is no field of the table set";
        continue;
      }
      listing += std::string(" ") + field.name;
      for (int i = 0; i < 2; ++i) {
        const game &g = games[i];
        SCOPED_TRACE(testing::Message() << name << ", " << g.key << " " << field.name);
        const kestrin_compat *profile = released_profile(static_cast<uint32_t>(i) + 1);
        const bool present = values[i].at(field.name) != "absent";
        listing += std::string(" ") + g.key + (present ? "+" : "-");
        const auto owner = one_game_fields.find(field.name);
        if (owner != one_game_fields.end() && owner->second != g.key) {
          EXPECT_FALSE(present) << "a field of the other game only";
          continue;
        }
        if (present) {
          continue;
        }
        const std::string line = readme_line(g, field.name);
        ASSERT_FALSE(line.empty()) << "README lacks the absent field";
        EXPECT_NE(line.find(name), std::string::npos) << "the README line does not name the feature: " << line;
        if (kestrin_feature_field_needed(profile, field)) {
          EXPECT_TRUE(line.find(" unavailable") != std::string::npos || line.find(" cannot run") != std::string::npos)
              << "the README line does not say the feature cannot run: " << line;
        }
      }
    }
    std::printf("%s\n", listing.c_str());
  }
}

TEST(ReleasedTablesTest, TheReleasedProfilesAttachWithTheirElevenHooks) {
  GuestRun run;
  ASSERT_TRUE(run.start(guest_program().label("spin").jr("spin"), {}, false));
  for (uint32_t family = 1; family <= 2; ++family) {
    kestrin_rom_identity identity{};
    identity.family = family;
    identity.kind = family;
    identity.known = 1;
    const kestrin_compat *profile = kestrin_compat_find(&identity);
    ASSERT_NE(profile, nullptr);
    kestrin_guest *guest = kestrin_guest_attach(run.core, profile);
    ASSERT_NE(guest, nullptr) << kestrin_compat_id(profile);
    EXPECT_EQ(kestrin_guest_hook_count(guest), 11u);
    EXPECT_EQ(kestrin_guest_tables(guest), kestrin_compat_guest_tables(profile));
    kestrin_guest_detach(guest);
  }
}

}  // namespace
}  // namespace kestrin::test
