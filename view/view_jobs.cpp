// Ghost jobs: the lanes, the job counters and logs.
#include "view/view_jobs.h"

#include <cstring>

#include "view/view.h"

void ev_lane_serve(kestrin_enhanced_view *view, uint32_t lane) {
  if (!view || lane >= view->lane_count || lane == view->jobs.served) return;
  view->jobs.served = lane;
}

int ev_log_append(char *log, size_t size, const char *item) {
  const size_t used = strnlen(log, size);
  const size_t length = std::strlen(item);
  if (used >= size || length >= size - used) return 0;
  std::memcpy(log + used, item, length + 1);
  return 1;
}

int kestrin_enhanced_reads_hold(uint32_t count, const uint16_t *addresses, const uint8_t *saved, const uint8_t *live,
                                uint16_t address, uint8_t mask) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t ignored = addresses[i] == address ? mask : 0;
    if ((saved[i] ^ live[i]) & ~ignored) return 0;
  }
  return 1;
}

void kestrin_enhanced_view_ghost_counts(const kestrin_enhanced_view *view, uint32_t *started, uint32_t *accepted,
                                        uint32_t *failed) {
  if (started) *started = view ? view->jobs.started : 0;
  if (accepted) *accepted = view ? view->jobs.accepted : 0;
  if (failed) *failed = view ? view->jobs.failed : 0;
}

void kestrin_enhanced_view_ghost_failures(const kestrin_enhanced_view *view, uint32_t *not_primed, uint32_t *not_loaded,
                                          uint32_t *budget_spent, uint32_t *elsewhere, uint32_t *other) {
  uint32_t *outs[kestrin_enhanced_failure_kinds] = {not_primed, not_loaded, budget_spent, elsewhere, other};
  for (uint32_t kind = 0; kind < kestrin_enhanced_failure_kinds; ++kind) {
    if (outs[kind]) *outs[kind] = view ? view->jobs.failures[kind] : 0;
  }
}

const char *kestrin_enhanced_view_failure_log(const kestrin_enhanced_view *view) {
  return view ? view->jobs.failure_log : "";
}
const char *kestrin_enhanced_view_plain_log(const kestrin_enhanced_view *view) {
  return view ? view->jobs.plain_log : "";
}
uint32_t kestrin_enhanced_view_stale_results(const kestrin_enhanced_view *view) { return view ? view->jobs.stale : 0; }
uint32_t kestrin_enhanced_view_sea_runs(const kestrin_enhanced_view *view) { return view ? view->jobs.sea_runs : 0; }
uint32_t kestrin_enhanced_view_chained_results(const kestrin_enhanced_view *view) {
  return view ? view->jobs.chained : 0;
}
uint32_t kestrin_enhanced_view_plain_renders(const kestrin_enhanced_view *view) {
  return view ? view->jobs.plain_renders : 0;
}
uint32_t kestrin_enhanced_view_season_rejected(const kestrin_enhanced_view *view) {
  return view ? view->jobs.season_rejected : 0;
}
uint32_t kestrin_enhanced_view_beside_refused(const kestrin_enhanced_view *view) {
  return view ? view->jobs.beside_refused : 0;
}
uint32_t kestrin_enhanced_view_routed_delivered(const kestrin_enhanced_view *view) {
  return view ? view->jobs.routed_delivered : 0;
}
void kestrin_enhanced_view_blind_runs(const kestrin_enhanced_view *view, uint32_t *delivered, uint32_t *wasted) {
  if (delivered) *delivered = view ? view->jobs.blind_delivered : 0;
  if (wasted) *wasted = view ? view->jobs.blind_wasted : 0;
}
