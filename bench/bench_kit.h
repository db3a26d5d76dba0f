// What the benchmark programs share: their three options, the median of their repeats, and the timing of a
// short piece of work run many times (median and 99th percentile in microseconds).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

struct BenchTiming {
  double median, p99;  // microseconds
};

// Runs `work` 20 times to warm up, then `runs` times timed one by one on `now_us` (a clock in microseconds), and
// prints one line: the name, the median and the 99th percentile, and the clock's words. Answers both.
template <typename Clock, typename Work>
BenchTiming bench_time(const char *name, int runs, Clock now_us, const char *words, Work work) {
  std::vector<double> us(static_cast<size_t>(std::max(runs, 1)));
  for (int i = 0; i < 20; ++i) work();
  for (double &t : us) {
    const double start = now_us();
    work();
    t = now_us() - start;
  }
  std::sort(us.begin(), us.end());
  const BenchTiming timing{us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
  std::printf("%-44s median %8.2f us   p99 %8.2f us%s\n", name, timing.median, timing.p99, words);
  return timing;
}

// The steady wall clock and the calling thread's processor time, in microseconds.
inline double bench_wall_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
inline double bench_thread_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The wall clock's time of each call.
template <typename Work>
BenchTiming bench_measure(const char *name, int runs, Work work) {
  return bench_time(name, runs, bench_wall_us, "", work);
}

// The thread's processor time of each call. On a busy machine the wall clock's 99th percentile is other
// processes' time slices; this is not.
template <typename Work>
BenchTiming bench_measure_cpu(const char *name, int runs, Work work) {
  return bench_time(name, runs, bench_thread_us, " (processor time)", work);
}
