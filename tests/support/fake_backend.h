// A fake backend for tests: a kestrin_backend over a scripted record with a fake monotonic clock and sleep,
// which records what the host loop did (starts, events polled, presents, audio chunks, sleeps, unpaced
// presentation, the suspension watch).
//
// The clock stands still unless something moves it: each reading adds `reading_cost_ns`, each present adds
// `present_cost_ns` plus that present's entry in `present_extra_ns` (a display that blocks, a slow frame),
// and each sleep adds the time asked, at most `sleep_max_ns` (a sleep that wakes early); the sleep of index
// `stop_at_sleep` also takes `stopped_ns` more and counts a continue, a stop of the process. Frame numbers in the
// script are the number of frames presented so far, so an event "at frame 3" is polled before frame 3 runs.
//
//   kestrin_fake_backend fake;
//   fake.events.push_back({3, {kestrin_event_quit, 0, 0, 0}});
//   kestrin_backend backend = kestrin_fake_backend_table(&fake);   // null out slots to leave them out
#pragma once

#include "core/backend.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

inline constexpr uint32_t kestrin_fake_never = std::numeric_limits<uint32_t>::max();

struct kestrin_fake_scheduled_event {
  uint32_t frame;  // polled once this many frames were presented
  kestrin_backend_event event;
};

// One present_frame call. The frame's pixel and sub-pixel pointers are cleared (they live only during the
// call); the first pixel, the pixels' address and a copy of the sub-pixel record are kept instead.
struct kestrin_fake_present {
  kestrin_backend_frame frame;
  uint32_t first_pixel;
  uintptr_t pixels_address;  // where the pixels were, to tell frame sources apart (never read through)
  bool has_subpixel;
  kestrin_subpixel_frame subpixel;
  uint64_t time_ns;  // the clock when present_frame was called
};

struct kestrin_fake_backend {
  // Clock and sleep.
  uint64_t now_ns = 1000000000;
  uint64_t reading_cost_ns = 0;
  uint64_t present_cost_ns = 0;
  std::vector<uint64_t> present_extra_ns;                               // by present index; missing entries add nothing
  uint64_t clock_readings_left = std::numeric_limits<uint64_t>::max();  // then every reading answers 0
  uint64_t sleep_max_ns = std::numeric_limits<uint64_t>::max();
  bool sleep_fails = false;
  uint32_t stop_at_sleep = kestrin_fake_never;
  uint64_t stopped_ns = 0;
  uint32_t continues = 0;  // the count the backend answers; a test's frame may add a stop of its own

  // Script.
  bool start_fails = false;
  std::vector<kestrin_fake_scheduled_event> events;  // in frame order
  bool endless_events = false;                       // every poll yields a button event, forever
  uint32_t poll_fails_at_frame = kestrin_fake_never;
  uint32_t present_fails_at = kestrin_fake_never;  // index of the present that fails
  uint32_t audio_fails_at = kestrin_fake_never;    // index of the chunk that fails
  uint32_t suspend_at_frame = kestrin_fake_never;  // calls the watch, then yields kind 5
  uint32_t queued_frames_answer = 0;

  // What the loop did.
  uint32_t start_calls = 0;
  uint32_t stop_calls = 0;
  uint32_t start_width = 0, start_height = 0, start_rate = 0;
  int start_audio_on = -1;
  uint32_t polls = 0;
  uint32_t clock_readings = 0;
  std::vector<kestrin_fake_present> presents;
  std::vector<uint64_t> sleeps;
  std::vector<uint64_t> chunk_samples;  // sample count of each chunk
  std::vector<uint32_t> chunk_rates;
  std::vector<int16_t> samples;  // every sample queued, in order
  uint32_t unpaced_calls = 0;
  uint32_t unpaced_at_present = kestrin_fake_never;  // presents made when present_unpaced was first called
  uint32_t watch_calls = 0;
  kestrin_backend_suspend_fn watch = nullptr;
  void *watch_data = nullptr;

  // Internal: the next scheduled event, and whether the suspension of suspend_at_frame was told.
  size_t next_event = 0;
  bool suspended = false;
};

// A backend whose context is `fake`, with all twelve slots filled.
kestrin_backend kestrin_fake_backend_table(kestrin_fake_backend *fake);
