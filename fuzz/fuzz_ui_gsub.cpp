// Fuzz target: glyph substitution over arbitrary font bytes. The record is read for "liga" from the bytes and
// applied to an arbitrary glyph run: nothing may be read outside the bytes, the run never grows, every glyph a
// substitution wrote is below the face's glyph count, and a damaged table costs bounded time.
//
// Input, in order: the face's glyph count less one (word), the run's length (byte), its glyphs (words); the rest
// is the font's bytes, copied to a buffer of exactly their length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/input_reader.h"
#include "ui/ui_gsub.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin::fuzz::input_reader in{data, size};
  const int glyph_count = in.word() + 1;
  const int length = in.byte();
  std::vector<int> run(static_cast<size_t>(length));
  for (int &g : run) g = in.word();
  const std::vector<int> before = run;
  const std::vector<uint8_t> font(data + std::min(in.at, size), data + size);

  kestrin_ui_gsub gsub;
  kestrin_ui_gsub_init(&gsub, font.data(), font.size(), "liga");
  check(gsub.lookup_count >= 0 && gsub.lookup_count <= 16);
  check(std::is_sorted(gsub.lookups, gsub.lookups + gsub.lookup_count));
  gsub.glyph_count = glyph_count;
  const int count = kestrin_ui_gsub_apply(&gsub, run.data(), length);
  check(count >= 0 && count <= length);
  for (int i = 0; i < count; ++i)
    check(run[i] < glyph_count || std::find(before.begin(), before.end(), run[i]) != before.end());
  return 0;
}
