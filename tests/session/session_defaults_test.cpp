/*
 * Checks the default options byte by byte: two fields are nonzero, the rest zero.
 */
#include "session/session_options.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SessionDefaults, ZeroesTheRecordThenNeighboursAndWindowScale) {
  kestrin_session_options options;
  // A nonzero fill exposes bytes the defaults leave unwritten, padding included.
  std::memset(&options, 0xA5, sizeof options);
  kestrin_session_defaults(&options);
  EXPECT_EQ(options.neighbours, 1u);
  EXPECT_EQ(options.sdl.window_scale, 4);
  // With the two nonzero defaults cleared, any other would fail the comparison.
  options.neighbours = 0;
  options.sdl.window_scale = 0;
  kestrin_session_options zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&options, &zero, sizeof options), 0);
}
