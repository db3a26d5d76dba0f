// The compact text's start-up cost: a wrap of 128 pixels learns 5000 synthetic texts (two to three pages each,
// words, line breaks, colours, names and numbers as the games write them, a fixed seed) and then lays every one
// out again, as a session with compact text does with every text of its language. Prints the median over the
// repeats of the milliseconds for learning, for laying out and in all, against the goal of 300 ms in all, and
// how the texts were answered.
//
//   build/bench/bench/bench_language_wrap [--repeats N]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/language/language_wrap.h"

#include "bench_kit.h"
#include "support/wrap_font.h"

namespace {

constexpr uint32_t text_count = 5000;
constexpr uint32_t pixels = 128;
constexpr double goal_ms = 300.0;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{1, 9, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_language_wrap [--repeats N]\n");
    return 2;
  }
  std::vector<std::vector<uint8_t>> texts;
  size_t bytes = 0;
  for (uint32_t i = 0; i < text_count; ++i) {
    texts.push_back(kestrin::test::wrap_synthetic_text(i));
    bytes += texts.back().size();
  }
  const kestrin_game_font font = kestrin::test::wrap_font();
  std::vector<uint8_t> output(language_wrap_text_max);
  uint32_t starts[64], ends[64];
  std::vector<double> learning, laying, all;
  uint32_t answers[3] = {};
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    const auto start = std::chrono::steady_clock::now();
    kestrin_language_wrap *wrap = language_wrap_new(&font, pixels, 0);
    if (wrap == nullptr) return 1;
    for (const auto &text : texts) language_wrap_learn(wrap, text.data(), text.size());
    const double learned = ms_since(start);
    const auto lay_start = std::chrono::steady_clock::now();
    uint32_t counts[3] = {};
    for (const auto &text : texts) {
      size_t length = 0;
      uint32_t pages = 0;
      const int answer = language_wrap_text_pages(wrap, text.data(), text.size(), output.data(), output.size(), &length,
                                                  starts, ends, 64, &pages);
      ++counts[answer];
    }
    laying.push_back(ms_since(lay_start));
    learning.push_back(learned);
    all.push_back(ms_since(start));
    for (int a = 0; a < 3; ++a) answers[a] = counts[a];
    language_wrap_free(wrap);
  }
  std::printf("%u texts, %zu bytes, %u pixels a line, %d repeats\n", text_count, bytes, pixels, options.repeats);
  std::printf("answers: %u unchanged, %u laid out again, %u not held\n", answers[0], answers[1], answers[2]);
  std::printf("learning      median %8.2f ms\n", bench_median(learning));
  std::printf("laying out    median %8.2f ms\n", bench_median(laying));
  const double total = bench_median(all);
  std::printf("in all        median %8.2f ms   (goal %.0f ms: %.2f of it)\n", total, goal_ms, total / goal_ms);
  return 0;
}
