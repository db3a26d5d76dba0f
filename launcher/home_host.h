// The home host table: what the launcher, the pause menu and the screenshot mode ask of the application side
// (the games host), each operation through the table's context. Every operation may be absent; callers skip an
// absent one, and a null table skips them all.
#pragma once

#include <SDL3/SDL.h>

#include "launcher/home.h"

struct kestrin_home_host {
  void *context;
  // Fills the home's game records, its mirrors of the settings and its mods lists; window is none offscreen.
  void (*refresh)(void *context, kestrin_home *home, SDL_Window *window);
};
