#include "core/host.h"
#include "core/log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/message.h"

namespace {

constexpr uint32_t carry_shift = 22;
constexpr uint64_t carry_mask = (uint64_t{1} << carry_shift) - 1;
constexpr uint32_t max_events_per_frame = 4096;
constexpr uint32_t max_pacing_rounds = 4096;
constexpr uint32_t default_lag_frames = 8;
constexpr uint32_t max_lag_frames = 3600;
// Under display pacing frames stay at least this far apart whatever the display does.
constexpr uint64_t display_min_interval_ns = 16000000;
// Display pacing is judged over windows of 60 frames, from the 61st frame on (the display settles first).
// 60 frames in at most this long is faster than about 61.5 Hz: the display is not holding the frames to the
// game's rate, so the host takes over.
constexpr uint32_t vsync_settle_frames = 60;
constexpr uint32_t vsync_window_frames = 60;
constexpr uint64_t vsync_window_limit_ns = 975609755;
constexpr uint64_t over_12ms_ns = 12000000;
constexpr uint32_t work_counted_from = 60;
// The audio queue is kept near 70 ms by nudging the core's rate by at most 2 %.
constexpr uint32_t audio_target_ms = 70;
constexpr double audio_nudge_max = 0.02;
constexpr uint32_t one_bit_buttons_max = 128;

struct battery {
  std::unique_ptr<uint8_t[]> current;
  std::unique_ptr<uint8_t[]> stored;
  size_t size = 0;  // 0: no battery saves (no store callback or no battery RAM)
  bool stored_valid = false;
};

// What store_on_suspend reaches: the backend calls it between frames on the loop's thread.
struct suspension {
  const kestrin_host_config *config = nullptr;
  battery *save = nullptr;
  kestrin_host_stats *stats = nullptr;
};

enum class store_result { unchanged, stored, failed };

// A failed store leaves the last stored buffer as it was, so the next store tries the same bytes again.
store_result store_if_changed(const kestrin_host_config &config, battery &save) {
  if (!config.store_save || save.size == 0) return store_result::unchanged;
  if (kestrin_core_save_sram(config.core, save.current.get(), save.size) != 0) return store_result::failed;
  if (save.stored_valid && std::memcmp(save.current.get(), save.stored.get(), save.size) == 0)
    return store_result::unchanged;
  if (!config.store_save(config.store_save_user, save.current.get(), save.size)) return store_result::failed;
  std::memcpy(save.stored.get(), save.current.get(), save.size);
  save.stored_valid = true;
  return store_result::stored;
}

void count_store(store_result result, kestrin_host_stats &stats) {
  if (result == store_result::stored) stats.saves++;
  if (result == store_result::failed) stats.save_failures++;
}

void store_on_suspend(void *data) {
  auto *record = static_cast<suspension *>(data);
  count_store(store_if_changed(*record->config, *record->save), *record->stats);
}

uint64_t since(uint64_t from, uint64_t to) { return to > from ? to - from : 0; }

bool has_clock(const kestrin_backend &backend) { return backend.monotonic_ns && backend.sleep_ns; }

bool config_valid(const kestrin_host_config *config, const kestrin_backend *backend) {
  if (!config || !config->core || !backend) return false;
  if (!backend->start || !backend->poll_event || !backend->present_frame || !backend->stop) return false;
  if ((config->host_paces || config->display_paces) && !has_clock(*backend)) return false;
  if (config->sample_rate && !backend->queue_audio) return false;
  // Without a frame source the core's 160x144 picture is presented: any other size would be read past it.
  bool core_size = (config->frame_width == 0 || config->frame_width == kestrin_core_width) &&
                   (config->frame_height == 0 || config->frame_height == kestrin_core_height);
  return config->frame_source || core_size;
}

enum class pacing { none, host, display };
enum class step { next, end, fail };

class host_loop {
 public:
  host_loop(const kestrin_host_config &config, const kestrin_backend &backend)
      : config_(config), backend_(backend), ctx_(backend.context) {
    width_ = config.frame_width ? config.frame_width : kestrin_core_width;
    height_ = config.frame_height ? config.frame_height : kestrin_core_height;
    audio_on_ = config.sample_rate != 0;
    suspension_.config = &config_;
    suspension_.save = &save_;
    suspension_.stats = &stats_;
  }

  // Runs the whole loop; the result and its sentence are in result() and words().
  void run() {
    if (start() == step::next) {
      step s = step::next;
      while (s == step::next) s = frame();
      if (s == step::end) {
        finish_in_order();
      } else {
        store_after_early_end();
      }
    }
    stats_.joypad = live_;
    if (backend_.watch_suspend) backend_.watch_suspend(ctx_, nullptr, nullptr);
    backend_.stop(ctx_);
  }

  int result() const { return result_; }
  const char *words() const { return words_; }
  const kestrin_host_stats &stats() const { return stats_; }

 private:
  step fail(int result, const char *words) {
    result_ = result;
    words_ = words;
    return step::fail;
  }

  uint64_t clock() { return backend_.monotonic_ns ? backend_.monotonic_ns(ctx_) : 0; }

  step start() {
    mode_ = config_.host_paces ? pacing::host : config_.display_paces ? pacing::display : pacing::none;
    if (step s = open_battery(); s != step::next) return s;
    if (!backend_.start(ctx_, width_, height_, config_.sample_rate, audio_on_ ? 1 : 0))
      return fail(kestrin_host_backend_failed, "backend initialisation failed");
    if (mode_ != pacing::none) {
      uint32_t frames = config_.lag_limit ? std::min(config_.lag_limit, max_lag_frames) : default_lag_frames;
      lag_limit_ns_ = uint64_t{frames} * kestrin_host_frame_ns;
    }
    continues_seen_ = backend_.continues ? backend_.continues(ctx_) : 0;
    if (config_.start) config_.start(config_.control_user);
    if (backend_.watch_suspend && config_.store_save) backend_.watch_suspend(ctx_, store_on_suspend, &suspension_);
    if (mode_ == pacing::host) {
      deadline_ = clock();
      if (!deadline_) return fail(kestrin_host_backend_failed, "backend clock failed");
    }
    return step::next;
  }

  // Reads the starting battery RAM as the last stored, so that the game's own save is not stored again
  // unless it changes.
  step open_battery() {
    if (!config_.store_save) return step::next;
    size_t size = kestrin_core_sram_size(config_.core);
    if (size == 0) return step::next;
    save_.current.reset(new (std::nothrow) uint8_t[size]);
    save_.stored.reset(new (std::nothrow) uint8_t[size]);
    if (!save_.current || !save_.stored) return fail(kestrin_host_save_failed, "out of memory");
    save_.size = size;
    save_.stored_valid = kestrin_core_save_sram(config_.core, save_.stored.get(), size) == 0;
    return step::next;
  }

  step frame() {
    if (step s = drain_events(); s != step::next) return s;
    nudge_audio_rate();
    const bool timed = mode_ != pacing::none || (config_.measure && backend_.monotonic_ns);
    const uint32_t number = stats_.frames;
    const uint64_t t_start = timed ? clock() : 0;
    if (config_.frame_begin) config_.frame_begin(config_.frame_user, number);
    kestrin_core_set_keys(config_.core, decide_joypad(number));
    kestrin_core_run_frame(config_.core);
    const uint64_t t_run = timed ? clock() : 0;
    if (audio_on_ && !queue_audio()) return fail(kestrin_host_backend_failed, "backend audio queue failed");
    const uint64_t t_prepare = timed ? clock() : 0;
    if (!prepare_frame()) return fail(kestrin_host_invalid_config, "invalid host configuration");
    const uint64_t t_present = timed ? clock() : 0;
    if (!backend_.present_frame(ctx_, &frame_))
      return fail(kestrin_host_backend_failed, "backend frame presentation failed");
    const uint64_t t_presented = timed ? clock() : 0;
    if (config_.frame_end) config_.frame_end(config_.frame_user, number);
    const uint64_t t_end = timed ? clock() : 0;
    const bool stopped = continued();  // after the frame's last reading: a stop before it is seen here
    if (timed && !stopped) {
      record_timing(number, since(t_start, t_run), since(t_prepare, t_present), since(t_present, t_presented),
                    since(t_presented, t_end), since(t_start, t_end));
    }
    stats_.frames++;
    if (config_.save_interval && stats_.frames % config_.save_interval == 0) store_during_run();
    const bool limit_reached = config_.frame_limit && stats_.frames >= config_.frame_limit;
    if (stopped) {
      stats_.stops++;
      if (step s = restart_pacing(); s != step::next) return s;
    }
    if (step s = pace(t_start); s != step::next) return s;
    return limit_reached ? step::end : step::next;
  }

  // A store that fails while the game runs (the disk full, the folder gone) does not end the game: the store
  // callback says why, the next store and the one at the end try again, and the old save stays whole.
  void store_during_run() { count_store(store_if_changed(config_, save_), stats_); }

  step drain_events() {
    for (uint32_t handled = 0;; ++handled) {
      kestrin_backend_event event{};
      uint32_t count = 0;
      if (!backend_.poll_event(ctx_, &event, &count))
        return fail(kestrin_host_backend_failed, "backend event polling failed");
      if (count == 0) return step::next;
      if (handled == max_events_per_frame)
        return fail(kestrin_host_backend_failed, "backend event queue did not drain");
      if (step s = handle_event(event); s != step::next) return s;
    }
  }

  step handle_event(const kestrin_backend_event &event) {
    switch (event.kind) {
      case kestrin_event_quit:
        return step::end;
      case kestrin_event_button: {
        const uint32_t bit = event.button;
        if (bit == 0 || bit > one_bit_buttons_max || (bit & (bit - 1)) != 0)
          return fail(kestrin_host_backend_failed, "backend produced an invalid event");
        live_ = event.pressed ? (live_ | bit) : (live_ & ~bit);
        return step::next;
      }
      case kestrin_event_command:
        if (config_.command) config_.command(config_.command_user, event.command);
        return step::next;
      case kestrin_event_pause:
      case kestrin_event_suspended:
        return pause(event.kind);
      default:
        return fail(kestrin_host_backend_failed, "backend produced an invalid event");
    }
  }

  step pause(uint32_t kind) {
    store_during_run();
    if (!config_.pause) return kind == kestrin_event_pause ? step::end : step::next;
    stats_.pauses++;
    if (config_.pause(config_.control_user) == 1) return step::end;
    live_ = 0;
    return resume_pacing();
  }

  // After a pause: switch pacing when the vsync query asks for it, else restart the pacing at now.
  step resume_pacing() {
    const int answer = config_.vsync_query ? config_.vsync_query(config_.control_user) : -1;
    const pacing wanted = answer > 0 ? pacing::display : pacing::host;
    if (answer < 0 || wanted == mode_) return restart_pacing();
    const uint64_t now = has_clock(backend_) ? clock() : 0;
    if (!now) return fail(kestrin_host_backend_failed, "backend clock failed");
    mode_ = wanted;
    window_count_ = 0;
    has_point_ = wanted == pacing::display;
    last_point_ = now;
    deadline_ = now;
    carry_ = 0;
    return step::next;
  }

  // After time away from the game (a pause, a stop of the process): the pacing restarts at now, so the time is
  // neither caught up (host) nor counted in the display's window.
  step restart_pacing() {
    if (mode_ == pacing::none) return step::next;
    const uint64_t now = has_clock(backend_) ? clock() : 0;
    if (!now) return fail(kestrin_host_backend_failed, "backend clock failed");
    if (mode_ == pacing::host) {
      deadline_ = now;
      carry_ = 0;
    } else if (has_point_ && last_point_ < now) {
      window_start_ += now - last_point_;
      last_point_ = now;
    }
    return step::next;
  }

  // True when the process was stopped and continued since the last look: the time since then was partly a stop,
  // which the figures leave out as they leave out a pause.
  bool continued() {
    if (!backend_.continues) return false;
    const uint32_t count = backend_.continues(ctx_);
    if (count == continues_seen_) return false;
    continues_seen_ = count;
    return true;
  }

  void nudge_audio_rate() {
    if (!audio_on_ || !backend_.queued_frames) return;
    const double expected = double(config_.sample_rate) * audio_target_ms / 1000.0;
    const double queued = backend_.queued_frames(ctx_);
    const double x = audio_nudge_max * (queued - expected) / expected;
    const double factor = x > audio_nudge_max ? 1.0 - audio_nudge_max : 1.0 - std::max(x, -audio_nudge_max);
    kestrin_core_set_sample_rate(config_.core, static_cast<uint32_t>(config_.sample_rate * factor));
  }

  uint8_t decide_joypad(uint32_t number) {
    uint8_t joypad = 0;
    if (!config_.input_source || !config_.input_source(config_.input_source_user, number, &joypad)) {
      uint32_t bits = live_;
      if (config_.input_filter) bits = config_.input_filter(config_.input_filter_user, number, bits);
      joypad = static_cast<uint8_t>(bits & 0xFF);
    }
    if (config_.input_sink) config_.input_sink(config_.input_sink_user, number, joypad);
    if (config_.key_transform)
      joypad = static_cast<uint8_t>(config_.key_transform(config_.key_transform_user, number, joypad) & 0xFF);
    return joypad;
  }

  bool queue_audio() {
    for (;;) {
      const size_t samples = kestrin_core_take_audio(config_.core, audio_.data(), audio_.size());
      if (samples == 0) return true;
      const kestrin_backend_audio chunk{audio_.data(), samples, config_.sample_rate};
      if (!backend_.queue_audio(ctx_, &chunk)) return false;
    }
  }

  bool fits(const kestrin_frame_rect &r) const {
    return r.width && r.height && uint64_t{r.x} + r.width <= width_ && uint64_t{r.y} + r.height <= height_;
  }

  // Fills the frame record: picture, crop (or else the sub-pixel description) and the enlarged text box.
  // False when the frame source gave no picture for a size the core's picture does not have.
  bool prepare_frame() {
    const uint32_t *pixels = config_.frame_source ? config_.frame_source(config_.frame_source_user) : nullptr;
    if (!pixels) {
      if (width_ != kestrin_core_width || height_ != kestrin_core_height) return false;
      pixels = kestrin_core_pixels(config_.core);
    }
    frame_ = kestrin_backend_frame{};
    frame_.pixels = pixels;
    frame_.width = width_;
    frame_.height = height_;
    frame_.pitch = uint64_t{width_} * 4;
    kestrin_frame_rect crop{};
    if (config_.crop && config_.crop(config_.crop_user, &crop) && fits(crop)) {
      frame_.crop = crop;
    } else if (config_.subpixel) {
      subpixel_ = kestrin_subpixel_frame{};
      if (config_.subpixel(config_.subpixel_user, &subpixel_) &&
          uint64_t{subpixel_.band_row} + subpixel_.band_height <= height_)
        frame_.subpixel = &subpixel_;
    }
    if (config_.text_box) {
      kestrin_frame_rect box{};
      uint32_t shown = 0, extent = 0, scale = 0;
      if (config_.text_box(config_.text_box_user, &box, &shown, &extent, &scale)) {
        if (fits(box)) {
          frame_.text_box = box;
          frame_.box_shown = shown;
        }
        frame_.box_extent = extent <= width_ ? extent : 0;
        frame_.box_scale = scale;
      }
    }
    return true;
  }

  // A frame whose clock did not advance is not counted; the report still sees it.
  void record_timing(uint32_t number, uint64_t run, uint64_t prepare, uint64_t present, uint64_t end, uint64_t total) {
    if (total > 0) {
      stats_.time_total += total;
      stats_.time_presenting += present;
      if (total > stats_.worst_total) {
        stats_.worst_total = total;
        stats_.worst_frame = number;
        stats_.worst_run = run;
        stats_.worst_prepare = prepare;
        stats_.worst_present = present;
        stats_.worst_end = end;
      }
      stats_.max_run = std::max(stats_.max_run, run);
      stats_.max_prepare = std::max(stats_.max_prepare, prepare);
      stats_.max_present = std::max(stats_.max_present, present);
      stats_.max_end = std::max(stats_.max_end, end);
      if (total > over_12ms_ns) stats_.over_12ms++;
      if (total > kestrin_host_frame_ns) stats_.over_one_frame++;
      if (since(present, total) > kestrin_host_frame_ns && number >= work_counted_from) stats_.work_over_one_frame++;
    }
    if (config_.timing_report) config_.timing_report(config_.timing_report_user, number, run, prepare, present, end);
  }

  step pace(uint64_t frame_start) {
    switch (mode_) {
      case pacing::host:
        return pace_host();
      case pacing::display:
        return pace_display(frame_start);
      case pacing::none:
        break;
    }
    return step::next;
  }

  // The deadline advances by one Game Boy frame exactly: whole nanoseconds plus a carry of 2^-22 ns units.
  step pace_host() {
    carry_ += kestrin_host_frame_carry;
    deadline_ += kestrin_host_frame_ns + (carry_ >> carry_shift);
    carry_ &= carry_mask;
    for (uint32_t round = 0; round < max_pacing_rounds; ++round) {
      const uint64_t now = clock();
      if (!now) break;
      if (now >= deadline_) {
        if (round == 0) {
          stats_.late_frames++;
          if (now - deadline_ > lag_limit_ns_) {
            stats_.resyncs++;
            deadline_ = now;
            carry_ = 0;
          }
        }
        return step::next;
      }
      if (!backend_.sleep_ns(ctx_, deadline_ - now)) break;
    }
    return fail(kestrin_host_backend_failed, "backend pacing failed");
  }

  step pace_display(uint64_t frame_start) {
    const uint64_t point = has_point_ ? last_point_ : frame_start;
    if (window_count_ == 0) window_start_ = point;
    const uint64_t now = clock();
    if (!now) return fail(kestrin_host_backend_failed, "backend pacing failed");
    const uint64_t next = point + display_min_interval_ns;
    if (now < next) {
      if (!backend_.sleep_ns(ctx_, next - now) || !clock())
        return fail(kestrin_host_backend_failed, "backend pacing failed");
      last_point_ = next;
    } else {
      last_point_ = now;
    }
    has_point_ = true;
    if (stats_.frames <= vsync_settle_frames || ++window_count_ < vsync_window_frames) return step::next;
    window_count_ = 0;
    if (last_point_ - window_start_ > vsync_window_limit_ns) return step::next;
    return give_way_to_host();
  }

  step give_way_to_host() {
    stats_.vsync_gave_way = stats_.frames;
    if (backend_.present_unpaced) backend_.present_unpaced(ctx_);
    const uint64_t now = clock();
    if (!now) return fail(kestrin_host_backend_failed, "backend clock failed");
    mode_ = pacing::host;
    deadline_ = now;
    carry_ = 0;
    return step::next;
  }

  // The last chance to keep what was played: a failure here is the run's.
  void finish_in_order() {
    const store_result stored = store_if_changed(config_, save_);
    count_store(stored, stats_);
    if (stored == store_result::failed) fail(kestrin_host_save_failed, "final save failed");
  }

  // A run that fails once its frames began (a window, audio, pacing or event failure, a frame source without
  // a picture) must not lose what the player did: one more store, logged when it fails; the result stays the
  // failure's.
  void store_after_early_end() {
    const store_result stored = store_if_changed(config_, save_);
    count_store(stored, stats_);
    if (stored == store_result::failed)
      kestrin_log("kestrin: the battery save could not be stored after the run ended early\n");
  }

  const kestrin_host_config &config_;
  const kestrin_backend &backend_;
  void *ctx_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool audio_on_ = false;
  int result_ = kestrin_host_ended;
  const char *words_ = "";
  kestrin_host_stats stats_{};
  battery save_;
  suspension suspension_;
  uint32_t live_ = 0;
  uint32_t continues_seen_ = 0;  // the backend's count of continues at the last look
  pacing mode_ = pacing::none;
  uint64_t deadline_ = 0;
  uint64_t carry_ = 0;  // fraction of a nanosecond in units of 2^-22 ns
  uint64_t lag_limit_ns_ = 0;
  bool has_point_ = false;
  uint64_t last_point_ = 0;
  uint64_t window_start_ = 0;
  uint32_t window_count_ = 0;
  kestrin_backend_frame frame_{};
  kestrin_subpixel_frame subpixel_{};
  std::array<int16_t, kestrin_backend_audio_chunk_max> audio_{};
};

}  // namespace

int kestrin_host_run(const kestrin_host_config *config, const kestrin_backend *backend, kestrin_host_stats *stats,
                     char *message, size_t message_size) {
  kestrin_message_set(message, message_size, "%s", "");
  if (stats) *stats = kestrin_host_stats{};
  if (!config_valid(config, backend)) {
    kestrin_message_set(message, message_size, "invalid host configuration");
    return kestrin_host_invalid_config;
  }
  host_loop loop(*config, *backend);
  loop.run();
  if (stats) *stats = loop.stats();
  kestrin_message_set(message, message_size, "%s", loop.words());
  return loop.result();
}
