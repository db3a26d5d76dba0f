/*
 * Exercises the calls that look into a running guest's memory: hashing, bounded pointers and
 * reads, OAM, thread stack pointers, the dump, the live hash and the fingerprint line. Apart from
 * the hash test, the tests share a fixture that boots a small program and leaves it spinning with
 * SP at C480. They write known bytes straight into guest memory and compare what the accessors
 * return. The stack results rest on that parked SP and on the thread table's contents.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "guest/guest.h"
#include "guest_fixture.h"

namespace kestrin::test {
namespace {

constexpr uint32_t at(uint16_t address, uint8_t bank = 0) { return kestrin_guest_address(address, bank); }

TEST(GuestHashTest, FnvOfAbcFromTheOffsetBasis) {
  EXPECT_EQ(kestrin_guest_hash("abc", 3, kestrin_guest_hash_basis), 0xe71fa2190541574bull);
  // Hashing in pieces must equal hashing at once: the result for "a" is the starting value for
  // "bc".
  EXPECT_EQ(kestrin_guest_hash("bc", 2, kestrin_guest_hash("a", 1, kestrin_guest_hash_basis)), 0xe71fa2190541574bull);
  // With no bytes the starting value comes back unchanged, and a null pointer is accepted.
  EXPECT_EQ(kestrin_guest_hash(nullptr, 0, 7), 7u);
}

class GuestMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    Asm program = guest_program();
    // The jump to itself leaves SP alone, so it still holds C480 when a test looks. A failed start
    // is fatal in SetUp, which keeps the test body from running.
    program.ld(R16::SP, 0xC480).label("spin").jr("spin");
    ASSERT_TRUE(run.start(program));
    run.frames(30);
  }
  GuestRun run;
};

TEST_F(GuestMemoryTest, ViewsByGuestAddressKeepToTheirArea) {
  kestrin_guest *g = run.guest;
  for (uint32_t bank = 0; bank < 8; ++bank) {
    // A different mark per bank, 0x10 to 0x17, so that a read from the wrong bank shows.
    kestrin_guest_wram_writable(g, bank)[0x123] = static_cast<uint8_t>(0x10 + bank);
  }
  uint8_t *io = kestrin_guest_ptr(g, at(0xFF7E), 2);
  ASSERT_NE(io, nullptr);
  uint8_t *hram = kestrin_guest_ptr(g, at(0xFF80), 127);
  ASSERT_NE(hram, nullptr);
  hram[0x7E] = 0x99;
  kestrin_guest_wram_writable(g, 0)[0xFFF] = 0x77;

  struct ptr_case {
    uint32_t address;
    size_t length;
    bool given;
  };
  // A pointer is given when the whole length fits in one area: 4096 bytes from C000 end at CFFF,
  // while 4097 would run into D000. Two bytes at FF7F cross from I/O into high RAM, and 128 from
  // FF80 would take in FFFF. A zero length, and addresses in VRAM, echo RAM or at FEA0, get null.
  const ptr_case ptrs[] = {
      {at(0xC000), 4096, true}, {at(0xC000), 4097, false},        {at(0xCFFF), 1, true},
      {at(0xCFFF), 2, false},   {at(0xD000, 7), 4096, true},      {at(0xD000, 8), 1, false},
      {at(0xDFFF), 2, false},   {at(0xFF00), 128, true},          {at(0xFF7F), 2, false},
      {at(0xFF80), 127, true},  {at(0xFF80), 128, false},         {at(0xFFFF), 1, false},
      {at(0xC000), 0, false},   {kestrin_guest_absent, 1, false}, {at(0xC000, 0xFF), 1, false},
      {at(0x8000), 1, false},   {at(0xE000), 1, false},           {at(0xFEA0), 1, false},
  };
  for (const ptr_case &c : ptrs) {
    EXPECT_EQ(kestrin_guest_ptr(g, c.address, c.length) != nullptr, c.given)
        << std::hex << c.address << " length " << std::dec << c.length;
  }
  EXPECT_EQ(kestrin_guest_read8(g, at(0xC123)), 0x10);
  EXPECT_EQ(kestrin_guest_read8(g, at(0xD123, 0)), 0x11);  // bank 0 at D000 reads bank 1
  EXPECT_EQ(kestrin_guest_read8(g, at(0xD123, 5)), 0x15);
  EXPECT_EQ(kestrin_guest_read8(g, at(0xD123, 8)), 0);
  EXPECT_EQ(kestrin_guest_read8(g, kestrin_guest_address(0xC123, 0xFF)), 0);
  EXPECT_EQ(kestrin_guest_read8_or(g, kestrin_guest_address(0xC123, 0xFF), 0xFF), 0xFF);  // absent
  EXPECT_EQ(kestrin_guest_read8_or(g, at(0xC123), 0xFF), 0x10);
  EXPECT_EQ(kestrin_guest_read8_or(g, at(0xD123, 8), 0xFF), 0);  // present but unmapped: as read8
  // A null guest gives 0 even here; the fallback is for an absent address.
  EXPECT_EQ(kestrin_guest_read8_or(nullptr, at(0xC123), 0xFF), 0);
  EXPECT_EQ(kestrin_guest_read16(g, at(0xCFFF)), 0);  // would leave C000-CFFF
  EXPECT_EQ(kestrin_guest_read16(g, at(0xFF7E)), io[0] | io[1] << 8);
  EXPECT_EQ(kestrin_guest_read16(g, at(0xFFFE)), 0);
  EXPECT_EQ(kestrin_guest_read8(g, at(0xFFFE)), 0x99);
  EXPECT_EQ(kestrin_guest_read16(g, at(0xCFFE)), 0x7700 | kestrin_guest_read8(g, at(0xCFFE)));

  EXPECT_EQ(kestrin_guest_wram(g, 8), nullptr);
  EXPECT_NE(kestrin_guest_vram(g, 1), nullptr);
  EXPECT_EQ(kestrin_guest_vram(g, 0) + 8192, kestrin_guest_vram(g, 1));
  EXPECT_EQ(kestrin_guest_vram(g, 2), nullptr);
  // Objects lie in WRAM bank 1, 256 bytes per first index and 64 per second: (3, 2) is offset
  // 0x380, or D380. The indexes end at 15 and 3.
  EXPECT_EQ(kestrin_guest_object(g, 3, 2), kestrin_guest_wram_writable(g, 1) + 3 * 256 + 2 * 64);
  EXPECT_EQ(kestrin_guest_object(g, 16, 0), nullptr);
  EXPECT_EQ(kestrin_guest_object(g, 0, 4), nullptr);
  EXPECT_NE(kestrin_guest_bg_palettes(g), nullptr);
  EXPECT_NE(kestrin_guest_obj_palettes(g), nullptr);
  EXPECT_EQ(kestrin_guest_io(g), io - 0x7E);
  EXPECT_EQ(kestrin_guest_hram(g), hram);
  EXPECT_EQ(kestrin_guest_sp(g), 0xC480);
  EXPECT_EQ(kestrin_guest_ptr(nullptr, at(0xC000), 1), nullptr);
}

TEST_F(GuestMemoryTest, OamIsLiveBeforeTheFirstVblankAndTheSnapshotAfter) {
  // A second guest on the same core has seen no frame yet, although the core has already run 30,
  // so its OAM pointer is the core's own memory.
  kestrin_guest *fresh = kestrin_guest_attach(run.core, &run.game.compat);
  ASSERT_NE(fresh, nullptr);
  uint64_t size = 0;
  uint8_t *live = kestrin_core_memory(run.core, kestrin_core_region_oam, &size, nullptr);
  ASSERT_GE(size, 160u);
  EXPECT_EQ(kestrin_guest_oam(fresh), live);
  run.frames(1);
  const uint8_t *snapshot = kestrin_guest_oam(fresh);
  ASSERT_NE(snapshot, live);
  EXPECT_EQ(std::memcmp(snapshot, live, 160), 0);
  // The reset drops the snapshot, so the pointer goes back to live memory.
  kestrin_guest_reset_execution_state(fresh);
  EXPECT_EQ(kestrin_guest_oam(fresh), live);
  kestrin_guest_detach(fresh);
}

TEST_F(GuestMemoryTest, ThreadStackPointersComeFromTheThreadTable) {
  uint8_t *table = kestrin_guest_wram_writable(run.guest, 0) + (synthetic_thread_table - 0xC000);
  for (uint32_t t = 0; t < 4; ++t) {
    // An entry takes 8 bytes, with the saved SP at offsets 2 and 3, low byte first: thread 3 gets
    // 0x30 and 0xC5, read back as C530.
    table[t * 8 + 2] = static_cast<uint8_t>(0x10 * t);
    table[t * 8 + 3] = 0xC5;
  }
  EXPECT_EQ(kestrin_guest_thread_sp(run.guest, 0), 0xC500);
  EXPECT_EQ(kestrin_guest_thread_sp(run.guest, 3), 0xC530);
  EXPECT_EQ(kestrin_guest_thread_sp(run.guest, 4), 0);
  // The change reaches the guest already running; without a table address the answer is 0.
  run.game.tables.thread_table = kestrin_guest_absent;
  EXPECT_EQ(kestrin_guest_thread_sp(run.guest, 0), 0);
}

// SP runs at C480 in the main stack C400-C500; thread 0 saved C520 in C500-C540; threads 1-3 saved nothing
// inside their stacks. The dump buffer holds 4 of its 32 bytes.
TEST_F(GuestMemoryTest, LiveDumpZeroesDeadStacksAndParts) {
  kestrin_guest *g = run.guest;
  uint8_t *wram = kestrin_guest_wram_writable(g, 0);
  // The fill is non-zero so that a zeroed byte in the dump stands out. It also puts AAAA in the
  // table entries of threads 1 to 3, which is outside their stacks, so C540-C600 counts as dead.
  std::memset(wram, 0xAA, 4096);
  uint8_t *table = wram + (synthetic_thread_table - 0xC000);
  table[2] = 0x20;
  table[3] = 0xC5;
  uint8_t *hram = kestrin_guest_ptr(g, at(0xFF80), 127);
  std::memset(hram, 0x55, 127);
  hram[synthetic_dump_fill - 0xFF80] = 4;

  std::array<uint8_t, kestrin_guest_dump_size> dump{};
  ASSERT_EQ(kestrin_guest_live_dump(g, dump.data()), 0);
  const auto dead = [](uint32_t address) {
    // Ends are exclusive: C480, where SP points, is still live.
    const uint32_t ranges[][2] = {{0xC400, 0xC480}, {0xC500, 0xC520}, {0xC540, 0xC600},
                                  {0xC204, 0xC220}, {0xC300, 0xC320}, {0xFFA0, 0xFFB0}};
    for (const auto &r : ranges) {
      if (address >= r[0] && address < r[1]) {
        return true;
      }
    }
    return false;
  };
  for (uint32_t i = 0; i < dump.size(); ++i) {
    // The dump is WRAM bank 0 followed by high RAM, so index 4096 is FF80.
    const uint32_t address = i < 4096 ? 0xC000 + i : 0xFF80 + (i - 4096);
    const uint8_t original = i < 4096 ? wram[i] : hram[i - 4096];
    ASSERT_EQ(dump[i], dead(address) ? 0 : original) << std::hex << address;
  }
  EXPECT_EQ(kestrin_guest_live_dump(g, nullptr), -1);
}

TEST_F(GuestMemoryTest, LiveHashSkipsDeadStackBytesOnly) {
  kestrin_guest *g = run.guest;
  uint8_t *wram = kestrin_guest_wram_writable(g, 0);
  const uint64_t before = kestrin_guest_live_wram_hash(g);
  wram[0xC410 - 0xC000] ^= 0xFF;  // below SP: dead
  EXPECT_EQ(kestrin_guest_live_wram_hash(g), before);
  wram[0xC490 - 0xC000] ^= 0xFF;  // above SP: live
  const uint64_t live_changed = kestrin_guest_live_wram_hash(g);
  EXPECT_NE(live_changed, before);
  // The hash covers the switchable banks too; comparing with the previous value isolates this one
  // change.
  kestrin_guest_wram_writable(g, 6)[5] ^= 0xFF;
  EXPECT_NE(kestrin_guest_live_wram_hash(g), live_changed);
}

TEST_F(GuestMemoryTest, FingerprintLineHoldsTheFrameAndFiveHashes) {
  char *text = nullptr;
  size_t length = 0;
  FILE *file = open_memstream(&text, &length);
  ASSERT_NE(file, nullptr);
  kestrin_guest_write_fingerprint(run.guest, run.core, 42, file);
  // The stream's text and length are settled by closing it, so this must come before they are
  // read.
  std::fclose(file);
  unsigned frame = 0;
  unsigned long long hashes[5] = {};
  EXPECT_EQ(std::sscanf(text, "%u\t%llx\t%llx\t%llx\t%llx\t%llx\n", &frame, &hashes[0], &hashes[1], &hashes[2],
                        &hashes[3], &hashes[4]),
            6);
  EXPECT_EQ(frame, 42u);
  const auto hash = [](const void *bytes, size_t size) {
    return kestrin_guest_hash(static_cast<const uint8_t *>(bytes), size, kestrin_guest_hash_basis);
  };
  // In order: picture, live WRAM, HRAM, OAM, VRAM; five different values, so that no two can trade places.
  EXPECT_EQ(hashes[0], hash(kestrin_core_pixels(run.core), 160 * 144 * 4));
  EXPECT_EQ(hashes[1], kestrin_guest_live_wram_hash(run.guest));
  EXPECT_EQ(hashes[2], hash(kestrin_guest_hram(run.guest), 127));
  EXPECT_EQ(hashes[3], hash(kestrin_guest_oam(run.guest), 160));
  EXPECT_EQ(hashes[4], hash(kestrin_guest_vram(run.guest, 0), 16384));
  for (size_t i = 0; i < 5; ++i) {
    for (size_t j = i + 1; j < 5; ++j) {
      EXPECT_NE(hashes[i], hashes[j]) << i << " " << j;
    }
  }
  // The scan accepts any whitespace, or none, for the final newline, so the line end is checked by
  // itself.
  EXPECT_EQ(length, std::strlen(text));
  EXPECT_EQ(text[length - 1], '\n');
  std::free(text);
}

}  // namespace
}  // namespace kestrin::test
