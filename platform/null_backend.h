// The windowless backend: opens nothing, produces no events, accepts pictures and audio and throws them away,
// and keeps a simulated clock. Every clock reading advances it by 1000 ns and every sleep by exactly the time
// asked, so a host-paced run goes as fast as the machine allows while each frame still takes exactly one Game
// Boy frame of simulated time: no frame is ever late or resynced.
//
// SIGINT, SIGTERM and SIGHUP ask the loop to quit, as the window's close does with the SDL backend: init catches
// them for the rest of the process (platform/run_signals.h), and the next poll after one answers one quit
// event, so that the session ends in order (battery stored, recording put in place, report written) however
// many more arrive.
//
// Only present_frame (a missing frame, no pixels, or a size other than the started one) and queue_audio (a
// missing chunk, no samples, or an odd sample count) fail. queued_frames, present_unpaced and watch_suspend
// stay null. Single-threaded; no SDL call is made.
#pragma once

#include <cstdint>

#include "core/backend.h"

struct kestrin_null_context {
  uint64_t clock;  // simulated time in ns; starts at 1
  uint32_t width;  // the frame size given to start
  uint32_t height;
};

// Allocates the context (clock 1) into backend->context and fills the operations. 1, or 0 when memory runs
// out or there is no backend.
int kestrin_null_backend_init(kestrin_backend *backend);
// Frees the context and clears the slot. Accepts null and an empty backend.
void kestrin_null_backend_release(kestrin_backend *backend);
