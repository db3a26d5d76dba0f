// Small OpenType blobs built in the tests: a font's table directory over given tables, and the GSUB structures
// the glyph substitution reads (each built with its offsets relative to its own start, as OpenType has them).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::test {

using blob = std::vector<uint8_t>;

// High byte first, as OpenType stores numbers. Only the low 16 bits are kept, so a delta of -1
// becomes FF FF and a count or offset above 65535 wraps silently.
inline void put16(blob &b, int v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void put32(blob &b, uint32_t v) {
  put16(b, static_cast<int>(v >> 16));
  put16(b, static_cast<int>(v & 0xFFFF));
}
// Copies exactly four characters. A shorter tag would be read past its end, so pad it with spaces;
// anything after the fourth character is dropped.
inline void put_tag(blob &b, const std::string &tag) { b.insert(b.end(), tag.begin(), tag.begin() + 4); }

// The head with its 16-bit offset fields at the given places pointing at the children appended after it.
inline blob with_children(blob head, const std::vector<std::pair<size_t, blob>> &children) {
  for (const auto &[field, child] : children) {
    // The head's size before the append is where this child will start. The head grows with each
    // pass, so the next child lands behind this one. A child that already holds its own children
    // can be copied whole, because its offsets count from its own start. Both bytes at the field
    // must already exist in the head.
    head[field] = static_cast<uint8_t>(head.size() >> 8);
    head[field + 1] = static_cast<uint8_t>(head.size());
    head.insert(head.end(), child.begin(), child.end());
  }
  return head;
}

// A font: the table directory (12 bytes, 16 a record) followed by the tables in order.
inline blob font_blob(const std::vector<std::pair<std::string, blob>> &tables) {
  blob b;
  put32(b, 0x00010000);
  put16(b, static_cast<int>(tables.size()));
  put16(b, 0), put16(b, 0), put16(b, 0);
  // The first table starts right behind the directory. With two tables that is 12 + 32 = 44, and
  // if the first has 54 bytes the second starts at 98. Tables are packed without padding, and
  // records keep the caller's order.
  uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
  for (const auto &[tag, table] : tables) {
    put_tag(b, tag);
    put32(b, 0);
    put32(b, offset);
    put32(b, static_cast<uint32_t>(table.size()));
    offset += static_cast<uint32_t>(table.size());
  }
  for (const auto &entry : tables) b.insert(b.end(), entry.second.begin(), entry.second.end());
  return b;
}

// A glyph's position in the list is its coverage index, which the substitution subtables use to
// pick their entry. The list is written unsorted, while OpenType expects ascending glyph numbers.
inline blob coverage1(const std::vector<int> &glyphs) {
  blob b;
  put16(b, 1), put16(b, static_cast<int>(glyphs.size()));
  for (int g : glyphs) put16(b, g);
  return b;
}

// The end is inclusive, and first_index is the coverage index of start. After {10, 12, 0} the next
// range continues at 3, so in {20, 21, 3} glyph 21 has index 4.
struct glyph_range {
  int start, end, first_index;
};
inline blob coverage2(const std::vector<glyph_range> &ranges) {
  blob b;
  put16(b, 2), put16(b, static_cast<int>(ranges.size()));
  for (const glyph_range &r : ranges) put16(b, r.start), put16(b, r.end), put16(b, r.first_index);
  return b;
}

inline blob single1(const blob &coverage, int delta) {
  blob b;
  // The zero at byte 2 holds the place of the coverage offset, which with_children fills in with
  // 6, the size of this head.
  put16(b, 1), put16(b, 0), put16(b, delta);
  return with_children(b, {{2, coverage}});
}

// The substitute at position i replaces the glyph whose coverage index is i, so the list needs one
// entry per covered glyph, in the same order.
inline blob single2(const blob &coverage, const std::vector<int> &substitutes) {
  blob b;
  put16(b, 2), put16(b, 0), put16(b, static_cast<int>(substitutes.size()));
  for (int g : substitutes) put16(b, g);
  return with_children(b, {{2, coverage}});
}

struct ligature_entry {
  int glyph;
  std::vector<int> components;  // all of them, the first included
};
// One ligature set per glyph of the coverage, in coverage order.
inline blob ligature(const blob &coverage, const std::vector<std::vector<ligature_entry>> &sets) {
  blob head;
  put16(head, 1), put16(head, 0), put16(head, static_cast<int>(sets.size()));
  std::vector<std::pair<size_t, blob>> children = {{2, coverage}};
  for (size_t s = 0; s < sets.size(); ++s) {
    put16(head, 0);
    blob set;
    put16(set, static_cast<int>(sets[s].size()));
    std::vector<std::pair<size_t, blob>> ligatures;
    for (size_t i = 0; i < sets[s].size(); ++i) {
      put16(set, 0);
      blob lig;
      put16(lig, sets[s][i].glyph), put16(lig, static_cast<int>(sets[s][i].components.size()));
      // The count above includes the first component, but its glyph is not written, since the
      // coverage already identifies it. Components {5, 7, 9} give the count 3 followed by 7 and 9.
      for (size_t c = 1; c < sets[s][i].components.size(); ++c) put16(lig, sets[s][i].components[c]);
      ligatures.push_back({2 + 2 * i, lig});
    }
    // Ligature offsets count from their set and set offsets from the subtable, so each set is
    // completed before it becomes a child.
    children.push_back({6 + 2 * s, with_children(set, ligatures)});
  }
  return with_children(head, children);
}

// The sequence is a position in the input glyphs, and the lookup is an index into the lookup list.
struct sequence_record {
  int sequence, lookup;
};
inline blob chained3(const std::vector<blob> &backtrack, const std::vector<blob> &input,
                     const std::vector<blob> &lookahead, const std::vector<sequence_record> &records) {
  blob head;
  std::vector<std::pair<size_t, blob>> children;
  put16(head, 3);
  for (const std::vector<blob> *list : {&backtrack, &input, &lookahead}) {
    put16(head, static_cast<int>(list->size()));
    for (const blob &coverage : *list) {
      // The field's position is taken before its placeholder is added. The coverages wait in
      // children because the records must come before them in the head.
      children.push_back({head.size(), coverage});
      put16(head, 0);
    }
  }
  put16(head, static_cast<int>(records.size()));
  for (const sequence_record &r : records) put16(head, r.sequence), put16(head, r.lookup);
  return with_children(head, children);
}

inline blob extension(int type, const blob &subtable) {
  blob b;
  // The 8 is the size of this header (2 + 2 + 4), so the wrapped subtable follows directly. The
  // type here is the wrapped one; the lookup_entry holding the result carries the extension type
  // itself.
  put16(b, 1), put16(b, type), put32(b, 8);
  b.insert(b.end(), subtable.begin(), subtable.end());
  return b;
}

struct lookup_entry {
  int type;
  std::vector<blob> subtables;
};
// The lookups are indices into the list given to gsub_table, just as a script's features index its
// feature list. Neither is range-checked.
struct feature_entry {
  std::string tag;
  std::vector<int> lookups;
};
struct script_entry {
  std::string tag;
  std::vector<int> features;  // of its default LangSys
};

inline blob gsub_table(const std::vector<script_entry> &scripts, const std::vector<feature_entry> &features,
                       const std::vector<lookup_entry> &lookups) {
  blob script_list;
  put16(script_list, static_cast<int>(scripts.size()));
  std::vector<std::pair<size_t, blob>> script_children;
  for (size_t i = 0; i < scripts.size(); ++i) {
    put_tag(script_list, scripts[i].tag);
    put16(script_list, 0);
    blob script, lang_sys;
    put16(script, 0), put16(script, 0);
    // 0xFFFF means that no feature is required; a zero there would name feature 0.
    put16(lang_sys, 0), put16(lang_sys, 0xFFFF), put16(lang_sys, static_cast<int>(scripts[i].features.size()));
    for (int f : scripts[i].features) put16(lang_sys, f);
    // A record is a four-byte tag and a two-byte offset, after a two-byte count. For i = 1 the
    // offset field is at 2 + 6 + 4 = 12. The inner call points the script's first field at its
    // default LangSys.
    script_children.push_back({2 + 6 * i + 4, with_children(script, {{0, lang_sys}})});
  }
  blob feature_list;
  put16(feature_list, static_cast<int>(features.size()));
  std::vector<std::pair<size_t, blob>> feature_children;
  for (size_t i = 0; i < features.size(); ++i) {
    put_tag(feature_list, features[i].tag);
    put16(feature_list, 0);
    blob feature;
    put16(feature, 0), put16(feature, static_cast<int>(features[i].lookups.size()));
    for (int l : features[i].lookups) put16(feature, l);
    feature_children.push_back({2 + 6 * i + 4, feature});
  }
  blob lookup_list;
  put16(lookup_list, static_cast<int>(lookups.size()));
  std::vector<std::pair<size_t, blob>> lookup_children;
  for (size_t i = 0; i < lookups.size(); ++i) {
    put16(lookup_list, 0);
    blob lookup;
    put16(lookup, lookups[i].type), put16(lookup, 0), put16(lookup, static_cast<int>(lookups[i].subtables.size()));
    std::vector<std::pair<size_t, blob>> subtables;
    for (size_t s = 0; s < lookups[i].subtables.size(); ++s) {
      // Subtable offsets begin after the type, flag and count, 6 bytes in, and count from the
      // lookup's own start.
      subtables.push_back({6 + 2 * s, lookups[i].subtables[s]});
      put16(lookup, 0);
    }
    lookup_children.push_back({2 + 2 * i, with_children(lookup, subtables)});
  }
  blob header;
  put32(header, 0x00010000), put16(header, 0), put16(header, 0), put16(header, 0);
  // The three lists follow the 10-byte header, so the script list starts at 10 and the others
  // behind it.
  return with_children(header, {{4, with_children(script_list, script_children)},
                                {6, with_children(feature_list, feature_children)},
                                {8, with_children(lookup_list, lookup_children)}});
}

inline blob font_with(const std::string &tag, const blob &table) { return font_blob({std::make_pair(tag, table)}); }

// A font whose only table is the GSUB.
inline blob gsub_font(const std::vector<script_entry> &scripts, const std::vector<feature_entry> &features,
                      const std::vector<lookup_entry> &lookups) {
  return font_with("GSUB", gsub_table(scripts, features, lookups));
}

}  // namespace kestrin::test
