#include "ui/ui_gsub.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/ui_font_blobs.h"

namespace ui_gsub_test {
namespace {

using namespace kestrin::test;

// Applies the font's "liga" lookups (glyph count as given) to the run; returns the run after.
std::vector<int> substitute(const blob &font, std::vector<int> run, int glyph_count = 1000) {
  kestrin_ui_gsub gsub;
  kestrin_ui_gsub_init(&gsub, font.data(), font.size(), "liga");
  gsub.glyph_count = glyph_count;
  run.resize(static_cast<size_t>(kestrin_ui_gsub_apply(&gsub, run.data(), static_cast<int>(run.size()))));
  return run;
}

lookup_entry plus(int glyph, int delta) { return {1, {single1(coverage1({glyph}), delta)}}; }

TEST(UiGsubTest, ScriptChoice) {
  // DFLT alone: its default LangSys.
  const blob dflt = gsub_font({{"DFLT", {0}}}, {{"liga", {0}}}, {plus(5, 1)});
  EXPECT_EQ(substitute(dflt, {5}), std::vector<int>({6}));
  // latn is chosen though DFLT comes first.
  const blob both = gsub_font({{"DFLT", {0}}, {"latn", {1}}}, {{"liga", {0}}, {"liga", {1}}}, {plus(5, 1), plus(5, 2)});
  EXPECT_EQ(substitute(both, {5}), std::vector<int>({7}));
  // Neither script, another feature, a feature index beyond the list: nothing.
  for (const blob &font : {gsub_font({{"cyrl", {0}}}, {{"liga", {0}}}, {plus(5, 1)}),
                           gsub_font({{"latn", {0}}}, {{"dlig", {0}}}, {plus(5, 1)}),
                           gsub_font({{"latn", {1}}}, {{"liga", {0}}}, {plus(5, 1)})})
    EXPECT_EQ(substitute(font, {5}), std::vector<int>({5}));
}

TEST(UiGsubTest, SeventeenLookupsKeepTheFirstSixteenInIndexOrder) {
  // Lookup i turns glyph 100 + i into 101 + i. The feature lists 16, 15, ..., 0: lookup 0 is dropped, and the
  // rest apply in index order, so glyph 101 climbs through all of them.
  std::vector<lookup_entry> lookups;
  std::vector<int> order;
  for (int i = 0; i <= 16; ++i) lookups.push_back(plus(100 + i, 1)), order.insert(order.begin(), i);
  const blob font = gsub_font({{"latn", {0}}}, {{"liga", order}}, lookups);
  kestrin_ui_gsub gsub;
  kestrin_ui_gsub_init(&gsub, font.data(), font.size(), "liga");
  ASSERT_EQ(gsub.lookup_count, 16);
  EXPECT_EQ(gsub.lookups[0], 1);
  EXPECT_EQ(gsub.lookups[15], 16);
  EXPECT_EQ(substitute(font, {100, 101}), std::vector<int>({100, 117}));
}

struct single_case {
  const char *what;
  blob subtable;
  std::vector<int> run, expected;
  int glyph_count;
};

TEST(UiGsubTest, SingleSubstitutionsAndCoverages) {
  const std::vector<single_case> cases = {
      {"format 1, the delta wraps", single1(coverage1({65530}), 10), {65530, 3}, {4, 3}, 65536},
      {"format 1, negative delta", single1(coverage1({7}), 0xFFFF), {7}, {6}, 1000},
      {"format 2, coverage 1", single2(coverage1({3, 7}), {30, 70}), {7, 3, 5}, {70, 30, 5}, 1000},
      {"format 2, index past the substitutes", single2(coverage1({3, 7}), {30}), {7}, {7}, 1000},
      {"format 2, coverage 2",
       single2(coverage2({{10, 20, 0}, {30, 31, 11}}), std::vector<int>(13, 0)),
       {9, 15, 31, 32},
       {9, 0, 0, 32},
       1000},
      {"coverage 2 starting index", single2(coverage2({{10, 20, 2}}), {1, 2, 3, 4}), {10, 11, 12}, {3, 4, 12}, 1000},
      {"result out of the face's range", single1(coverage1({40}), 20), {40}, {40}, 50},
      {"unknown coverage format", single1(blob{0, 3, 0, 1, 0, 40}, 1), {40}, {40}, 1000},
  };
  for (const single_case &c : cases) {
    const blob font = gsub_font({{"latn", {0}}}, {{"liga", {0}}}, {{1, {c.subtable}}});
    EXPECT_EQ(substitute(font, c.run, c.glyph_count), c.expected) << c.what;
  }
}

TEST(UiGsubTest, Ligatures) {
  const blob font = gsub_font({{"latn", {0}}}, {{"liga", {0}}},
                              {{4, {ligature(coverage1({1, 8}), {{{50, {1, 2, 3}}, {51, {1, 2}}}, {{60, {8, 8}}}})}}});
  struct lig_case {
    std::vector<int> run, expected;
  };
  for (const lig_case &c : std::vector<lig_case>{
           {{1, 2, 3}, {50}},
           {{9, 1, 2, 3, 4}, {9, 50, 4}},
           {{1, 2}, {51}},        // the three-glyph ligature does not fit: the next one of the set matches
           {{1, 3}, {1, 3}},      // no ligature of the set matches
           {{8, 8, 8}, {60, 8}},  // the run shortens and the lookup goes on at the next position
           {{8, 8, 8, 8}, {60, 60}},
           {{}, {}},
       })
    EXPECT_EQ(substitute(font, c.run), c.expected);
  // A three-glyph ligature at the end of a run of two does not match.
  const blob only_three =
      gsub_font({{"latn", {0}}}, {{"liga", {0}}}, {{4, {ligature(coverage1({1}), {{{50, {1, 2, 3}}}})}}});
  EXPECT_EQ(substitute(only_three, {1, 2}), std::vector<int>({1, 2}));
  EXPECT_EQ(substitute(only_three, {1, 2, 3}), std::vector<int>({50}));
  // A ligature glyph beyond the face's glyphs is not applied (nor is the run shortened).
  EXPECT_EQ(substitute(only_three, {1, 2, 3}, 50), std::vector<int>({1, 2, 3}));
}

TEST(UiGsubTest, ChainedContextsNestFourDeep) {
  const blob everything = coverage2({{0, 65535, 0}});
  // Lookup 0 matches any glyph and applies lookup 1 (+1) and then itself: each level up to depth 3 adds one;
  // at depth 4 the match applies nothing further.
  const blob font =
      gsub_font({{"latn", {0}}}, {{"liga", {0}}},
                {{6, {chained3({}, {everything}, {}, {{0, 1}, {0, 0}})}}, plus(10, 0), {1, {single1(everything, 1)}}});
  const blob nesting =
      gsub_font({{"latn", {0}}}, {{"liga", {0}}},
                {{6, {chained3({}, {everything}, {}, {{0, 1}, {0, 0}})}}, {1, {single1(everything, 1)}}});
  EXPECT_EQ(substitute(nesting, {10}), std::vector<int>({14}));
  EXPECT_EQ(substitute(font, {10}), std::vector<int>({10}));  // lookup 1 adds 0 there
  // Backtrack, input and lookahead: 2 before, 3 4 as input, 5 after; the record turns the second input glyph.
  const blob context = gsub_font(
      {{"latn", {0}}}, {{"liga", {0}}},
      {{6, {chained3({coverage1({2})}, {coverage1({3}), coverage1({4})}, {coverage1({5})}, {{1, 1}, {7, 1}})}},
       plus(4, 40)});
  EXPECT_EQ(substitute(context, {2, 3, 4, 5}), std::vector<int>({2, 3, 44, 5}));
  EXPECT_EQ(substitute(context, {3, 4, 5}), std::vector<int>({3, 4, 5}));  // no glyph before
  EXPECT_EQ(substitute(context, {2, 3, 4}), std::vector<int>({2, 3, 4}));  // no glyph after
  EXPECT_EQ(substitute(context, {9, 3, 4, 5}), std::vector<int>({9, 3, 4, 5}));
  // Formats 1 and 2 are ignored.
  blob format1 = chained3({}, {everything}, {}, {{0, 1}});
  format1[1] = 1;
  const blob ignored = gsub_font({{"latn", {0}}}, {{"liga", {0}}}, {{6, {format1}}, plus(4, 40)});
  EXPECT_EQ(substitute(ignored, {4}), std::vector<int>({4}));
}

TEST(UiGsubTest, SelfReferencingChainIsStoppedByTheCap) {
  // Nineteen records re-enter the lookup at every level: 7240 increments four deep without the cap.
  const blob everything = coverage2({{0, 65535, 0}});
  std::vector<sequence_record> records = {{0, 1}};
  for (int i = 0; i < 19; ++i) records.push_back({0, 0});
  const blob font = gsub_font({{"latn", {0}}}, {{"liga", {0}}},
                              {{6, {chained3({}, {everything}, {}, records)}}, {1, {single1(everything, 1)}}});
  const std::vector<int> after = substitute(font, {10}, 65536);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_GT(after[0], 10);
  EXPECT_LE(after[0], 10 + 4096);
}

TEST(UiGsubTest, Extensions) {
  const blob font = gsub_font(
      {{"latn", {0}}}, {{"liga", {0, 1}}},
      {{7, {extension(1, single1(coverage1({5}), 1))}}, {7, {extension(7, extension(1, single1(coverage1({6}), 1)))}}});
  EXPECT_EQ(substitute(font, {5, 6}), std::vector<int>({6, 6}));
  const blob ligature_extension =
      gsub_font({{"latn", {0}}}, {{"liga", {0}}}, {{7, {extension(4, ligature(coverage1({1}), {{{50, {1, 2}}}}))}}});
  EXPECT_EQ(substitute(ligature_extension, {1, 2, 3}), std::vector<int>({50, 3}));
}

// A GSUB with every kind of lookup, each on glyphs of its own, and no damage: 1 -> 101, 2 -> 102, 3 4 -> 103,
// 5 -> 105 through a chain, 6 -> 106 through an extension.
blob every_kind() {
  return gsub_table({{"DFLT", {0}}, {"latn", {0}}}, {{"liga", {0, 1, 2, 3, 5}}},
                    {plus(1, 100),
                     {1, {single2(coverage2({{2, 2, 0}}), {102})}},
                     {4, {ligature(coverage1({3}), {{{103, {3, 4}}}})}},
                     {6, {chained3({}, {coverage1({5})}, {}, {{0, 4}})}},
                     plus(5, 100),
                     {7, {extension(1, single1(coverage1({6}), 100))}}});
}

int substitutions(const std::vector<int> &run) {
  int n = 0;
  for (int g : run) n += g >= 100 ? 1 : 0;
  return n;
}

TEST(UiGsubTest, EveryTruncationGivesFewerSubstitutionsAndNoFault) {
  const blob table = every_kind();
  const std::vector<int> run = {1, 2, 3, 4, 5, 6};
  const std::vector<int> whole = substitute(font_with("GSUB", table), run);
  ASSERT_EQ(whole, std::vector<int>({101, 102, 103, 105, 106}));
  // The table cut (its record says the cut length), then the font cut: each in a buffer of exactly that size.
  for (size_t length = 0; length < table.size(); ++length) {
    const std::vector<int> after = substitute(font_with("GSUB", blob(table.begin(), table.begin() + length)), run);
    EXPECT_LE(substitutions(after), 5) << length;
    EXPECT_GE(after.size(), 5u) << length;
  }
  const blob font = font_with("GSUB", table);
  for (size_t length = 0; length < font.size(); ++length) {
    const blob cut(font.begin(), font.begin() + length);
    kestrin_ui_gsub gsub;
    kestrin_ui_gsub_init(&gsub, cut.data(), cut.size(), "liga");
    EXPECT_EQ(gsub.lookup_count, 0) << length;  // the table no longer lies within the font
  }
}

TEST(UiGsubTest, NoTableNoSubstitutions) {
  const blob font = font_with("head", blob(54, 0));
  EXPECT_EQ(substitute(font, {1, 2, 3}), std::vector<int>({1, 2, 3}));
  kestrin_ui_gsub gsub;
  kestrin_ui_gsub_init(&gsub, font.data(), 11, "liga");
  EXPECT_EQ(gsub.table, nullptr);
  EXPECT_EQ(kestrin_ui_gsub_apply(&gsub, nullptr, 0), 0);
}

}  // namespace
}  // namespace ui_gsub_test
