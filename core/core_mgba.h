// The mGBA back end of kestrin_core (the "Fast" core). Created through kestrin_core_create with kind 1.
// It runs mGBA 0.10.5's Game Boy core on model CGB with the program's own boot program, and gives the
// core interface's hooks, vblank types, picture and audio ring by replacing entries of mGBA's CPU memory
// table. The context it keeps is private to core_mgba.cpp.
// Its state is mGBA's own, the cartridge RAM, the adapter's frame values, the link port's transfer under way
// (which mGBA's own state lacks: without it a transfer on the game's own clock would never end after a load) and
// the picture shown (which a frame that repeats the picture after a load shows, as the game that ran on does). A
// state without the picture, or without the picture and the transfer's part, as earlier builds wrote them, still
// loads: with a white picture, and without the transfer's part with no transfer under way.
// load_state refuses, changing nothing, a state that mGBA would take without bounds of its own: another model;
// pending events far from the state's own time (mGBA would replay such an event without end); a clock register
// beyond the five; the CPU blocked without a colour-VRAM DMA or the reverse, or that DMA aimed outside video and
// cartridge RAM; a timer that would fall due without end or overflow twice in a step; an audio sample index past its
// batch, a sample time or noise step far from now (an endless noise loop); another MBC1 stride; a ROM bank mGBA would
// not have selected; a clock latch beyond 2^62 seconds of 1970; a link transfer with more than 8 bits to come, another
// bit period or its next bit far from now.
// Where mGBA bounds what it stores, the bound is exactly that: the model, the clock register, the colour-VRAM DMA,
// the timer's units to its next step and its interrupt's delay, the sample index, the MBC1 stride, the ROM bank, the
// link transfer's bits and period, and its furthest next bit at the slow clock (taken at the fast clock too). The
// others are chosen margins, wider than anything mGBA stores and narrow enough for it to run safely: pending events
// from one frame before the state's time to four after (mGBA stores none more than a frame ahead nor more than a
// machine cycle overdue), the timer's step up to 32 units overdue, TIMA up to FDh while the timer's interrupt is
// pending (mGBA holds 0 to 2 there; FDh is the most that the two steps that fit before the interrupt cannot overflow
// again), the audio's batch time from a frame ahead to 16 behind (mGBA: at most 4096 units behind) and the noise
// channel's last step that lag and its longest period behind, the link transfer's next bit up to 8 units overdue
// (measured: up to 6, 3 at double speed, just after the CPU woke from HALT), and, where nothing bounds the field, the
// widest that mGBA runs safely (the clock latch). A run without a frame end for four frames' time ends anyway (a margin
// over the one frame's time between frame ends). After a load the timer's period is the state's own (mGBA reads it with
// the flags byte over it).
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
