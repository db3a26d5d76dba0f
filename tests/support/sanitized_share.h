// The share of a long sampling loop a sanitized build runs. Some tests sample many moments of one code path (a
// writer killed at random instants, a savestate taken after every frame): what each sample catches does not
// depend on the build, and `make test` runs every sample in the Release build. Under AddressSanitizer a sample
// costs five to ten times as much (each fork copies the sanitizer's page tables), so there the test runs a share
// of them: still every road of the code under the sanitizers, the rest left to the Release run.
#pragma once

namespace kestrin::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif

// `all` in a plain build, `share` in a sanitized one.
constexpr int sanitized_share(int all, int share) { return sanitized_build ? share : all; }

}  // namespace kestrin::test
