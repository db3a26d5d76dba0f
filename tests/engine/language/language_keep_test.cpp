/*
 * Checks the tables that list, by language and range of identifiers, the texts to be kept, and the
 * digest that names a text layout together with such a table. A table is text with one row per
 * line: ranges, languages and a reason, separated by tabs. The tests parse tables through Keep,
 * either a compiled one chosen by kind or one written in the test, and then look at the rows, ask
 * language_keep_has, or read the message of a refusal. The digest tests rebuild the hashed text by
 * hand and compare the sums.
 */
#include "engine/language/language_keep.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/language/language_config.h"
#include "game/sha1.h"

namespace language_keep_test {
namespace {

// These numbers are also bit positions in a row's languages mask: fr is 1 << 2, and all six
// together give 0x3F.
constexpr uint32_t en = 0, en_eu = 1, fr = 2, de = 3, it = 4, es = 5;

// Owns one parsed table for the length of a test. It must not be copied, as both copies would free
// the same table.
struct Keep {
  // Has to stay declared before keep. Members are initialised in this order, and the parse that
  // initialises keep writes its refusal here; the other way round, the empty initialiser would
  // wipe the message.
  char message[128] = "";
  kestrin_language_keep *keep;
  explicit Keep(const std::string &text) : keep(language_keep_parse(text.c_str(), message, sizeof message)) {}
  explicit Keep(uint32_t kind) : keep(language_keep_load(kind, message, sizeof message)) {}
  // Also runs after a refused parse, when keep is null.
  ~Keep() { language_keep_free(keep); }
};

TEST(LanguageKeep, TheFiveCompiledTablesParseAndOtherKindsAreEmpty) {
  const struct {
    uint32_t kind;
    const char *table;
    uint32_t rows;
  } kinds[] = {{1, kestrin_vwf_keep_ages, 3},
               {2, kestrin_vwf_keep_seasons, 3},
               {3, kestrin_vwf_keep_moonrise, 3},
               {4, kestrin_vwf_keep_temple, 3},
               {5, kestrin_vwf_keep_kinomi, 4}};
  for (const auto &k : kinds) {
    // Both sides are character pointers, so this compares addresses: the compiled table itself is
    // returned, not a copy.
    EXPECT_EQ(language_keep_table(k.kind), k.table);
    Keep keep(k.kind);
    ASSERT_NE(keep.keep, nullptr) << keep.message;
    EXPECT_EQ(keep.keep->count, k.rows) << k.kind;
  }
  for (uint32_t kind : {0u, 6u, 7u, 0xFFFFFFFFu}) {
    EXPECT_STREQ(language_keep_table(kind), "");
    Keep keep(kind);
    // A kind without a table is no failure. It gives an empty table that keeps nothing, which is
    // different from the null of a refused parse.
    ASSERT_NE(keep.keep, nullptr);
    EXPECT_EQ(keep.keep->count, 0u);
    // Kind 1 keeps this text in English, so the 0 comes from the table being empty.
    EXPECT_EQ(language_keep_has(keep.keep, en, 0x4d23), 0);
  }
}

TEST(LanguageKeep, HasAnswersTheRowsByLanguageAndRange) {
  Keep ages(1), seasons(2), kinomi(5);
  // Most texts are asked for in a language that keeps them and in one that does not, so an answer
  // by identifier alone would fail. The last two cases need no row: without a table, or with a
  // language number past the six, the answer is 0.
  const struct {
    const kestrin_language_keep *keep;
    uint32_t language, identifier;
    int has;
  } cases[] = {
      {ages.keep, en, 0x4d23, 1},    {ages.keep, es, 0x4d25, 1},      {ages.keep, de, 0x4d26, 1},
      {ages.keep, fr, 0x4d24, 0},    {ages.keep, it, 0x4d27, 0},      {ages.keep, en_eu, 0x0a09, 1},
      {ages.keep, fr, 0x0a09, 0},    {seasons.keep, fr, 0x2807, 1},   {seasons.keep, en, 0x2807, 0},
      {seasons.keep, en, 0x4e10, 1}, {seasons.keep, de, 0x4e10, 0},   {seasons.keep, it, 0x520a, 1},
      {kinomi.keep, en, 0x1d06, 1},  {kinomi.keep, en_eu, 0x1d06, 0}, {kinomi.keep, en, 0x2e1b, 1},
      {nullptr, en, 0x4d23, 0},      {ages.keep, 40, 0x4d23, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(language_keep_has(c.keep, c.language, c.identifier), c.has) << c.language << " " << c.identifier;
}

TEST(LanguageKeep, RowsParseTheirFields) {
  // Covers what the format tolerates: comment lines, empty lines, lines ended by either CR LF or
  // LF, a comma after the last language and a further tab after the reason.
  Keep keep(std::string("# a comment\r\n\r\n0001 0010-0020\ten,\twhy\textra\r\n0030\tfr,de\tbecause\n"));
  ASSERT_NE(keep.keep, nullptr) << keep.message;
  ASSERT_EQ(keep.keep->count, 2u);
  // A single identifier is a range of its own, so 0001 and 0010-0020 make two. Both ends belong to
  // a range: 0x20 is the last one kept and 0x21 is not.
  EXPECT_EQ(keep.keep->rows[0].range_count, 2u);
  EXPECT_EQ(keep.keep->rows[0].first[1], 0x10u);
  EXPECT_EQ(keep.keep->rows[0].last[1], 0x20u);
  EXPECT_EQ(keep.keep->rows[0].languages, 1u);
  EXPECT_EQ(keep.keep->rows[1].languages, 1u << fr | 1u << de);
  EXPECT_EQ(language_keep_has(keep.keep, en, 0x15), 1);
  EXPECT_EQ(language_keep_has(keep.keep, en, 0x21), 0);
  Keep all(std::string("0001\tall\twhy\r\n"));
  ASSERT_NE(all.keep, nullptr);
  EXPECT_EQ(all.keep->rows[0].languages, 0x3Fu);
  Keep nothing(std::string(""));
  // An empty text is a valid table without rows, not a refusal.
  ASSERT_NE(nothing.keep, nullptr);
  EXPECT_EQ(nothing.keep->count, 0u);
}

TEST(LanguageKeep, EveryBreakOfTheFormatNamesItsLine) {
  const std::string head = "# texts\tlanguages\twhy\r\n0001\tall\tfine\r\n";
  std::string texts_256(255, ' ');
  // Overwrites the first four of 255 spaces, which leaves a field of 255 characters. That is the
  // longest accepted; the too_long case adds one space to reach 256.
  texts_256.replace(0, 4, "0001");
  const std::string seventeen = "0001 0002 0003 0004 0005 0006 0007 0008 0009 000a 000b 000c 000d 000e 000f 0010 0011";
  const char *const rows[] = {
      "0001\tall",            // a missing field
      "0001",                 // two missing fields
      "\tall\twhy",           // an empty texts field
      "0001\t\twhy",          // an empty languages field
      "0001\tall\t",          // an empty why
      "0002-0001\tall\twhy",  // a reversed range
      "0001x\tall\twhy",      // an entry followed by another character than a space
      "0001-0002x\tall\twhy",
      "001\tall\twhy",  // not four digits
      "00g1\tall\twhy",
      "0001\tde,xx\twhy",     // an unknown code
      "0001\ten-eu-xx\twhy",  // a code of 8 characters
      "0001\t,en\twhy",       // a comma first
      "0001\ten,,fr\twhy",    // an empty item between commas
      "0001\t,\twhy",
      "0001\tALL\twhy",
  };
  for (const char *row : rows) {
    // A good row follows the bad one, to show that one bad line refuses the whole table.
    Keep keep(head + row + "\r\n0002\tall\tfine\r\n");
    EXPECT_EQ(keep.keep, nullptr) << row;
    EXPECT_STREQ(keep.message, "the compact text's kept texts: row 3 is not one") << row;
  }
  Keep too_long(head + "\r\n" + texts_256 + " \tall\twhy\r\n");
  EXPECT_EQ(too_long.keep, nullptr);
  EXPECT_STREQ(too_long.message, "the compact text's kept texts: row 4 is not one");
  Keep just_fits(head + texts_256 + "\tall\twhy\r\n");
  EXPECT_NE(just_fits.keep, nullptr) << just_fits.message;
  Keep many(head + "# one\r\n# two\r\n" + seventeen + "\tall\twhy\r\n");
  EXPECT_EQ(many.keep, nullptr);
  EXPECT_STREQ(many.message, "the compact text's kept texts: row 5 is not one");
  // Cuts off the last five characters, a space and 0011, which leaves the sixteen ranges that a
  // row can hold.
  const std::string sixteen = seventeen.substr(0, seventeen.size() - 5);
  Keep sixteen_fit(head + sixteen + "\tall\twhy\r\n");
  ASSERT_NE(sixteen_fit.keep, nullptr) << sixteen_fit.message;
  EXPECT_EQ(sixteen_fit.keep->rows[1].range_count, 16u);
  // A comma at the end is accepted, while one at the start or two in a row are refused above.
  Keep trailing_comma(head + "0001\tfr,es,\twhy\r\n");
  ASSERT_NE(trailing_comma.keep, nullptr) << trailing_comma.message;
  EXPECT_EQ(trailing_comma.keep->rows[1].languages, 1u << fr | 1u << es);
}

std::string sha1_of(const std::string &bytes) {
  char out[41];
  kestrin_sha1_hex(bytes.data(), bytes.size(), out);
  return out;
}

std::string digest(const kestrin_text_layout *layout, uint32_t kind) {
  char out[41];
  kestrin_language_layout_digest(layout, kind, out);
  return out;
}

TEST(LanguageKeep, LayoutDigestNamesTheLayoutAndTheTable) {
  // The values are the width, the fixed flag and the number of lines, then a pointer unused here.
  // Width is always written to the digest's text; the other two appear only when they depart from
  // a compact layout of two lines.
  const kestrin_text_layout compact{128, 0, 2, nullptr}, compact_zero{128, 0, 0, nullptr},
      classic{128, 1, 2, nullptr}, three{128, 0, 3, nullptr}, classic_three{160, 1, 3, nullptr};
  EXPECT_EQ(digest(&compact, 1), sha1_of(std::string("layout 3 width 128\n") + kestrin_vwf_keep_ages));
  // 0 lines stands for the usual 2, so both must give the same name.
  EXPECT_EQ(digest(&compact_zero, 1), digest(&compact, 1));
  EXPECT_EQ(digest(&classic, 1), sha1_of(std::string("layout 3 width 128 fixed\n") + kestrin_vwf_keep_ages));
  EXPECT_EQ(digest(&three, 2), sha1_of(std::string("layout 3 width 128 lines 3\n") + kestrin_vwf_keep_seasons));
  EXPECT_EQ(digest(&classic_three, 3),
            sha1_of(std::string("layout 3 width 160 fixed lines 3\n") + kestrin_vwf_keep_moonrise));
  // Without a layout the width is written as 0, and the table still counts.
  EXPECT_EQ(digest(nullptr, 4), sha1_of(std::string("layout 3 width 0\n") + kestrin_vwf_keep_temple));
  // Kind 9 has no table, so the first line is all that is hashed.
  EXPECT_EQ(digest(&compact, 9), sha1_of("layout 3 width 128\n"));
  // The compact layout of 128 pixels of each kind, pinned: a change of a table's byte changes its layouts' names.
  const char *const pinned[] = {
      "19567ad0b0f22d259d49f7e9885ab20fafdf0f99", "12f7f477b1a5e31452a6dede6633ed8eeeb35ece",
      "7deb3b66c53ef9f1966e5b29e26c391c03a4a97d", "2730ee51c1935184ef160d7e783ef4129fa05b49",
      "5050530aca4d9ba2e758f9854c9109591fb0bd66",
  };
  for (uint32_t kind = 1; kind <= 5; ++kind) EXPECT_EQ(digest(&compact, kind), pinned[kind - 1]) << kind;
}

}  // namespace
}  // namespace language_keep_test
