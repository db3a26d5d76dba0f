// What the benchmark programs share: their three options and the median of their repeats.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

struct BenchOptions {
  int frames;
  int repeats;
  std::string only;  // one case's name; empty: every case
};

// Reads "--frames N", "--repeats N" and "--case NAME" over the defaults; false for anything else, a missing
// value, or a count that is not positive.
inline bool bench_parse(int argc, char **argv, BenchOptions &options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return false;
    const char *value = argv[++i];
    if (arg == "--frames") {
      options.frames = std::atoi(value);
    } else if (arg == "--repeats") {
      options.repeats = std::atoi(value);
    } else if (arg == "--case") {
      options.only = value;
    } else {
      return false;
    }
  }
  return options.frames > 0 && options.repeats > 0;
}

inline double bench_median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
