/*
 * Plays a backend from one record that scripts the answers and logs the calls. Time is just the
 * now_ns field, moved on by clock readings, presents and sleeps, so no real time passes. The
 * callbacks get the record as their context, and the number of presents so far serves as the frame
 * number for polled events. Calls that can fail return 1 for success and 0 for failure.
 */
#include "support/fake_backend.h"

namespace {

kestrin_fake_backend *fake(void *context) { return static_cast<kestrin_fake_backend *>(context); }

uint32_t frames_presented(const kestrin_fake_backend *f) { return static_cast<uint32_t>(f->presents.size()); }

int fake_start(void *context, uint32_t width, uint32_t height, uint32_t rate, int audio_on) {
  kestrin_fake_backend *f = fake(context);
  f->start_calls++;
  f->start_width = width;
  f->start_height = height;
  f->start_rate = rate;
  f->start_audio_on = audio_on;
  return f->start_fails ? 0 : 1;
}

int fake_poll_event(void *context, kestrin_backend_event *event, uint32_t *count) {
  kestrin_fake_backend *f = fake(context);
  f->polls++;
  *count = 0;
  const uint32_t frame = frames_presented(f);
  if (frame >= f->poll_fails_at_frame) return 0;
  if (frame >= f->suspend_at_frame && !f->suspended) {
    f->suspended = true;
    // The watcher runs inside the poll, before the caller sees the event; the suspended flag set
    // above keeps both to a single time.
    if (f->watch) f->watch(f->watch_data);
    *event = kestrin_backend_event{kestrin_event_suspended, 0, 0, 0};
    *count = 1;
    return 1;
  }
  if (f->endless_events) {
    *event = kestrin_backend_event{kestrin_event_button, 1, (f->polls & 1) ? 1u : 0u, 0};
    *count = 1;
    return 1;
  }
  // Only the front event is looked at and at most one is given per poll, so the list has to be in
  // frame order: a later event in front holds back those behind it.
  if (f->next_event < f->events.size() && f->events[f->next_event].frame <= frame) {
    *event = f->events[f->next_event++].event;
    *count = 1;
  }
  return 1;
}

int fake_present_frame(void *context, const kestrin_backend_frame *frame) {
  kestrin_fake_backend *f = fake(context);
  const uint32_t index = frames_presented(f);
  kestrin_fake_present record{};
  record.frame = *frame;
  // The record may outlive the caller's buffers, so the pointers are dropped and only the first
  // pixel, the address as a number and a copy of the subpixel data are kept.
  record.frame.pixels = nullptr;
  record.frame.subpixel = nullptr;
  record.first_pixel = frame->pixels ? frame->pixels[0] : 0;
  record.pixels_address = reinterpret_cast<uintptr_t>(frame->pixels);
  record.has_subpixel = frame->subpixel != nullptr;
  if (frame->subpixel) record.subpixel = *frame->subpixel;
  // Taken before the costs are added: a present at 100 with a cost of 5 is logged at 100, and the
  // clock then stands at 105.
  record.time_ns = f->now_ns;
  f->presents.push_back(record);
  f->now_ns += f->present_cost_ns;
  if (index < f->present_extra_ns.size()) f->now_ns += f->present_extra_ns[index];
  // A failing present has been logged and has cost its time all the same.
  return index == f->present_fails_at ? 0 : 1;
}

int fake_queue_audio(void *context, const kestrin_backend_audio *chunk) {
  kestrin_fake_backend *f = fake(context);
  const auto index = static_cast<uint32_t>(f->chunk_samples.size());
  f->chunk_samples.push_back(chunk->sample_count);
  f->chunk_rates.push_back(chunk->rate);
  f->samples.insert(f->samples.end(), chunk->samples, chunk->samples + chunk->sample_count);
  return index == f->audio_fails_at ? 0 : 1;
}

uint32_t fake_queued_frames(void *context) { return fake(context)->queued_frames_answer; }

uint64_t fake_monotonic_ns(void *context) {
  kestrin_fake_backend *f = fake(context);
  f->clock_readings++;
  if (f->clock_readings_left == 0) return 0;
  f->clock_readings_left--;
  // The cost is added before the answer: from 0 with a cost of 10, the first two readings give 10
  // and 20.
  f->now_ns += f->reading_cost_ns;
  return f->now_ns;
}

int fake_sleep_ns(void *context, uint64_t ns) {
  kestrin_fake_backend *f = fake(context);
  f->sleeps.push_back(ns);
  if (f->sleep_fails) return 0;
  // A sleep may fall short and still succeed: asked for 50 with a maximum of 20, the clock moves
  // by 20.
  f->now_ns += ns < f->sleep_max_ns ? ns : f->sleep_max_ns;
  // Sleeps count from 0. The chosen one takes stopped_ns on top, and the raised continues count
  // lets the caller notice the gap.
  if (f->sleeps.size() - 1 == f->stop_at_sleep) {
    f->now_ns += f->stopped_ns;
    f->continues++;
  }
  return 1;
}

void fake_present_unpaced(void *context) {
  kestrin_fake_backend *f = fake(context);
  if (f->unpaced_calls++ == 0) f->unpaced_at_present = frames_presented(f);
}

void fake_watch_suspend(void *context, kestrin_backend_suspend_fn callback, void *data) {
  kestrin_fake_backend *f = fake(context);
  f->watch_calls++;
  f->watch = callback;
  f->watch_data = data;
}

void fake_stop(void *context) { fake(context)->stop_calls++; }

uint32_t fake_continues(void *context) { return fake(context)->continues; }

}  // namespace

// The table keeps the pointer to the record, which must therefore outlive it.
kestrin_backend kestrin_fake_backend_table(kestrin_fake_backend *f) {
  return kestrin_backend{f,
                         fake_start,
                         fake_poll_event,
                         fake_present_frame,
                         fake_queue_audio,
                         fake_queued_frames,
                         fake_monotonic_ns,
                         fake_sleep_ns,
                         fake_present_unpaced,
                         fake_watch_suspend,
                         fake_stop,
                         fake_continues};
}
