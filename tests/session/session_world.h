// The session's tests over the fixture world: its ROM written into a scratch folder before each test, the
// session's frame and backend seams put back after it.
#pragma once

#include "session_fixture.h"
#include "support/fixture_world.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin::test {

class SessionWorldTest : public testing::Test {
 protected:
  explicit SessionWorldTest(const WorldStart &start = {}) : world(start) {}
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << world.error;
    path = dir.file("world.gbc");
    ASSERT_TRUE(write_bytes(path, world.rom.image));
  }
  void TearDown() override {
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
  }
  FixtureWorld world;
  ScratchDir dir;
  std::string path;
};

}  // namespace kestrin::test
