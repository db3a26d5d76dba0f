// Fuzz target, built when SameBoy is: savestates of running fixture games on SameBoy, patched and loaded into a
// live SameBoy core through its adapter's state checks, which then runs frames (fuzz/live_state.h says how the
// input patches a base state, with raw bytes or the extreme values of the fields the adapter checks, and what is
// checked). fuzz_state does the same on mGBA.
#include "fuzz/live_state.h"

#include "core/core_sameboy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const kestrin::fuzz::live_bases bases(kestrin_core_kind_sameboy, kestrin_core_sameboy_seam_state_fields);
  kestrin::fuzz::patch_and_run(bases, data, size);
  return 0;
}
