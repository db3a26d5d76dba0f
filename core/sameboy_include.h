// Include this in place of SameBoy's <gb.h>. The library is C, its instance laid out by the C definition of
// SameBoy's section macro (each section a union aligned to 8 bytes). Its C++ definitions differ by compiler:
// gcc's keeps the C layout, clang's puts the alignment on every declarator of a section's first declaration
// (`int32_t display_cycles, display_state;`), so that under clang the C++ view of the instance is 8 bytes longer
// from the timing section on and the adapter's layout check refuses every core. Here every compiler takes
// gcc's form, which lays the fields out where the library has them.
#pragma once

#include <stdbool.h>
#include <stdint.h>

extern "C" {  // as <gb.h> includes them
#include <defs.h>
#include <model.h>
#include <save_state.h>
}

#if defined(__clang__)
#undef GB_SECTION
#define GB_SECTION(name, ...)                                                             \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpedantic\"") alignas(8) \
      char _align_##name[0];                                                              \
  __VA_ARGS__ _Pragma("GCC diagnostic pop")
#endif

#include <gb.h>
