// The backend: the table of operations through which the host frame loop meets the machine (a window with
// sound, the windowless backend, the tests' fake), and the records that cross it: events, frames, audio
// chunks and the sub-pixel description of a frame. The host loop (core/host.h) reads them; platform/ fills
// the table. Every operation takes the context first. Operations answer 1 for success and 0 for failure.
#pragma once

#include <cstdint>

// A rectangle in picture pixels. All zero means none.
struct kestrin_frame_rect {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

// How a frame is drawn with the smooth camera: the world band shifted by a fraction of a pixel, the sprites
// drawn apart over a patch of what lies under them, and screen-fixed parts drawn unshifted. Filled each
// frame by the session (zeroed first) and owned by it; positions in picture pixels unless said.
inline constexpr uint32_t kestrin_subpixel_fixed_max = 16;

struct kestrin_subpixel_frame {
  int32_t shift_x;               // the camera's shift across, in 1/256 pixel
  int32_t shift_y;               // the camera's shift down, in 1/256 pixel
  uint32_t band_row;             // first row of the world band (16 under the status bar)
  uint32_t band_height;          // rows of the world band; only these rows are shifted
  const uint32_t *sprite_layer;  // sprites drawn apart from the band, rows of `side` pixels; may be null
  int32_t layer_x;               // where the layer and the patch sit in the picture
  int32_t layer_y;
  uint32_t layer_width;  // size of both images
  uint32_t layer_height;
  uint32_t side;           // row length of both images in pixels (64)
  int32_t layer_offset_x;  // the layer's own position in 1/256 pixel; 0 keeps it unshifted on that axis
  int32_t layer_offset_y;
  const uint32_t *patch;                                 // what lies under the sprites, without them; may be null
  uint32_t fixed_count;                                  // screen-fixed rectangles in use, at most 16 are taken
  kestrin_frame_rect fixed[kestrin_subpixel_fixed_max];  // drawn unshifted over the band
};

// Adds a screen-fixed rectangle to a list of at most kestrin_subpixel_fixed_max (count in use): joined to the
// last one when it continues it on the same rows, else appended, else (all taken) merged into the last one's
// bounds, which then covers both.
inline void kestrin_subpixel_add_fixed(kestrin_frame_rect *fixed, uint32_t *count, const kestrin_frame_rect &rect) {
  const uint32_t used = *count < kestrin_subpixel_fixed_max ? *count : kestrin_subpixel_fixed_max;
  kestrin_frame_rect *last = used ? &fixed[used - 1] : nullptr;
  if (last && last->y == rect.y && last->height == rect.height && last->x + last->width == rect.x) {
    last->width += rect.width;
  } else if (used < kestrin_subpixel_fixed_max) {
    fixed[used] = rect;
    *count = used + 1;
  } else {
    const uint32_t right = last->x + last->width > rect.x + rect.width ? last->x + last->width : rect.x + rect.width;
    const uint32_t bottom =
        last->y + last->height > rect.y + rect.height ? last->y + last->height : rect.y + rect.height;
    last->x = last->x < rect.x ? last->x : rect.x;
    last->y = last->y < rect.y ? last->y : rect.y;
    last->width = right - last->x;
    last->height = bottom - last->y;
  }
}

// Event kinds.
inline constexpr uint32_t kestrin_event_quit = 1;
inline constexpr uint32_t kestrin_event_button = 2;
inline constexpr uint32_t kestrin_event_command = 3;
inline constexpr uint32_t kestrin_event_pause = 4;      // a pause was asked
inline constexpr uint32_t kestrin_event_suspended = 5;  // the application went to the background

// Command codes of kestrin_event_command.
inline constexpr uint32_t kestrin_command_colour_correction = 1;
inline constexpr uint32_t kestrin_command_save_state = 2;
inline constexpr uint32_t kestrin_command_load_state = 3;
inline constexpr uint32_t kestrin_command_enhanced_toggle = 4;
inline constexpr uint32_t kestrin_command_hotkey_first = 256;  // item-hotkey keys 256..287
inline constexpr uint32_t kestrin_command_hotkey_last = 287;

// One event, 16 bytes. `button` (kind 2) is exactly one joypad bit: 1 right, 2 left, 4 up, 8 down, 16 A,
// 32 B, 64 select, 128 start; `pressed` is non-zero for pressed, 0 for released. `command` is for kind 3.
struct kestrin_backend_event {
  uint32_t kind;
  uint32_t button;
  uint32_t pressed;
  uint32_t command;
};
static_assert(sizeof(kestrin_backend_event) == 16);

// The picture handed to present_frame, rebuilt every frame by the host loop. The pixels are 0xAARRGGBB,
// `width` x `height`, `pitch` bytes a row (width x 4). The pointers are valid only during the call.
struct kestrin_backend_frame {
  const uint32_t *pixels;
  uint32_t width;
  uint32_t height;
  uint64_t pitch;
  kestrin_frame_rect crop;                 // the framed part; all 0 = the whole picture
  const kestrin_subpixel_frame *subpixel;  // null when absent or when its band does not fit the picture
  kestrin_frame_rect text_box;             // the enlarged text box; all 0 = none
  uint32_t box_shown;   // non-zero: the enlarged box keeps its lower edge in place; 0: its upper edge
  uint32_t box_extent;  // width the enlarged box needs inside a crop; 0 = the crop is never widened
  uint32_t box_scale;   // the enlargement factor as the view gave it; 0 without one
};

// One audio chunk: interleaved stereo signed 16-bit samples (left, right), `sample_count` samples (two a
// stereo frame, at most kestrin_backend_audio_chunk_max), at `rate` Hz. The samples live in the host loop's
// buffer and are reused for the next chunk: the backend copies what it keeps.
inline constexpr uint64_t kestrin_backend_audio_chunk_max = 4096;

struct kestrin_backend_audio {
  const int16_t *samples;
  uint64_t sample_count;
  uint32_t rate;
};

// Called by a backend when the application is about to go to the background, on the host loop's thread
// and never while a frame runs.
using kestrin_backend_suspend_fn = void (*)(void *data);

// The backend's operations in slot order. Required: start, poll_event, present_frame, stop; queue_audio
// with audio on; monotonic_ns and sleep_ns when any pacing is on. The others may be null.
struct kestrin_backend {
  void *context;
  // Opens the output for pictures of exactly width x height and, with audio on, audio at the rate.
  int (*start)(void *context, uint32_t width, uint32_t height, uint32_t sample_rate, int audio_on);
  // Writes at most one event: count 1 with an event, count 0 when none is waiting. 0 = failure.
  int (*poll_event)(void *context, kestrin_backend_event *event, uint32_t *count);
  // Shows one picture of the started size.
  int (*present_frame)(void *context, const kestrin_backend_frame *frame);
  // Accepts one chunk (also when a full queue drops it); copies what it keeps.
  int (*queue_audio)(void *context, const kestrin_backend_audio *chunk);
  // Stereo frames waiting in the audio output; drives the host's audio-rate nudging.
  uint32_t (*queued_frames)(void *context);
  // Nanoseconds on a monotonic clock; never 0 (0 means the clock failed).
  uint64_t (*monotonic_ns)(void *context);
  // Returns once at least `ns` passed on the same clock.
  int (*sleep_ns)(void *context, uint64_t ns);
  // Presentation stops waiting for the display's vsync (the host took over pacing).
  void (*present_unpaced)(void *context);
  // From now on `callback(data)` runs when the application is about to go to the background; a null
  // callback removes the watch.
  void (*watch_suspend)(void *context, kestrin_backend_suspend_fn callback, void *data);
  // Closes what start opened; called once at every end, also after a failed start.
  void (*stop)(void *context);
  // Times the process was continued after a stop (Ctrl-Z, SIGSTOP) so far: the time since the count last
  // changed was partly a stop, not work.
  uint32_t (*continues)(void *context);
};
