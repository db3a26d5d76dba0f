// A language's composition into the image, the work a game start with a language does before its core starts: a
// synthetic pair of 5000 texts (the US image of the language pair, its texts in groups of 250 from TX_0000, and a
// French pack of them: every fourth text two or three pages of words broken every 16 cells and boxed every two
// lines, the others one short line, a fixed seed) composed without a layout, with the compact text's layout of 128
// pixels and two lines, and with the wide box's 192. Prints the medians over the repeats in milliseconds, their
// ratio to the composition without a layout, and what each composed.
//
//   build/bench/bench/bench_language_compose [--repeats N] [--case none|compact-128x2|wide-192x2]
//
// On a busy machine, count instructions instead: valgrind --tool=callgrind
// "--toggle-collect=kestrin_language_compose(*" bench_language_compose --repeats 1 --case NAME
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/language/language_compose.h"
#include "engine/language/language_pack.h"

#include "bench_kit.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"
#include "support/wrap_font.h"

namespace {

constexpr uint32_t text_count = 5000;
constexpr uint32_t group_texts = 250;

uint32_t identifier(uint32_t n) { return (n / group_texts) << 8 | n % group_texts; }

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct layout_case {
  const char *name;
  uint32_t pixels;
};

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{1, 9, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_language_compose [--repeats N] [--case NAME]\n");
    return 2;
  }
  kestrin::test::LanguagePair pair(1);
  pair.us_font = kestrin::test::wrap_font_tiles();
  for (uint32_t n = 0; n < text_count; ++n) {
    pair.us_texts.texts[identifier(n)] = kestrin::test::zero_ended("Text " + std::to_string(n));
  }
  if (!pair.build()) {
    std::fprintf(stderr, "the pair: %s\n", pair.error.c_str());
    return 1;
  }
  kestrin::test::language_pack_ptr pack(
      language_pack_new(1, pair.european_digest.c_str(), pair.us_game.digest.c_str()));
  size_t pack_bytes = 0;
  for (uint32_t n = 0; n < text_count && pack; ++n) {
    const std::vector<uint8_t> text =
        n % 4 == 0 ? kestrin::test::wrap_synthetic_text(n) : kestrin::test::zero_ended("Texte " + std::to_string(n));
    pack_bytes += text.size();
    if (language_pack_add(pack.get(), 2, identifier(n), 0, text.data(), text.size()) != 0) return 1;
  }
  if (!pack) return 1;

  const layout_case cases[] = {{"none", 0}, {"compact-128x2", 128}, {"wide-192x2", 192}};
  std::vector<uint32_t> pairs(2 * kestrin_laid_pages_capacity);
  double plain = 0;
  std::printf("%u texts, %zu bytes of French, %d repeats\n", text_count, pack_bytes, options.repeats);
  for (const layout_case &c : cases) {
    if (!options.only.empty() && options.only != c.name) continue;
    kestrin_laid_pages pages{pairs.data(), kestrin_laid_pages_capacity, 0, 0};
    const kestrin_text_layout layout{c.pixels, 0, 2, &pages};
    kestrin_language_counts counts{};
    std::vector<double> times;
    for (int repeat = 0; repeat < options.repeats; ++repeat) {
      uint8_t *out = nullptr;
      size_t size = 0;
      char message[256] = "";
      const auto start = std::chrono::steady_clock::now();
      const int result = kestrin_language_compose(pack.get(), 2, pair.us.data(), pair.us.size(), &layout, &out, &size,
                                                  &counts, message, sizeof message);
      times.push_back(ms_since(start));
      std::free(out);
      if (result != 0) {
        std::fprintf(stderr, "%s: %s\n", c.name, message);
        return 1;
      }
    }
    const double median = bench_median(times);
    if (c.pixels == 0) plain = median;
    std::printf("%-14s median %8.2f ms", c.name, median);
    if (plain > 0) std::printf("  (%.2f of none)", median / plain);
    std::printf("  %u composed, %u text bytes, %u laid out again, %u kept, %u not held, %u pages, boxes %u for %u\n",
                counts.texts_composed, counts.text_bytes, counts.texts_laid_out, counts.texts_layout_kept,
                counts.texts_not_held, pages.count, counts.boxes_after, counts.boxes_before);
  }
  return 0;
}
