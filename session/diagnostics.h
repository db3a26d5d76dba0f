// The game event log of "--diagnostics": installed as the guest's event sink, it writes one line an event
// ("[frame] ...") into a 64 KiB buffer that goes to its stream once a frame, so that events inside the
// core's frame never write to the stream one by one; at its stop a summary line. Game variables are read
// through the guest's tables; an absent one reads 0. Main thread only (the sink runs inside the core's frame).
#pragma once

#include <cstdint>
#include <cstdio>

struct kestrin_guest;
struct kestrin_compat;
struct kestrin_diagnostics;

inline constexpr size_t kestrin_diagnostics_buffer_size = 65536;

// Makes the log and installs it as the guest's event sink; none without a guest or when out of memory.
kestrin_diagnostics *kestrin_diagnostics_start(kestrin_guest *guest, std::FILE *stream);
// Once at the start: per feature of the profile, "available" or the first field it needs that the game's
// tables lack. Nothing without a profile.
void kestrin_diagnostics_features(const kestrin_compat *profile, std::FILE *stream);
// The frame begins: the guest's frame number, then the palette check.
void kestrin_diagnostics_frame_begin(kestrin_diagnostics *log, uint32_t frame);
// The frame ends: the palette check, the journal counted and cleared, the frame's flag writes, the buffer out.
void kestrin_diagnostics_frame_end(kestrin_diagnostics *log, uint32_t frame);
// Flushes, writes the summary, removes the sink and frees. None is allowed.
void kestrin_diagnostics_stop(kestrin_diagnostics *log);
