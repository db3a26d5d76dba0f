// The host frame loop: runs one game frame by frame against a backend (core/backend.h) until it is told to
// stop. Each frame it drains the backend's events into joypad bits and commands, runs the core, queues its
// audio in chunks of at most 4096 samples, presents its picture, stores the battery save when it changed,
// and paces the frames at the Game Boy Color's rate (70224 clocks of 4194304 Hz, 16742706.298828125 ns) or
// lets a vsynced display pace them. Everything the caller does per frame hangs on the config's callbacks;
// the loop knows nothing of the game. It allocates nothing per frame.
//
// Running unpaced against the windowless backend (platform/null_backend.h) is a zeroed config with the core
// and a frame limit: the loop then runs as fast as the core does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/backend.h"
#include "core/core.h"

// Frame time in whole nanoseconds and its fraction in units of 2^-22 ns (0.298828125 ns).
inline constexpr uint64_t kestrin_host_frame_ns = 16742706;
inline constexpr uint64_t kestrin_host_frame_carry = 0x132000;
// The battery-save interval the session uses, in frames.
inline constexpr uint32_t kestrin_host_save_interval = 300;

// Results of kestrin_host_run.
inline constexpr int kestrin_host_ended = 0;  // quit, the pause callback's 1, or the frame limit
inline constexpr int kestrin_host_invalid_config = 1;
inline constexpr int kestrin_host_backend_failed = 3;
inline constexpr int kestrin_host_save_failed = 4;  // the battery save's store at the end failed, or memory ran out

// What the loop runs with; read only. Every callback may be null; each callback's user stands right behind
// it (frame_begin and frame_end share one; start, pause and vsync_query share `control_user`). Frame numbers
// count from 0 for the first frame.
struct kestrin_host_config {
  kestrin_core *core;      // required
  uint32_t sample_rate;    // Hz; 0 = no audio
  uint32_t frame_limit;    // 0 = none: the run ends once this many frames ran
  uint32_t host_paces;     // the loop paces the frames with the backend's clock
  uint32_t display_paces;  // vsync paces the frames; ignored when host_paces is set
  uint32_t measure;        // time the frames even when nothing paces (needs the backend's clock)
  void (*timing_report)(void *user, uint32_t frame, uint64_t run_ns, uint64_t prepare_ns, uint64_t present_ns,
                        uint64_t end_ns);
  void *timing_report_user;
  uint32_t lag_limit;      // frames the host pacing may fall behind before it resyncs; 0 = 8, at most 3600
  uint32_t save_interval;  // frames between battery-save checks; 0 = only at pauses and the end
  // Writes the battery RAM to permanent storage; non-zero on success (it says why when it fails). A failure
  // during the run is tried again at the next store; only the store at the end failing fails the run. Null: no
  // battery saves.
  int (*store_save)(void *user, const uint8_t *bytes, size_t length);
  void *store_save_user;
  void (*command)(void *user, uint32_t code);  // a kestrin_command_* code from the backend
  void *command_user;
  // Non-zero when it wrote the frame's joypad byte (a replayed route); replaces the live bits.
  int (*input_source)(void *user, uint32_t frame, uint8_t *joypad);
  void *input_source_user;
  uint32_t (*input_filter)(void *user, uint32_t frame, uint32_t joypad);  // changes the live bits
  void *input_filter_user;
  void (*input_sink)(void *user, uint32_t frame, uint32_t joypad);  // sees every frame's bits
  void *input_sink_user;
  uint32_t (*key_transform)(void *user, uint32_t frame, uint32_t joypad);  // last change before the core
  void *key_transform_user;
  void (*frame_begin)(void *user, uint32_t frame);
  void (*frame_end)(void *user, uint32_t frame);
  void *frame_user;
  // The picture to present, frame_width x frame_height. Without a frame source, or when it gives none, the
  // core's 160x144 picture is presented: a config with another frame size and no frame source is invalid,
  // and a frame source that gives none for another size ends the run as an invalid configuration.
  const uint32_t *(*frame_source)(void *user);
  void *frame_source_user;
  int (*crop)(void *user, kestrin_frame_rect *out);  // non-zero when framed
  void *crop_user;
  int (*subpixel)(void *user, kestrin_subpixel_frame *out);  // non-zero when filled
  void *subpixel_user;
  // Non-zero when there is an enlarged text box: its rectangle, shown flag, extent and scale.
  int (*text_box)(void *user, kestrin_frame_rect *out, uint32_t *box_shown, uint32_t *box_extent, uint32_t *box_scale);
  void *text_box_user;
  uint32_t frame_width;            // 0 = 160
  uint32_t frame_height;           // 0 = 144
  void (*start)(void *user);       // once, after the backend started
  int (*pause)(void *user);        // a pause was asked or the application was suspended; 1 ends the run
  int (*vsync_query)(void *user);  // after each pause: -1 keep, 0 host pacing, other display pacing
  void *control_user;
};

// What the loop reports at its end. Times in ns.
struct kestrin_host_stats {
  uint32_t frames;           // frames run
  uint32_t joypad;           // the live joypad bits at the end
  uint32_t late_frames;      // host-paced frames whose deadline had passed at the first look
  uint32_t resyncs;          // late frames further behind than the lag limit (deadline reset to now)
  uint32_t vsync_gave_way;   // frame count at which display pacing passed to the host; 0 = never
  uint32_t saves;            // battery saves stored
  uint32_t save_failures;    // battery stores that failed (each tried again at the next store)
  uint64_t time_total;       // sum of the timed frames' times
  uint64_t time_presenting;  // sum of their presentation times
  uint64_t worst_total;      // the longest frame ...
  uint32_t worst_frame;      // ... its number ...
  uint64_t worst_run;        // ... and its four parts
  uint64_t worst_prepare;
  uint64_t worst_present;
  uint64_t worst_end;
  uint64_t max_run;  // each part's own maximum
  uint64_t max_prepare;
  uint64_t max_present;
  uint64_t max_end;
  uint32_t over_12ms;            // frames longer than 12 ms
  uint32_t over_one_frame;       // frames longer than 16742706 ns
  uint32_t work_over_one_frame;  // frames from number 60 on whose time less presenting exceeded one frame
  uint32_t pauses;               // pause callbacks made
  // Stops of the process seen (the backend's count of continues changed): like a pause, each is left out of the
  // figures, the frame it was seen in not timed, and the pacing restarts after it.
  uint32_t stops;
};

// Runs the game until quit, the pause callback's 1, a pause request without a pause callback, the frame
// limit or a failure. Gives a kestrin_host_* result; `message` (when given with a size) is emptied first and
// receives the failure's sentence. `stats` may be null. The backend is started and stopped here; the caller
// creates and releases it. A store of the battery save that fails during the run (at the interval, a pause or a
// suspension) leaves the game running. When the run fails once its frames began (any result but 0 after the
// start) and the battery save changed, the loop still tries to store it once (a failure of that store is
// logged; the result stays the failure's).
int kestrin_host_run(const kestrin_host_config *config, const kestrin_backend *backend, kestrin_host_stats *stats,
                     char *message, size_t message_size);
