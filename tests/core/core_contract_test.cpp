// What every core answers alike: one table of cases run on each kind of core over the same fixture images, a
// cartridge with battery RAM and one without. A new kind of core is one line in core_makers.
#include "core/core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/rom.h"
#include "support/fake_core.h"
#include "support/test_rom.h"

namespace kestrin::test {
namespace {

struct CoreDeleter {
  void operator()(kestrin_core *core) const { kestrin_core_destroy(core); }
};
using CorePtr = std::unique_ptr<kestrin_core, CoreDeleter>;

// The battery RAM the header asks for: the RAM size code at 0x149 when the cartridge type at 0x147 has RAM.
size_t header_ram_size(const std::vector<uint8_t> &image) {
  constexpr uint8_t types_with_ram[] = {0x02, 0x03, 0x08, 0x09, 0x10, 0x12, 0x13, 0x1A, 0x1B, 0x1D, 0x1E};
  constexpr size_t sizes[] = {0, 2048, 8192, 32768, 131072, 65536};
  const bool has_ram =
      std::find(std::begin(types_with_ram), std::end(types_with_ram), image[0x147]) != std::end(types_with_ram);
  return has_ram && image[0x149] < std::size(sizes) ? sizes[image[0x149]] : 0;
}

CorePtr make_fake(const std::vector<uint8_t> &image) {
  return CorePtr(kestrin_fake_core_create(image.data(), image.size(), nullptr, header_ram_size(image)));
}

CorePtr make_kind(const std::vector<uint8_t> &image, int32_t kind) {
  const kestrin_core_options options{48000, 0, kind, 0};
  return CorePtr(kestrin_core_create(image.data(), image.size(), &options));
}
CorePtr make_mgba(const std::vector<uint8_t> &image) { return make_kind(image, kestrin_core_kind_mgba); }

struct CoreMaker {
  const char *name;
  CorePtr (*make)(const std::vector<uint8_t> &image);
};

// clang-format off
const CoreMaker core_makers[] = {
    {"fake", make_fake},
    {"mgba", make_mgba},
};
// clang-format on

// A 32 KiB fixture that spins; without RAM its cartridge is MBC5 without RAM or battery.
std::vector<uint8_t> fixture(bool with_ram) {
  TestRom rom(Game::ages, rom_size_small);
  EXPECT_TRUE(rom.finish()) << rom.error;
  if (!with_ram) {
    rom.image[0x147] = 0x19;
    rom.image[0x149] = 0x00;
    kestrin_image_finish(rom.image.data(), rom.image.size());
  }
  return rom.image;
}

enum class Operation {
  sram_size,
  load_sram,            // of the reported size
  save_sram,            // of the reported size
  load_sram_one_more,   // one byte more than the reported size
  save_state,           // into a buffer of the reported state size
  load_own_state,       // a state saved just before (or the reported size of zeros when saving is refused)
  load_state_one_less,  // the saved state less its last byte
  save_state_one_more,  // into a buffer one byte larger than the state size
};

int64_t perform(kestrin_core *core, Operation operation) {
  const size_t ram = kestrin_core_sram_size(core);
  std::vector<uint8_t> bytes(ram + 1, 0x5A);
  std::vector<uint8_t> state(kestrin_core_state_size(core) + 1, 0);
  const size_t state_size = state.size() - 1;
  switch (operation) {
    case Operation::sram_size:
      return static_cast<int64_t>(ram);
    case Operation::load_sram:
      return kestrin_core_load_sram(core, bytes.data(), ram);
    case Operation::save_sram:
      return kestrin_core_save_sram(core, bytes.data(), ram);
    case Operation::load_sram_one_more:
      return kestrin_core_load_sram(core, bytes.data(), ram + 1);
    case Operation::save_state:
      return kestrin_core_save_state(core, state.data(), state_size);
    case Operation::load_own_state:
      kestrin_core_save_state(core, state.data(), state_size);
      return kestrin_core_load_state(core, state.data(), state_size);
    case Operation::load_state_one_less:
      kestrin_core_save_state(core, state.data(), state_size);
      return kestrin_core_load_state(core, state.data(), state_size - 1);
    case Operation::save_state_one_more:
      return kestrin_core_save_state(core, state.data(), state_size + 1);
  }
  return -2;
}

struct ContractCase {
  const char *name;
  bool with_ram;
  Operation operation;
  int64_t expected;
};

// clang-format off
const ContractCase contract_cases[] = {
    {"battery RAM size",                      true,  Operation::sram_size,           8192},
    {"battery load",                          true,  Operation::load_sram,           0},
    {"battery save",                          true,  Operation::save_sram,           0},
    {"battery load of another size",          true,  Operation::load_sram_one_more,  -1},
    {"savestate",                             true,  Operation::save_state,          0},
    {"savestate loaded back",                 true,  Operation::load_own_state,      0},
    {"short savestate",                       true,  Operation::load_state_one_less, -1},
    {"savestate into a larger buffer",        true,  Operation::save_state_one_more, -1},
    {"no RAM: battery RAM size",              false, Operation::sram_size,           0},
    {"no RAM: battery load of size 0",        false, Operation::load_sram,           -1},
    {"no RAM: battery save of size 0",        false, Operation::save_sram,           -1},
    {"no RAM: battery load of 1 byte",        false, Operation::load_sram_one_more,  -1},
    {"no RAM: savestate refused",             false, Operation::save_state,          -1},
    {"no RAM: savestate load refused",        false, Operation::load_own_state,      -1},
};
// clang-format on

class CoreContract : public testing::TestWithParam<CoreMaker> {};

TEST_P(CoreContract, AnswersEveryCaseAsTheTableSays) {
  for (bool with_ram : {true, false}) {
    const std::vector<uint8_t> image = fixture(with_ram);
    for (const ContractCase &c : contract_cases) {
      if (c.with_ram != with_ram) {
        continue;
      }
      CorePtr core = GetParam().make(image);
      ASSERT_NE(core, nullptr) << c.name;
      kestrin_core_run_frame(core.get());
      EXPECT_EQ(perform(core.get(), c.operation), c.expected) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, CoreContract, testing::ValuesIn(core_makers),
                         [](const testing::TestParamInfo<CoreMaker> &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kestrin::test
