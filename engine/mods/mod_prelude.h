// The prelude: the Lua chunk every mod's state runs first (engine/mods/mod_prelude.lua), compiled into the
// program as text by the build. It takes the host's primitives and returns the entry table with load_main and
// conversation; it is loaded in text mode under the chunk name "=prelude".
#pragma once

#include <cstddef>

extern const char kestrin_mod_prelude[];       // zero-terminated
extern const size_t kestrin_mod_prelude_size;  // bytes, without the zero
