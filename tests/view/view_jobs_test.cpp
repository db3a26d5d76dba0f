// Ghost jobs: the bounded logs, the reads-hold rule, the lanes and their jobs, collection, the checks a result
// passes and the failures counted by kind.
#include "view/view_jobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "view/view.h"

namespace {

// An item is appended only when it fits whole with the terminator; a refused item leaves the log as it was
// and a later shorter one may still go in. The log is a heap block of its exact size, so a write past it
// is caught under AddressSanitizer.
TEST(EnhancedJobsTest, LogTakesOnlyWholeItems) {
  struct Case {
    size_t size;
    size_t used;
    size_t item;
    bool taken;
  };
  // clang-format off
  const Case cases[] = {
      {256, 0, 255, true}, {256, 0, 256, false}, {256, 250, 5, true}, {256, 250, 6, false},
      {256, 0, 300, false}, {256, 255, 0, true}, {256, 255, 1, false}, {512, 500, 11, true},
      {512, 500, 12, false}, {512, 500, 300, false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.used) + " " + std::to_string(c.item));
    auto log = std::make_unique<char[]>(c.size);
    std::memset(log.get(), 'a', c.used);
    log[c.used] = 0;
    const std::string item(c.item, 'b');
    EXPECT_EQ(ev_log_append(log.get(), c.size, item.c_str()), c.taken ? 1 : 0);
    EXPECT_EQ(std::strlen(log.get()), c.taken ? c.used + c.item : c.used);
    if (!c.taken && c.used + 1 < c.size) {
      EXPECT_EQ(ev_log_append(log.get(), c.size, "x"), 1);
      EXPECT_EQ(log[c.used], 'x');
    }
  }
}

TEST(EnhancedJobsTest, ReadsHoldIgnoreTheMaskOnlyAtItsAddress) {
  const uint16_t addresses[3] = {0xC100, 0xC6A3, 0xC200};
  const uint8_t saved[3] = {1, 0x10, 3};
  struct Case {
    uint8_t live[3];
    uint16_t address;
    uint8_t mask;
    int holds;
  };
  // clang-format off
  const Case cases[] = {
      {{1, 0x10, 3}, 0xC6A3, 0x00, 1}, {{1, 0x18, 3}, 0xC6A3, 0x08, 1}, {{1, 0x18, 3}, 0xC6A3, 0x00, 0},
      {{1, 0x18, 3}, 0xC200, 0x08, 0}, {{1, 0x30, 3}, 0xC6A3, 0x08, 0}, {{2, 0x10, 3}, 0xC6A3, 0xFF, 0},
      {{1, 0x10, 7}, 0xC6A3, 0xFF, 0}, {{1, 0xEF, 3}, 0xC6A3, 0xFF, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_enhanced_reads_hold(3, addresses, saved, c.live, c.address, c.mask), c.holds);
  }
  EXPECT_EQ(kestrin_enhanced_reads_hold(0, nullptr, nullptr, nullptr, 0, 0), 1);
}

}  // namespace
