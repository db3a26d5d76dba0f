#include "core/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace version_test {
namespace {

// The text as core/version.h writes it, read from the header itself, so that a new version needs no change here.
std::string version_in_header() {
  std::ifstream in(KESTRIN_SOURCE_DIR "/core/version.h");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch match;
  const std::string header = text.str();
  const std::regex line(R"re(kestrin_version_text\[\]\s*=\s*"([^"]*)")re");
  return std::regex_search(header, match, line) ? match[1].str() : std::string();
}

TEST(VersionTest, TheNumberIsTheShownTextWithoutItsV) {
  const std::string written = version_in_header();
  ASSERT_FALSE(written.empty()) << "no kestrin_version_text in core/version.h";
  EXPECT_EQ(written, kestrin_version_text);
  EXPECT_TRUE(std::regex_match(written, std::regex(R"(v[0-9]+\.[0-9]+\.[0-9]+)"))) << written;
  EXPECT_STREQ(kestrin_version_number, written.c_str() + 1);
  EXPECT_EQ(kestrin_version_number, kestrin_version_text + 1);
}

}  // namespace
}  // namespace version_test
