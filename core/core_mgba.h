// The mGBA back end of kestrin_core (the "Fast" core). Created through kestrin_core_create with kind 1.
// It runs mGBA 0.10.5's Game Boy core on model CGB with the program's own boot program, and gives the
// core interface's hooks, vblank types, picture and audio ring by replacing entries of mGBA's CPU memory
// table. The context it keeps is private to core_mgba.cpp.
// A run without a frame end for four frames' time ends anyway, and load_state refuses a state whose pending
// events lie far from its own time (mGBA would replay such an event without end) or that selects a clock
// register the cartridge does not have (mGBA would index past its five).
#pragma once

#include "core/core.h"

extern const kestrin_core_ops kestrin_core_mgba_ops;

#if KESTRIN_TEST_SEAMS
// The resampler alone, as run_frame applies it to mGBA's audio: spreads `count` stereo frames of 131072 Hz
// (interleaved left, right) over output frames of `rate` Hz into the core's ring, continuing the core's
// resampling state.
void kestrin_core_mgba_seam_resample(kestrin_core *core, uint32_t rate, const int16_t *input, int count);
// The stereo frames mGBA has made for blip_buf and the adapter has not taken yet (taken at the end of run_frame).
int kestrin_core_mgba_seam_audio_pending(kestrin_core *core);
// mGBA's time now, in its GB timing units (140448 a frame); during a hook, the time of the access or frame end.
uint32_t kestrin_core_mgba_seam_time(kestrin_core *core);
#endif

// Initialises core->handle on a copy of the image; 0, or -1 with nothing left behind.
int kestrin_core_mgba_init(kestrin_core *core, const uint8_t *rom, size_t size, const kestrin_core_options *options);
