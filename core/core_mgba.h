// The mGBA back end of kestrin_core (the "Fast" core). Created through kestrin_core_create with kind 1.
// It runs mGBA 0.10.5's Game Boy core on model CGB with the program's own boot program, and gives the
// core interface's hooks, vblank types, picture and audio ring by replacing entries of mGBA's CPU memory
// table. The context it keeps is private to core_mgba.cpp.
// A run without a frame end for four frames' time ends anyway. load_state refuses, changing nothing, a state
// that mGBA would take without bounds of its own: another model; pending events far from the state's own time
// (mGBA would replay such an event without end); a clock register beyond the five; the CPU blocked without a
// colour-VRAM DMA or the reverse, or that DMA aimed outside video and cartridge RAM; a timer that would fall
// due without end or overflow twice in a step; an audio sample index past its batch, a sample time or noise
// step far from now (an endless noise loop); another MBC1 stride; a ROM bank mGBA would not have selected; a clock
// latch beyond 2^62 seconds of 1970. Each bound is what mGBA itself can store in the field, or, where nothing bounds
// the field there, the widest that mGBA runs safely. After a load the timer's period is the state's own (mGBA
// reads it with the flags byte over it).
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
// The fields of the core's savestate that load_state checks (for this cartridge): fills at most `capacity` of
// them into `out` and gives how many there are.
size_t kestrin_core_mgba_seam_state_fields(kestrin_core *core, kestrin_core_seam_field *out, size_t capacity);
#endif

// Initialises core->handle on a copy of the image; 0, or -1 with nothing left behind.
int kestrin_core_mgba_init(kestrin_core *core, const uint8_t *rom, size_t size, const kestrin_core_options *options);
