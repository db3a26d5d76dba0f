// The pieces of the camera's reference model the camera itself uses: the three profiles' rows (names, exact
// parameters, configuration digests), digest comparison, overflow-checked arithmetic, the stopping distance
// and the axis state's well-formedness. Private to world/camera*.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "world/camera.h"

namespace kestrin::world {

// Configuration digests: fixed names of the three profiles' exact parameters. Savestates carry them in every
// axis state, so they never change.
// clang-format off
struct profile_row {
  const char *name;
  std::array<int32_t, 13> parameters;  // band_width and half_band (0 here) come from the band
  const char *digest;
};
inline constexpr std::array<profile_row, 3> profile_rows{{
    {"camera-smooth-horizontal-v1", {0, 32768, 0, 4096, 4096, 8, 4, 128, 1024, 64, 30, 16, 180},
     "bdf3f0477d572bffdbd8de37948d2dba11781a78dae0dde94f416d7237640e9c"},
    {"camera-smooth-horizontal-v5", {0, 32768, 0, 512, 6144, 4, 4, 128, 512, 32, 30, 16, 180},
     "21dce54193226a6daf5756cfb9ed9dc246a02df7e4ad49538fdae90fdd6a52b1"},
    {"camera-smooth-horizontal-v4", {0, 32768, 0, 512, 6144, 8, 4, 128, 512, 32, 30, 16, 180},
     "a4dc26ad728ccb5029a1aec49e91d759a8363ec57b18f9cc91950fd5edb31374"},
}};
// clang-format on

inline constexpr size_t row_v1 = 0, row_v5 = 1, row_v4 = 2;

inline bool digest_equal(const char *a, const char *b) { return std::memcmp(a, b, kestrin_e11_digest_size) == 0; }

// Overflow-checked 64-bit arithmetic: the first overflow sticks; later results are 0.
struct checked {
  bool overflow = false;
  int64_t add(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) overflow = true;
    return overflow ? 0 : r;
  }
  int64_t sub(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) overflow = true;
    return overflow ? 0 : r;
  }
  int64_t mul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) overflow = true;
    return overflow ? 0 : r;
  }
  int64_t abs(int64_t a) { return a < 0 ? sub(0, a) : a; }
  int64_t round(int64_t a, int64_t b) {
    int64_t r = 0;
    if (kestrin_e11_round_half_away(a, b, &r) != 0) overflow = true;
    return overflow ? 0 : r;
  }
};

// The sum (s - a) + (s - 2a) + ... of the positive terms, s = |velocity|, signed like the velocity.
inline int64_t stopping_distance(checked &k, int64_t velocity, int64_t a) {
  const int64_t s = k.abs(velocity);
  const int64_t n = (s - 1) / a;  // the count of positive terms
  if (s == 0 || n <= 0) return 0;
  const int64_t sum = k.sub(k.mul(s, n), k.mul(a, k.mul(n, n + 1)) / 2);
  return velocity < 0 ? -sum : sum;
}

// Whether an axis state's fields agree with one another and with its mode (a digest, a domain, an axis name
// and Link's fix as the mode needs them).
bool state_well_formed(const kestrin_e11_state &s);

}  // namespace kestrin::world
