/*
 * Fills a kestrin_backend with operations that need no window, sound device or real clock. Init
 * allocates one context, which the operations get back as a void pointer; start stores the frame
 * size that present_frame later checks against, and the clock and sleep operations share its
 * simulated time. Polling only turns a noted end signal into a quit event. Release frees the
 * context, so no operation that uses it may run afterwards.
 */
#include "platform/null_backend.h"

#include "platform/run_signals.h"

#include <new>

namespace {

// Every clock reading costs one simulated microsecond, so a paced frame's clock never stands still.
constexpr uint64_t reading_cost_ns = 1000;

kestrin_null_context *null_context(void *context) { return static_cast<kestrin_null_context *>(context); }

int null_start(void *context, uint32_t width, uint32_t height, uint32_t, int) {
  kestrin_null_context *c = null_context(context);
  c->width = width;
  c->height = height;
  return 1;
}

int null_poll_event(void *, kestrin_backend_event *event, uint32_t *count) {
  *count = 0;
  // Taking clears the process-wide note, so two signals that arrive before one poll give a single
  // quit.
  if (kestrin_run_signals_take()) {
    *event = kestrin_backend_event{};
    event->kind = kestrin_event_quit;
    *count = 1;
  }
  return 1;
}

int null_present_frame(void *context, const kestrin_backend_frame *frame) {
  const kestrin_null_context *c = null_context(context);
  return frame && frame->pixels && frame->width == c->width && frame->height == c->height ? 1 : 0;
}

int null_queue_audio(void *, const kestrin_backend_audio *chunk) {
  return chunk && chunk->samples && chunk->sample_count != 0 && chunk->sample_count % 2 == 0 ? 1 : 0;
}

uint64_t null_monotonic_ns(void *context) {
  kestrin_null_context *c = null_context(context);
  // With the clock at 1 after init, the first reading gives 1001; a sleep of 5000 ns then makes
  // the next reading 7001.
  c->clock += reading_cost_ns;
  return c->clock;
}

int null_sleep_ns(void *context, uint64_t ns) {
  null_context(context)->clock += ns;
  return 1;
}

void null_stop(void *) {}

}  // namespace

int kestrin_null_backend_init(kestrin_backend *backend) {
  if (!backend) return 0;
  auto *context = new (std::nothrow) kestrin_null_context{};
  if (!context) return 0;
  context->clock = 1;
  *backend = kestrin_backend{};
  backend->context = context;
  backend->start = null_start;
  backend->poll_event = null_poll_event;
  backend->present_frame = null_present_frame;
  backend->queue_audio = null_queue_audio;
  backend->monotonic_ns = null_monotonic_ns;
  backend->sleep_ns = null_sleep_ns;
  backend->stop = null_stop;
  kestrin_run_signals_catch();
  return 1;
}

void kestrin_null_backend_release(kestrin_backend *backend) {
  if (!backend || !backend->context) return;
  delete null_context(backend->context);
  backend->context = nullptr;
}
