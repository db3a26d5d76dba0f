// Include this before any mGBA header. mGBA's structures change shape with its build flags (the core set,
// debuggers, scripting, the minimal core, 16-bit colour), so the flags seen here must be the ones the
// library was built with: the Game Boy core only, 32-bit colour, no debuggers or scripting.
#pragma once

#include <mgba/flags.h>

#if !defined(M_CORE_GB)
#error "mGBA must be built with its Game Boy core (M_CORE_GB)"
#endif
#if defined(M_CORE_GBA)
#error "mGBA must be built without its GBA core (M_CORE_GBA)"
#endif
#if defined(USE_DEBUGGERS) || defined(ENABLE_SCRIPTING) || defined(MINIMAL_CORE)
#error "mGBA must be built without debuggers, scripting and the minimal core"
#endif
#if defined(COLOR_16_BIT) || defined(COLOR_5_6_5)
#error "mGBA must be built with 32-bit colour"
#endif
