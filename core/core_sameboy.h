// The SameBoy back end of kestrin_core (the "Accurate" core), compiled only when the build found SameBoy's
// core library (KESTRIN_HAVE_SAMEBOY). Created through kestrin_core_create with kind 0: SameBoy 1.0.3 on model
// CGB revision E with the program's own boot program, its power-on randomness off (a process-wide switch of
// SameBoy, set once for the process), joypad bouncing off and no keys held.
// The core's handle is SameBoy's instance; the adapter's few values of its own sit in the same allocation.
// A run without a frame end for four frames' time ends anyway. load_state takes only a state of this
// SameBoy version and layout (the size of the core's own states, SameBoy's header and section sizes as it
// writes them) and refuses one holding a value SameBoy would trust outside the range the running core keeps
// it in: its truth values, and every number it uses as an index, a position, a counter, a length or a state of
// one of its machines (the display's line, position, time and state, the DMAs' positions, the timers, the
// sound's positions, the model and the work RAM's bank); a state SameBoy refuses after it began to read leaves
// the core as it was.
#pragma once

#include "core/core.h"

extern const kestrin_core_ops kestrin_core_sameboy_ops;

// Initialises core->handle on a copy of the image; 0, or -1 with nothing left behind.
int kestrin_core_sameboy_init(kestrin_core *core, const uint8_t *rom, size_t size, const kestrin_core_options *options);

#if KESTRIN_TEST_SEAMS
// How many times this process has set SameBoy's randomisation switch (1 once any SameBoy core was made).
int kestrin_core_sameboy_seam_switch_sets();
// Where the field at `instance_offset` of SameBoy's instance (offsetof in its header's layout) lies in this
// core's states; SIZE_MAX when no section the states hold contains it.
size_t kestrin_core_sameboy_seam_state_offset(kestrin_core *core, size_t instance_offset);
// Every field of this core's states that load_state checks (at most `capacity` of them into `out`); gives how
// many there are.
size_t kestrin_core_sameboy_seam_state_fields(kestrin_core *core, kestrin_core_seam_field *out, size_t capacity);
#endif
