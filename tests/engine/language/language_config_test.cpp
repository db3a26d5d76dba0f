/*
 * Holds nine compiled text tables to their SHA-1 digests and checks their line endings. Both tests
 * walk one shared list, so a table added there gets both checks, and a single changed byte fails
 * the digest test until the row is updated. The names serve only to tell the tables apart in
 * failure messages.
 */
#include "engine/language/language_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "game/sha1.h"

namespace language_config_test {
namespace {

struct PinnedTable {
  const char *name;
  const char *text;
  const char *sha1;
};

// Every byte of these tables enters the digests of packs and layouts: a change must be deliberate, and then
// its digest is pinned again here.
const PinnedTable pinned[] = {
    {"exceptions_ages", kestrin_language_exceptions_ages, "a0d65cdf585f3157f9b5ea3b98a981254b9af72d"},
    {"exceptions_seasons", kestrin_language_exceptions_seasons, "4ddd5bab83974e02bbaeed0fc9ae7e356d0179af"},
    {"own_texts", kestrin_language_own_texts, "d3b1bb6370f7b6c2cf696e82d5196936c289be91"},
    {"corrections", kestrin_language_corrections, "cfde0fe6d9a6ba0162e205f5e67713b8a1645aef"},
    {"keep_ages", kestrin_vwf_keep_ages, "932c1334fdb36e483183bde5fb27955d44a2e4db"},
    {"keep_seasons", kestrin_vwf_keep_seasons, "00ac4d9bc191bafb00b0e5d728aca2ad03982352"},
    {"keep_moonrise", kestrin_vwf_keep_moonrise, "53c121102182593381db7b7d3e2a5a769093af25"},
    {"keep_temple", kestrin_vwf_keep_temple, "ab18e70df0a8a2405acf6333a6e825180fa5decb"},
    {"keep_kinomi", kestrin_vwf_keep_kinomi, "b2b009a623eae6b70964d95f5624818d5f5ee3b1"},
};

TEST(LanguageConfig, EachTableIsPinnedByItsDigest) {
  for (const PinnedTable &table : pinned) {
    // Forty hex digits of a SHA-1 plus the terminator that EXPECT_STREQ reads up to.
    char digest[41];
    kestrin_sha1_hex(table.text, std::strlen(table.text), digest);
    EXPECT_STREQ(digest, table.sha1) << table.name;
  }
}

TEST(LanguageConfig, EveryLineEndsWithCarriageReturnAndLineFeed) {
  for (const PinnedTable &table : pinned) {
    const std::string_view text(table.text);
    ASSERT_FALSE(text.empty()) << table.name;
    EXPECT_TRUE(text.ends_with("\r\n")) << table.name;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
      // Stops the test before at - 1 would wrap around for a line feed at offset 0.
      ASSERT_GT(at, 0u);
      EXPECT_EQ(text[at - 1], '\r') << table.name << " at byte " << at;
    }
    // The loop looks only one byte back, so it would accept "\r\r\n"; this check does not.
    EXPECT_EQ(text.find("\r\r"), std::string_view::npos) << table.name;
  }
}

}  // namespace
}  // namespace language_config_test
