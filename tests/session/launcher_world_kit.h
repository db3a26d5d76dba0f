// The fixture world (support/fixture_world.h) as Oracle of Ages in the launcher's game kit: the world's image in the
// slot of Ages's ROM, enrolled while it lives, and the Enhanced profile in the settings, so that the real games
// host starts it in the Enhanced view, fullscreen unless the test chooses a window.
#pragma once

#include "launcher_game_kit.h"

#include "support/fixture_world.h"

namespace kestrin::test::launcher_game {

struct enhanced_world {
  explicit enhanced_world(const WorldStart &start) : fixture(start) {
    if (!fixture.ok() || !w.ok() || !write_bytes(w.rom, fixture.rom.image)) return;
    w.settings->profile = 1;
    w.settings->window_scale = 0;  // fullscreen: the wide view at 2x does not fit a window on the offscreen display
    ready = true;
  }
  FixtureWorld fixture;  // before the kit's world: enrolled until the world's last start is over
  world w;
  bool ready = false;
};

}  // namespace kestrin::test::launcher_game
