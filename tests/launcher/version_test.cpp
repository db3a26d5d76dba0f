#include "core/version.h"

#include <gtest/gtest.h>

namespace version_test {
namespace {

TEST(VersionTest, TheNumberIsTheShownTextWithoutItsV) {
  EXPECT_STREQ(kestrin_version_text, "v1.4.0");
  EXPECT_STREQ(kestrin_version_number, "1.4.0");
  EXPECT_EQ(kestrin_version_number, kestrin_version_text + 1);
}

}  // namespace
}  // namespace version_test
