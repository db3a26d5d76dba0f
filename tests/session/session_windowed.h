// The session's windowed tests over the fixture world: SDL's offscreen video driver with the software renderer, a
// frame script run at each frame's begin, a check whose overlay reads each presentation back just before it is
// shown, and the session in a window at a whole scale of 2 with the Enhanced view on mGBA.
#pragma once

#include "session_world.h"

#include "core/core.h"
#include "platform/sdl_test_kit.h"

#include <memory>

namespace kestrin::test {

// Writes a byte of the game's WRAM (banks 0 and 1, C000-DFFF) through the session's core.
inline void session_poke(kestrin_session *session, uint16_t address, uint8_t value) {
  uint64_t size = 0;
  uint8_t *wram = kestrin_core_memory(session->core, kestrin_core_region_wram, &size, nullptr);
  if (wram && size > address - 0xC000u) wram[address - 0xC000] = value;
}

class WindowedWorldTest : public SessionWorldTest {
 protected:
  explicit WindowedWorldTest(const WorldStart &start) : SessionWorldTest(start) {}
  void SetUp() override {
    sdl_test::headless_drivers();
    SessionWorldTest::SetUp();
  }
  void TearDown() override {
    SessionWorldTest::TearDown();
    SDL_Quit();
  }
  // The check's overlay (Check::overlay with the check, which learns the session) put in at frame 2.
  template <typename Check>
  void overlay(Check &check) {
    script.at[2] = [&check](kestrin_session *session) {
      check.session = session;
      kestrin_sdl_context *c = sdl_test::context(session->backend);
      c->overlay = Check::overlay;
      c->overlay_user = &check;
    };
  }
  // A session of `frames` frames with the script, in a window at a whole scale of 2, the Enhanced view on mGBA;
  // the caller sets the rest of its options and runs it.
  std::unique_ptr<SessionRun> windowed(uint32_t frames) {
    kestrin_session_seam_frame(FrameScript::call, &script);
    auto run = std::make_unique<SessionRun>(path);
    run->options.no_window = 0;
    run->options.sdl.window_scale = 2;
    run->options.enhanced = 1;
    run->options.core = 2;
    run->options.frames = frames;
    return run;
  }
  FrameScript script;
};

}  // namespace kestrin::test
