#include "platform/null_backend.h"

#include <array>
#include <new>

namespace {

constexpr std::array<int, 3> quit_signals = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler; async-signal-safe to write. Process-wide, as the signals are.
volatile std::sig_atomic_t quit_asked = 0;

void note_quit(int) { quit_asked = 1; }

void catch_quit_signals(kestrin_null_context *c) {
  quit_asked = 0;
  struct sigaction action {};
  action.sa_handler = note_quit;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < quit_signals.size(); ++i) sigaction(quit_signals[i], &action, &c->before[i]);
}

void restore_signals(const kestrin_null_context *c) {
  for (size_t i = 0; i < quit_signals.size(); ++i) sigaction(quit_signals[i], &c->before[i], nullptr);
}

// Every clock reading costs one simulated microsecond, so a paced frame's clock never stands still.
constexpr uint64_t reading_cost_ns = 1000;

kestrin_null_context *null_context(void *context) { return static_cast<kestrin_null_context *>(context); }

int null_start(void *context, uint32_t width, uint32_t height, uint32_t, int) {
  kestrin_null_context *c = null_context(context);
  c->width = width;
  c->height = height;
  return 1;
}

int null_poll_event(void *context, kestrin_backend_event *event, uint32_t *count) {
  kestrin_null_context *c = null_context(context);
  *count = 0;
  if (quit_asked && !c->quit_sent) {
    c->quit_sent = 1;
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
  catch_quit_signals(context);
  return 1;
}

void kestrin_null_backend_release(kestrin_backend *backend) {
  if (!backend || !backend->context) return;
  restore_signals(null_context(backend->context));
  delete null_context(backend->context);
  backend->context = nullptr;
}
