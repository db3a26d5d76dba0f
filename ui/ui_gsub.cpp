/*
 * Applies one feature's glyph substitutions from a font's GSUB table to a run of glyph indices, in
 * place. Initialisation finds the table, picks a script and its default language system, and
 * stores the sorted lookup indices of the feature; applying then runs each lookup over the whole
 * run. The applier resolves a lookup to its subtables, and a chained subtable calls back into the
 * lookup step for nested ones. Table data is read through a bounds-checked view, and a subtable
 * that does not fit counts as no match. The result points into the font's bytes, so they must
 * outlive it.
 */
#include "ui/ui_gsub.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds what record_feature_lookups stores, so the `lookups` array must have room for at least
// this many.
constexpr int kMaxLookups = 16;
// Ends chains of lookups that refer to each other in a circle. Depth bounds the recursion, while
// kMaxNested bounds the total work when many records fan out.
constexpr int kMaxDepth = 4;
// Nested lookups applied by chained substitutions within one apply call; the bundled faces use a handful.
constexpr int kMaxNested = 4096;

// Big-endian reads within [0, length), in 64-bit arithmetic: an offset plus a size never wraps.
struct bytes_view {
  const uint8_t *data;
  uint64_t length;

  // The subtraction is reached only when offset <= length, so it cannot go below zero. With length
  // 100, offset 98 and size 4, only 2 bytes remain and the answer is false.
  bool has(uint64_t offset, uint64_t size) const { return offset <= length && size <= length - offset; }
  bool u16(uint64_t offset, uint16_t *out) const {
    if (!has(offset, 2)) return false;
    *out = static_cast<uint16_t>(data[offset] << 8 | data[offset + 1]);
    return true;
  }
  bool u32(uint64_t offset, uint32_t *out) const {
    if (!has(offset, 4)) return false;
    *out = static_cast<uint32_t>(data[offset]) << 24 | static_cast<uint32_t>(data[offset + 1]) << 16 |
           static_cast<uint32_t>(data[offset + 2]) << 8 | data[offset + 3];
    return true;
  }
  bool tag_is(uint64_t offset, const char *tag) const {
    return has(offset, 4) && std::memcmp(data + offset, tag, 4) == 0;
  }
};

// The coverage index of the glyph in the coverage table at `at`, or -1.
int coverage_index(const bytes_view &t, uint64_t at, int glyph) {
  uint16_t format = 0, count = 0;
  if (!t.u16(at, &format) || !t.u16(at + 2, &count)) return -1;
  if (format == 1) {
    // Checking the whole array once lets the loop ignore the results of its reads.
    if (!t.has(at + 4, uint64_t{count} * 2)) return -1;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t g = 0;
      t.u16(at + 4 + uint64_t{i} * 2, &g);
      if (g == glyph) return i;
    }
  } else if (format == 2) {
    if (!t.has(at + 4, uint64_t{count} * 6)) return -1;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t start = 0, end = 0, first_index = 0;
      const uint64_t record = at + 4 + uint64_t{i} * 6;
      t.u16(record, &start);
      t.u16(record + 2, &end);
      t.u16(record + 4, &first_index);
      // Ranges number their glyphs consecutively from first_index: a range 40 to 49 starting at
      // index 10 gives glyph 43 the index 13.
      if (glyph >= start && glyph <= end) return first_index + glyph - start;
    }
  }
  return -1;
}

// `count` shrinks as ligatures form; entries beyond it are leftovers and must not be read.
struct run {
  int *glyphs;
  int count;
};

// One instance serves one apply call, so nested_applied_ is a budget shared by all lookups and
// positions of that run.
class applier {
 public:
  explicit applier(const kestrin_ui_gsub &gsub) : gsub_(gsub), t_{gsub.table, gsub.table_length} {}

  // Applies lookup `index` at position p; the first subtable that matches ends it.
  void lookup(uint16_t index, run &r, int p, int depth) {
    uint16_t list = 0, count = 0;
    if (!t_.u16(8, &list) || !t_.u16(list, &count) || index >= count) return;
    uint16_t at = 0, type = 0, subtables = 0;
    if (!t_.u16(list + 2 + uint64_t{index} * 2, &at)) return;
    // Offsets nest: the lookup's is relative to the lookup list, and each subtable's is relative
    // to the lookup.
    const uint64_t lookup_at = uint64_t{list} + at;
    if (!t_.u16(lookup_at, &type) || !t_.u16(lookup_at + 4, &subtables)) return;
    if (!t_.has(lookup_at + 6, uint64_t{subtables} * 2)) return;
    for (uint16_t i = 0; i < subtables; ++i) {
      uint16_t offset = 0;
      t_.u16(lookup_at + 6 + uint64_t{i} * 2, &offset);
      if (subtable(type, lookup_at + offset, r, p, depth)) return;
    }
  }

 private:
  // Keeps glyph indices the face does not have out of the run, whatever the table says.
  bool applicable(int glyph) const { return glyph >= 0 && glyph < gsub_.glyph_count; }

  // 1 when the subtable matched (and did its work).
  bool subtable(uint16_t type, uint64_t at, run &r, int p, int depth) {
    // Type 7 only wraps another type behind a 32-bit offset, counted from the wrapper itself, so
    // the real subtable is found by adding it to `at`.
    if (type == 7) {
      uint16_t format = 0, real_type = 0;
      uint32_t offset = 0;
      if (!t_.u16(at, &format) || format != 1 || !t_.u16(at + 2, &real_type) || !t_.u32(at + 4, &offset)) return false;
      if (real_type == 7) return false;  // an extension of an extension is not followed
      type = real_type;
      at += offset;
    }
    switch (type) {
      case 1:
        return single(at, r, p);
      case 4:
        return ligature(at, r, p);
      case 6:
        return chained(at, r, p, depth);
      default:
        return false;
    }
  }

  bool single(uint64_t at, run &r, int p) {
    uint16_t format = 0, coverage = 0, value = 0;
    // The third field depends on the format: a delta to add in format 1, the number of substitutes
    // in format 2.
    if (!t_.u16(at, &format) || !t_.u16(at + 2, &coverage) || !t_.u16(at + 4, &value)) return false;
    const int index = coverage_index(t_, at + coverage, r.glyphs[p]);
    if (index < 0) return false;
    int result = 0;
    if (format == 1) {
      // Negative deltas work through that wrap: glyph 10 with 65535 gives 65545, which is cut to
      // 9.
      result = static_cast<uint16_t>(r.glyphs[p] + value);  // the delta wraps at 16 bits
    } else if (format == 2) {
      uint16_t substitute = 0;
      if (index >= value || !t_.u16(at + 6 + uint64_t(index) * 2, &substitute)) return false;
      result = substitute;
    } else {
      return false;
    }
    // An out-of-range result leaves the glyph as it was but still counts as a match, so no later
    // subtable is tried.
    if (applicable(result)) r.glyphs[p] = result;
    return true;
  }

  // The first glyph selects a ligature set through the coverage index, and the first entry whose
  // remaining components fit wins. The order in the font therefore decides between a short and a
  // long ligature with the same start.
  bool ligature(uint64_t at, run &r, int p) {
    uint16_t format = 0, coverage = 0, sets = 0, set_offset = 0, count = 0;
    if (!t_.u16(at, &format) || format != 1 || !t_.u16(at + 2, &coverage) || !t_.u16(at + 4, &sets)) return false;
    const int index = coverage_index(t_, at + coverage, r.glyphs[p]);
    if (index < 0 || index >= sets || !t_.u16(at + 6 + uint64_t(index) * 2, &set_offset)) return false;
    const uint64_t set = at + set_offset;
    if (!t_.u16(set, &count) || !t_.has(set + 2, uint64_t{count} * 2)) return false;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t offset = 0, glyph = 0, components = 0;
      t_.u16(set + 2 + uint64_t{i} * 2, &offset);
      const uint64_t lig = set + offset;
      // `components` includes the first glyph, which the coverage already matched and the list
      // omits. Zero has to be skipped before the subtraction below, which would wrap.
      if (!t_.u16(lig, &glyph) || !t_.u16(lig + 2, &components) || components == 0) continue;
      if (!t_.has(lig + 4, (uint64_t{components} - 1) * 2) || p + components > r.count) continue;
      if (!components_match(lig + 4, components, r, p)) continue;
      if (!applicable(glyph)) return true;
      r.glyphs[p] = glyph;
      std::copy(r.glyphs + p + components, r.glyphs + r.count, r.glyphs + p + 1);
      // For a three-part ligature at position 0 of a four-glyph run, the new glyph stands at 0,
      // the fourth glyph moves to 1 and the count falls from 4 to 2.
      r.count -= components - 1;
      return true;
    }
    return false;
  }

  // Starts at 1 because list entry 0 describes the second glyph. The caller has checked that both
  // the list and the run are long enough.
  bool components_match(uint64_t at, uint16_t components, const run &r, int p) const {
    for (uint16_t c = 1; c < components; ++c) {
      uint16_t g = 0;
      t_.u16(at + uint64_t(c - 1) * 2, &g);
      if (r.glyphs[p + c] != g) return false;
    }
    return true;
  }

  // A list of `count` coverage offsets at `list` matched against glyphs first, first + step, ...
  bool coverages_match(uint64_t sub, uint64_t list, uint16_t count, const run &r, int first, int step) const {
    // The glyph positions are not checked here; chained makes sure beforehand that all of them lie
    // within the run.
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t offset = 0;
      t_.u16(list + uint64_t{i} * 2, &offset);
      if (coverage_index(t_, sub + offset, r.glyphs[first + step * i]) < 0) return false;
    }
    return true;
  }

  // Matches a context around p, then runs nested lookups inside its input part. The lists lie back
  // to back, so each count must be read to find the next: with 1 backtrack, 2 input and 1
  // lookahead glyph, the counts stand at offsets 2, 6 and 12 and the record count at 16.
  bool chained(uint64_t at, run &r, int p, int depth) {
    uint16_t format = 0, backtrack = 0, input = 0, lookahead = 0, records = 0;
    if (!t_.u16(at, &format) || format != 3 || !t_.u16(at + 2, &backtrack)) return false;
    const uint64_t backtrack_list = at + 4;
    const uint64_t input_at = backtrack_list + uint64_t{backtrack} * 2;
    if (!t_.u16(input_at, &input) || input == 0) return false;
    const uint64_t input_list = input_at + 2;
    const uint64_t lookahead_at = input_list + uint64_t{input} * 2;
    if (!t_.u16(lookahead_at, &lookahead)) return false;
    const uint64_t lookahead_list = lookahead_at + 2;
    const uint64_t records_at = lookahead_list + uint64_t{lookahead} * 2;
    if (!t_.u16(records_at, &records) || !t_.has(records_at + 2, uint64_t{records} * 4)) return false;
    if (p < backtrack || p + input > r.count || p + input + lookahead > r.count) return false;
    // Backtrack coverages are stored outward from p, so entry 0 belongs to p - 1 and the step is
    // -1.
    if (!coverages_match(at, backtrack_list, backtrack, r, p - 1, -1) ||
        !coverages_match(at, input_list, input, r, p, 1) ||
        !coverages_match(at, lookahead_list, lookahead, r, p + input, 1))
      return false;
    // At the depth limit the context still counts as matched, so the calling lookup stops here
    // without changing glyphs.
    if (depth >= kMaxDepth) return true;
    for (uint16_t i = 0; i < records; ++i) {
      uint16_t sequence = 0, nested = 0;
      t_.u16(records_at + 2 + uint64_t{i} * 4, &sequence);
      t_.u16(records_at + 4 + uint64_t{i} * 4, &nested);
      // An earlier record may have formed a ligature and shortened the run, so the position is
      // tested against the current count each time.
      if (sequence >= input || p + sequence >= r.count) continue;
      if (nested_applied_ >= kMaxNested) return true;
      ++nested_applied_;
      lookup(nested, r, p + sequence, depth + 1);
    }
    return true;
  }

  const kestrin_ui_gsub &gsub_;
  bytes_view t_;
  int nested_applied_ = 0;
};

// The offset of the chosen script's table ("latn" wherever it stands, else "DFLT"), or 0.
uint64_t choose_script(const bytes_view &t) {
  // Zero can stand for "none" because offset 0 is the table's own header, never a script.
  uint16_t list = 0, count = 0;
  if (!t.u16(4, &list) || !t.u16(list, &count) || !t.has(uint64_t{list} + 2, uint64_t{count} * 6)) return 0;
  uint64_t dflt = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t record = uint64_t{list} + 2 + uint64_t{i} * 6;
    uint16_t offset = 0;
    t.u16(record + 4, &offset);
    if (t.tag_is(record, "latn")) return uint64_t{list} + offset;
    if (dflt == 0 && t.tag_is(record, "DFLT")) dflt = uint64_t{list} + offset;
  }
  return dflt;
}

void record_feature_lookups(kestrin_ui_gsub *gsub, const bytes_view &t, uint64_t lang_sys, const char *feature) {
  uint16_t features = 0, list = 0, feature_count = 0;
  if (!t.u16(lang_sys + 4, &features) || !t.has(lang_sys + 6, uint64_t{features} * 2)) return;
  if (!t.u16(6, &list) || !t.u16(list, &feature_count)) return;
  // The language system holds indices into the feature list, not tags, so each must be resolved to
  // its six-byte record before the tag can be compared.
  for (uint16_t i = 0; i < features && gsub->lookup_count < kMaxLookups; ++i) {
    uint16_t index = 0, offset = 0, lookups = 0;
    t.u16(lang_sys + 6 + uint64_t{i} * 2, &index);
    const uint64_t record = uint64_t{list} + 2 + uint64_t{index} * 6;
    if (index >= feature_count || !t.tag_is(record, feature) || !t.u16(record + 4, &offset)) continue;
    const uint64_t at = uint64_t{list} + offset;
    if (!t.u16(at + 2, &lookups) || !t.has(at + 4, uint64_t{lookups} * 2)) continue;
    for (uint16_t k = 0; k < lookups && gsub->lookup_count < kMaxLookups; ++k)
      t.u16(at + 4 + uint64_t{k} * 2, &gsub->lookups[gsub->lookup_count++]);
  }
}

}  // namespace

int kestrin_ui_font_table(const uint8_t *font, size_t length, const char *tag, uint32_t *offset,
                          uint32_t *table_length) {
  const bytes_view f{font, length};
  uint16_t tables = 0;
  if (font == nullptr || length < 12 || !f.u16(4, &tables)) return 0;
  // A record is looked at only when its 16 bytes lie within the file; the first needs 28 bytes in
  // all. The offset and length handed back are not checked against the file, which is left to the
  // caller.
  for (uint64_t i = 0; i < tables && 12 + 16 * (i + 1) <= length; ++i) {
    const uint64_t record = 12 + 16 * i;
    if (!f.tag_is(record, tag)) continue;
    f.u32(record + 8, offset);
    f.u32(record + 12, table_length);
    return 1;
  }
  return 0;
}

void kestrin_ui_gsub_init(kestrin_ui_gsub *gsub, const uint8_t *font, size_t length, const char *feature) {
  *gsub = {};
  uint32_t offset = 0, table_length = 0;
  if (!kestrin_ui_font_table(font, length, "GSUB", &offset, &table_length)) return;
  // Ten bytes reach past the lookup list offset at 8, the last header field used here.
  if (uint64_t{offset} + table_length > length || table_length < 10) return;
  const bytes_view t{font + offset, table_length};
  const uint64_t script = choose_script(t);
  uint16_t lang_sys = 0;
  // The script table starts with the offset of its default language system. Without one the struct
  // stays cleared, and applying it changes nothing.
  if (script == 0 || !t.u16(script, &lang_sys) || lang_sys == 0) return;
  gsub->table = font + offset;
  gsub->table_length = table_length;
  record_feature_lookups(gsub, t, script + lang_sys, feature);
  // Lookups take effect in the order of the font's lookup list, not in the order in which features
  // name them.
  std::sort(gsub->lookups, gsub->lookups + gsub->lookup_count);
  if (gsub->lookup_count == 0) *gsub = {};
}

int kestrin_ui_gsub_apply(const kestrin_ui_gsub *gsub, int *glyphs, int count) {
  // A cleared struct has a null table and returns the run unchanged; a negative count is reported
  // as 0.
  if (gsub == nullptr || gsub->table == nullptr || count <= 0) return count > 0 ? count : 0;
  applier apply(*gsub);
  run r{glyphs, count};
  // Each lookup finishes its pass before the next begins, so later ones see its results. The inner
  // loop rereads r.count because the run may shrink under it.
  for (int i = 0; i < gsub->lookup_count; ++i)
    for (int p = 0; p < r.count; ++p) apply.lookup(gsub->lookups[i], r, p, 0);
  return r.count;
}
