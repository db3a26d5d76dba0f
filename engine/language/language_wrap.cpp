#include "engine/language/language_wrap.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t pieces_max = 512;  // a page of more pieces is kept
constexpr uint32_t line_pieces_max = 64;
constexpr uint32_t line_glyphs_max = 64;
constexpr uint32_t name_glyphs = 5;
constexpr uint32_t number_glyphs = 3;
constexpr uint8_t space = ' ';
constexpr uint8_t hyphen = '-';
constexpr uint8_t end_of_text = 0x00;
constexpr uint8_t line_break = 0x01;
constexpr uint8_t symbol = 0x06;
constexpr uint8_t continues = 0x07;
constexpr uint8_t content_end = 0x08;
constexpr uint8_t colour = 0x09;
constexpr uint8_t name = 0x0A;
constexpr uint8_t box = 0x0C;
constexpr uint8_t inline_text = 0x0F;
constexpr uint8_t first_attribute = 0x80;
constexpr uint8_t second_attribute = 0x81;
constexpr uint8_t colour_attribute[5] = {0x80, 0x80, 0x81, 0x81, 0x81};
constexpr int64_t unreached = INT64_MAX;
constexpr int64_t extra_line_cost = 1600;

bool is_command(uint8_t byte) { return byte >= 0x02 && byte <= 0x0F; }

// The end of the element at `at`: a command and its parameter (when the text holds it), else one byte.
size_t element_end(const uint8_t *text, size_t length, size_t at) {
  return is_command(text[at]) && at + 1 < length ? at + 2 : at + 1;
}

bool is_number(uint8_t command, uint8_t parameter) {
  return command == box && ((parameter >> 3) == 1 || (parameter >> 3) == 6);
}

bool is_page_end(uint8_t command, uint8_t parameter) {
  return command == box && ((parameter >> 3) == 3 || (parameter >> 3) == 5);
}

bool ends_content(uint8_t byte) { return byte == end_of_text || byte == continues || byte == content_end; }

// The two hypotheses of the colour attribute a text may start under.
struct colour_pair {
  uint8_t first = first_attribute;
  uint8_t second = second_attribute;
  bool agrees() const { return first == second; }
};

// A colour command's attribute, or the attribute kept for parameters 5 to 0x7F.
uint8_t colour_of(uint8_t parameter, uint8_t kept) {
  if (parameter < 5) return colour_attribute[parameter];
  return parameter >= 0x80 ? parameter : kept;
}

void follow_colours(const uint8_t *text, size_t from, size_t to, colour_pair *pair) {
  for (size_t at = from; at < to; at = element_end(text, to, at)) {
    if (text[at] != colour) continue;
    const uint8_t parameter = at + 1 < to ? text[at + 1] : 0;
    pair->first = colour_of(parameter, pair->first);
    pair->second = colour_of(parameter, pair->second);
  }
}

// The measurement of one line: one line model, or two when the colour the line starts under is not known.
struct measure_state {
  kestrin_text_pen pen[2];
  uint8_t attribute[2];
  uint32_t models;
  uint32_t glyphs;
  uint32_t limit;
  uint32_t largest_x;
  uint32_t largest_right;
  bool fits;
};

void fresh_state(measure_state *state, uint32_t limit, colour_pair pair, bool two_models) {
  std::memset(state, 0, sizeof *state);
  state->attribute[0] = pair.first;
  state->attribute[1] = pair.second;
  state->models = two_models ? 2 : 1;
  state->limit = limit;
  state->fits = true;
}

// Places one glyph on a model; the first model counts it and keeps the largest x and right edge.
void place_glyph(const kestrin_language_wrap *wrap, measure_state *state, uint32_t model, uint8_t code, int kept) {
  uint32_t x = 0, column = 0, width = 0;
  kestrin_text_place(&state->pen[model], &wrap->font, code, state->attribute[model], kept, &x, &column, &width);
  if (x >= state->limit || x + width > state->limit) state->fits = false;
  if (model != 0) return;
  ++state->glyphs;
  if (x > state->largest_x) state->largest_x = x;
  if (x + width > state->largest_right) state->largest_right = x + width;
}

// Measures text[from, to) on every model of the state, after what the state already holds.
void measure_bytes(const kestrin_language_wrap *wrap, measure_state *state, const uint8_t *text, size_t from,
                   size_t to) {
  for (uint32_t model = 0; model < state->models; ++model) {
    for (size_t at = from; at < to; at = element_end(text, to, at)) {
      const uint8_t byte = text[at];
      if (byte >= 0x10) {
        place_glyph(wrap, state, model, byte, 0);
        continue;
      }
      const bool has_parameter = at + 1 < to;
      const uint8_t parameter = has_parameter ? text[at + 1] : 0;
      if (byte == name && (!has_parameter || parameter <= 1)) {
        for (uint32_t i = 0; i < name_glyphs; ++i) place_glyph(wrap, state, model, wrap->widest_letter, 0);
      } else if (has_parameter && is_number(byte, parameter)) {
        for (uint32_t i = 0; i < number_glyphs; ++i) place_glyph(wrap, state, model, wrap->widest_digit, 0);
      } else if (byte == symbol) {
        place_glyph(wrap, state, model, parameter, 1);
      } else if (byte == colour) {
        state->attribute[model] = has_parameter ? colour_of(parameter, state->attribute[model]) : first_attribute;
      }
    }
  }
}

uint32_t measured_width(const measure_state &state) {
  uint32_t width = state.pen[0].right;
  if (state.models == 2 && state.pen[1].right > width) width = state.pen[1].right;
  return width;
}

bool is_candidate(const measure_state &state) { return state.fits && state.glyphs <= line_glyphs_max; }

// Piece kinds.
enum : uint32_t {
  piece_gap = 0,     // followed by its gap (a space, or a line break written back as one)
  piece_soft = 1,    // ends in a hyphen that only broke the word: dropped when joined inside a line
  piece_joined = 2,  // joined to the next piece without a gap; its hyphen stays
};

struct piece {
  size_t start, end;  // bytes of the text, end exclusive
  uint32_t kind;
  size_t gap_start, gap_end;  // one space, or empty
};

// Everything one call works in, made once per call.
struct workspace {
  piece pieces[pieces_max];
  uint32_t count;
  colour_pair pair_before[pieces_max + 1];
  int64_t break_cost[pieces_max];
  bool colour_ahead[pieces_max + 1];  // a colour command lies in this piece or after it in the page
  uint32_t candidates[pieces_max];    // candidate lines from each start: 1 to candidates[s] pieces
  uint16_t widths[pieces_max][line_pieces_max];
  uint32_t line_starts[pieces_max + 1];
  uint32_t lines;
  uint8_t text_soft[language_wrap_text_max / 8];  // bitmaps of soft hyphens by byte offset
  uint8_t output_soft[language_wrap_text_max / 8];
  uint32_t breaks[language_wrap_text_max];  // output offsets of the line breaks written inside broken pages
  uint32_t break_count;
};

void mark(uint8_t *bits, size_t at) { bits[at / 8] = static_cast<uint8_t>(bits[at / 8] | 1u << (at % 8)); }
bool marked(const uint8_t *bits, size_t at) { return (bits[at / 8] >> (at % 8) & 1) != 0; }

// What makes a page be copied as it stands, found by reading it.
bool page_is_kept(const uint8_t *text, size_t from, size_t to) {
  if (text[from] == space || text[from] == line_break) return true;
  for (size_t at = from; at < to; at = element_end(text, to, at)) {
    const uint8_t byte = text[at];
    if (!is_command(byte)) continue;
    if (byte <= 0x05 || byte == inline_text) return true;
    if (at + 1 >= to) continue;
    const uint8_t parameter = text[at + 1];
    if (byte == name && parameter > 1) return true;
    if (byte == colour && parameter >= 5 && parameter <= 0x7F) return true;
    if (byte == box && ((parameter >> 3) == 2 || (parameter >> 3) == 5)) return true;
  }
  return false;
}

// The first content of a line starting at `at`: the first byte that is not a command, or a symbol, a name or a
// number command; other commands before it are passed over. 0 when the page ends first.
uint8_t first_content(const uint8_t *text, size_t at, size_t to) {
  for (; at < to; at = element_end(text, to, at)) {
    const uint8_t byte = text[at];
    if (!is_command(byte)) return byte;
    if (byte == symbol || byte == name || (at + 1 < to && is_number(byte, text[at + 1]))) return byte;
  }
  return 0;
}

size_t letter_run(const uint8_t *text, size_t at, size_t to) {
  size_t end = at;
  while (end < to && language_is_letter(text[end])) ++end;
  return end - at;
}

// The hyphen rule for a piece whose last element is a hyphen after a letter, the next line's first content (a
// letter or a digit) at or after `next`.
uint32_t hyphen_kind(const kestrin_language_wrap *wrap, const uint8_t *text, const piece &p, size_t next, size_t to) {
  size_t run = p.start;  // the run of letters the hyphen follows, begun after the piece's last other element
  for (size_t at = p.start; at < p.end - 1; at = element_end(text, p.end, at))
    if (!language_is_letter(text[at])) run = element_end(text, p.end, at);
  uint8_t word[language_word_size];
  const size_t first_length = p.end - run < language_word_size ? p.end - run : language_word_size;
  std::memcpy(word, text + run, first_length);
  while (next < to && is_command(text[next])) next = element_end(text, to, next);
  size_t second_length = letter_run(text, next, to);
  if (second_length > language_word_size - first_length) second_length = language_word_size - first_length;
  std::memcpy(word + first_length, text + next, second_length);
  const uint8_t *second = word + first_length;
  const bool theirs = language_wrap_learned(wrap, word, first_length + second_length) != 0 ||
                      language_wrap_learned_tail(wrap, second, second_length) != 0;
  const bool lower = second_length != 0 && language_is_lower(second[0]);
  const uint32_t by_case = lower && !theirs ? piece_soft : piece_joined;
  if (wrap->compound != 0) return by_case;
  const size_t stem = word[first_length - 1] == hyphen ? first_length - 1 : first_length;
  if (language_wrap_written_whole(wrap, word, stem, second, second_length) != 0) return by_case;
  if (second_length == 0 || language_wrap_written_whole(wrap, word, stem, nullptr, 0) != 0 ||
      language_wrap_written_whole(wrap, second, second_length, nullptr, 0) != 0)
    return piece_joined;
  return by_case;
}

bool is_letter_or_digit(uint8_t byte) { return language_is_letter(byte) || (byte >= '0' && byte <= '9'); }

// Cuts text[from, to) into pieces at spaces and line breaks and decides their kinds. False when the page must be
// kept as it stands: more than 512 pieces, two spaces in a row, or a line after a break that begins with a space
// or a line break, or is empty.
bool cut_pieces(const kestrin_language_wrap *wrap, const uint8_t *text, size_t from, size_t to, workspace *ws) {
  constexpr size_t none = SIZE_MAX;
  ws->count = 0;
  size_t at = from;
  while (at < to) {
    if (ws->count == pieces_max) return false;
    piece p{};
    p.start = at;
    size_t last = none, before_last = none;  // the piece's last two elements
    while (at < to && text[at] != space && text[at] != line_break) {
      before_last = last;
      last = at;
      at = element_end(text, to, at);
    }
    p.end = p.gap_start = p.gap_end = at;
    p.kind = piece_gap;
    const bool spaced = at < to && text[at] == space;
    if (spaced) {
      if (at + 1 < to && text[at + 1] == space) return false;
      p.gap_end = ++at;
    }
    if (at < to && text[at] == line_break) {
      ++at;
      if (at == to || text[at] == space || text[at] == line_break) return false;
      const bool ends_hyphen = !spaced && last != none && text[last] == hyphen;
      if (ends_hyphen && before_last != none && text[before_last] == hyphen) {
        p.kind = piece_joined;
      } else if (ends_hyphen && before_last != none && language_is_letter(text[before_last]) &&
                 is_letter_or_digit(first_content(text, at, to))) {
        p.kind = hyphen_kind(wrap, text, p, at, to);
      }
    }
    ws->pieces[ws->count++] = p;
  }
  return ws->count != 0;
}

bool is_stop(uint8_t byte) { return std::strchr(".!?,;:", byte) != nullptr && byte != 0; }

// The cost of ending a line after each piece, the colour pair before each piece and whether a colour command lies
// ahead, from the pair the page starts under.
void price_pieces(const uint8_t *text, workspace *ws, colour_pair pair) {
  bool coloured = false;  // the last colour command so far has a parameter other than 0
  bool holds_colour[pieces_max];
  for (uint32_t i = 0; i < ws->count; ++i) {
    const piece &p = ws->pieces[i];
    ws->pair_before[i] = pair;
    holds_colour[i] = false;
    uint8_t last_character = 0;
    for (size_t at = p.start; at < p.end; at = element_end(text, p.end, at)) {
      if (text[at] >= 0x10) last_character = text[at];
      if (text[at] != colour) continue;
      holds_colour[i] = true;
      coloured = at + 1 < p.end && text[at + 1] != 0;
    }
    follow_colours(text, p.start, p.end, &pair);
    int64_t cost = p.kind == piece_gap ? 0 : 2500;
    if (coloured) cost += 4096;
    if (!is_stop(last_character)) cost += 900;
    ws->break_cost[i] = cost;
  }
  ws->pair_before[ws->count] = pair;
  ws->colour_ahead[ws->count] = false;
  for (uint32_t i = ws->count; i-- > 0;) ws->colour_ahead[i] = ws->colour_ahead[i + 1] || holds_colour[i];
}

// The candidate lines from each start piece: each line of 1, 2, ... pieces as it would be written, measured
// glyph by glyph, while it fits and holds at most 64 glyphs. The pieces before the last are measured once on a
// running state as written inside a line; the last piece's hyphen, kept at a line's end, on a copy. False when
// some start piece alone is not a line.
bool find_candidates(const kestrin_language_wrap *wrap, const uint8_t *text, workspace *ws) {
  static constexpr uint8_t gap_space[1] = {space};
  for (uint32_t s = 0; s < ws->count; ++s) {
    measure_state running;
    fresh_state(&running, wrap->pixels, ws->pair_before[s], !ws->pair_before[s].agrees() && ws->colour_ahead[s]);
    uint32_t k = 0;
    for (uint32_t p = s; p < ws->count && k < line_pieces_max; ++p) {
      const piece &q = ws->pieces[p];
      measure_bytes(wrap, &running, text, q.start, q.kind == piece_soft ? q.end - 1 : q.end);
      const measure_state *line = &running;
      measure_state at_end;
      if (q.kind == piece_soft) {
        at_end = running;
        measure_bytes(wrap, &at_end, text, q.end - 1, q.end);
        line = &at_end;
      }
      if (!is_candidate(*line)) break;
      ws->widths[s][k++] = static_cast<uint16_t>(measured_width(*line));
      if (q.kind == piece_gap) measure_bytes(wrap, &running, gap_space, 0, 1);
    }
    if (k == 0) return false;
    ws->candidates[s] = k;
  }
  return true;
}

// Least-cost breaking of the page's pieces into ws->line_starts. False when memory is short.
bool lay_out(const kestrin_language_wrap *wrap, workspace *ws) {
  const uint32_t n = ws->count;
  uint32_t greedy = 0;
  for (uint32_t s = 0; s < n; s += ws->candidates[s]) ++greedy;
  const uint32_t most = greedy + (greedy & 1);
  const size_t row = n + 1;
  const size_t cells = (static_cast<size_t>(most) + 1) * row;
  auto *cost = static_cast<int64_t *>(std::malloc(cells * sizeof(int64_t)));
  auto *from = static_cast<uint16_t *>(std::malloc(cells * sizeof(uint16_t)));
  if (cost == nullptr || from == nullptr) {
    std::free(cost);
    std::free(from);
    return false;
  }
  for (size_t i = 0; i < cells; ++i) cost[i] = unreached;
  cost[0] = 0;
  for (uint32_t l = 1; l <= most; ++l) {
    for (uint32_t s = 0; s < n; ++s) {
      const int64_t before = cost[(l - 1) * row + s];
      if (before == unreached) continue;
      for (uint32_t k = 1; k <= ws->candidates[s]; ++k) {
        const uint32_t e = s + k - 1;
        int64_t c = before;
        if (e != n - 1) {
          const uint32_t width = ws->widths[s][k - 1];
          const int64_t slack = width < wrap->pixels ? static_cast<int64_t>(wrap->pixels - width) : 0;
          c += ws->break_cost[e] + slack * slack;
        }
        int64_t &best = cost[l * row + e + 1];
        if (c < best) {
          best = c;
          from[l * row + e + 1] = static_cast<uint16_t>(s);
        }
      }
    }
  }
  uint32_t chosen = greedy;
  const int64_t more = cost[static_cast<size_t>(most) * row + n];
  if (most != greedy && more != unreached && more + extra_line_cost < cost[static_cast<size_t>(greedy) * row + n])
    chosen = most;
  ws->lines = chosen;
  ws->line_starts[chosen] = n;
  for (uint32_t l = chosen, p = n; l > 0; --l) {
    p = from[static_cast<size_t>(l) * row + p];
    ws->line_starts[l - 1] = p;
  }
  std::free(cost);
  std::free(from);
  return true;
}

// The output being written: false from put once it is full.
struct writer {
  uint8_t *bytes;
  size_t capacity;
  size_t length;
  bool put(const uint8_t *from, size_t count) {
    if (count > capacity - length) return false;
    std::memcpy(bytes + length, from, count);
    length += count;
    return true;
  }
  bool put_byte(uint8_t byte) { return put(&byte, 1); }
};

// Writes the chosen lines of the page; false when the output is full.
bool write_page(const uint8_t *text, workspace *ws, writer *out) {
  for (uint32_t l = 0; l < ws->lines; ++l) {
    if (l != 0) {
      if (!out->put_byte(line_break)) return false;
      ws->breaks[ws->break_count++] = static_cast<uint32_t>(out->length - 1);
    }
    const uint32_t last = ws->line_starts[l + 1] - 1;
    for (uint32_t p = ws->line_starts[l]; p <= last; ++p) {
      const piece &q = ws->pieces[p];
      if (p == last) {
        if (!out->put(text + q.start, q.end - q.start)) return false;
        if (q.kind == piece_soft) mark(ws->output_soft, out->length - 1);
      } else if (q.kind == piece_soft) {
        if (!out->put(text + q.start, q.end - 1 - q.start)) return false;
      } else if (q.kind == piece_joined) {
        if (!out->put(text + q.start, q.end - q.start)) return false;
      } else {
        static constexpr uint8_t one_space[1] = {space};
        const bool gap = q.gap_end > q.gap_start;
        if (!out->put(text + q.start, q.end - q.start) ||
            !out->put(gap ? text + q.gap_start : one_space, gap ? q.gap_end - q.gap_start : 1))
          return false;
      }
    }
  }
  for (uint32_t p = 0; p < ws->count; ++p)
    if (ws->pieces[p].kind == piece_soft) mark(ws->text_soft, ws->pieces[p].end - 1);
  return true;
}

// Reads a text's skeleton: everything but spaces, line breaks and its soft hyphens, commands with their parameter.
struct skeleton_reader {
  const uint8_t *text;
  size_t length;
  const uint8_t *soft;
  size_t at = 0;
  size_t parameter_left = 0;  // the byte at `at` is a command's parameter
  int next() {
    while (at < length) {
      const uint8_t byte = text[at++];
      if (parameter_left != 0) {
        parameter_left = 0;
        return byte;
      }
      if (is_command(byte)) {
        parameter_left = 1;
        return byte;
      }
      if (byte == space || byte == line_break || (byte == hyphen && marked(soft, at - 1))) continue;
      return byte;
    }
    return -1;
  }
};

bool same_skeleton(const uint8_t *text, size_t length, const uint8_t *text_soft, const uint8_t *output,
                   size_t out_length, const uint8_t *output_soft) {
  skeleton_reader a{text, length, text_soft}, b{output, out_length, output_soft};
  for (;;) {
    const int x = a.next(), y = b.next();
    if (x != y) return false;
    if (x < 0) return true;
  }
}

// The checks a layout must pass to be held.
bool layout_holds(const kestrin_language_wrap *wrap, const uint8_t *text, size_t length, const uint8_t *output,
                  size_t out_length, const workspace *ws) {
  for (uint32_t i = 0; i < ws->break_count; ++i) {
    const size_t after = ws->breaks[i] + 1;
    if (after < out_length && (output[after] == end_of_text || output[after] == line_break)) return false;
  }
  return same_skeleton(text, length, ws->text_soft, output, out_length, ws->output_soft) &&
         kestrin_text_same_commands(text, length, output, out_length) == 1 &&
         language_wrap_fits(wrap, output, out_length) == 1 &&
         language_text_boxes(output, out_length) <= language_text_boxes(text, length);
}

// Where a page that starts at `from` ends: after its end-of-box command (*box_end set), or where the text's own
// content ends.
size_t page_end(const uint8_t *text, size_t length, size_t from, bool *box_end) {
  *box_end = false;
  size_t at = from;
  while (at < length && !ends_content(text[at])) {
    const size_t next = element_end(text, length, at);
    if (next == at + 2 && is_page_end(text[at], text[at + 1])) {
      *box_end = true;
      return next;
    }
    at = next;
  }
  return at;
}

uint32_t line_breaks(const uint8_t *text, size_t from, size_t to) {
  uint32_t count = 0;
  for (size_t at = from; at < to; at = element_end(text, to, at)) count += text[at] == line_break ? 1 : 0;
  return count;
}

// The pages of a text after its first checks. Answers as language_wrap_text_pages.
struct page_recorder {
  uint32_t *starts;
  uint32_t *ends;
  uint32_t capacity;
  uint32_t count;
};

int break_pages(const kestrin_language_wrap *wrap, const uint8_t *text, size_t length, writer *out, workspace *ws,
                page_recorder *pages) {
  colour_pair pair;
  bool broken = false;
  size_t at = 0;
  for (;;) {
    const size_t start = at;
    bool box_end = false;
    const size_t end = page_end(text, length, start, &box_end);
    if (!box_end && end < length && (text[end] == continues || text[end] == content_end)) {
      if (!out->put(text + start, length - start)) return language_wrap_not_held;
      break;
    }
    if (end > start) {
      if (page_is_kept(text, start, end) || !cut_pieces(wrap, text, start, end, ws)) {
        if (!out->put(text + start, end - start)) return language_wrap_not_held;
        follow_colours(text, start, end, &pair);
      } else {
        price_pieces(text, ws, pair);
        if (!find_candidates(wrap, text, ws) || !lay_out(wrap, ws)) return language_wrap_not_held;
        const size_t page_start = out->length;
        if (!write_page(text, ws, out)) return language_wrap_not_held;
        if (pages->count < pages->capacity) {
          pages->starts[pages->count] = static_cast<uint32_t>(page_start);
          pages->ends[pages->count] = static_cast<uint32_t>(out->length);
        }
        ++pages->count;
        pair = ws->pair_before[ws->count];
        broken = true;
      }
    }
    if (!box_end) {
      if (!out->put(text + end, length - end)) return language_wrap_not_held;
      break;
    }
    if (end == length || (text[end] != line_break && text[end] != end_of_text)) return language_wrap_unchanged;
    if (text[end] == line_break) {
      if (!out->put_byte(line_break)) return language_wrap_not_held;
      at = end + 1;
    } else {
      at = end;
    }
  }
  if (!broken || (out->length == length && std::memcmp(out->bytes, text, length) == 0)) return language_wrap_unchanged;
  return layout_holds(wrap, text, length, out->bytes, out->length, ws) ? language_wrap_laid_out
                                                                       : language_wrap_not_held;
}

}  // namespace

kestrin_language_wrap *language_wrap_new(const kestrin_game_font *font, uint32_t pixels, uint32_t language) {
  if (font == nullptr || pixels < 1 || pixels > 256 || language > 5) return nullptr;
  auto *wrap = static_cast<kestrin_language_wrap *>(std::calloc(1, sizeof(kestrin_language_wrap)));
  if (wrap == nullptr) return nullptr;
  wrap->font = *font;
  wrap->pixels = pixels;
  wrap->compound = language == 3 || language == 4 ? 1 : 0;
  uint8_t letter = '0';
  for (uint32_t code = 33; code <= 126; ++code) {
    const bool wider = font->advance[code] > font->advance[letter] ||
                       (font->advance[code] == font->advance[letter] && font->width[code] > font->width[letter]);
    if (wider) letter = static_cast<uint8_t>(code);
  }
  uint8_t digit = '0';
  for (uint8_t code = '1'; code <= '9'; ++code)
    if (font->advance[code] > font->advance[digit]) digit = code;
  wrap->widest_letter = letter;
  wrap->widest_digit = digit;
  if (language <= 1) {
    for (const char *word : {"afterlife", "headstone", "underwater"})
      language_wrap_write_whole(wrap, reinterpret_cast<const uint8_t *>(word), std::strlen(word));
  }
  return wrap;
}

void language_wrap_free(kestrin_language_wrap *wrap) {
  if (wrap == nullptr) return;
  language_words_free(&wrap->words);
  std::free(wrap);
}

int language_wrap_text_pages(const kestrin_language_wrap *wrap, const uint8_t *text, size_t length, uint8_t *output,
                             size_t capacity, size_t *out_length, uint32_t *page_starts, uint32_t *page_ends,
                             uint32_t page_capacity, uint32_t *page_count) {
  *out_length = 0;
  *page_count = 0;
  if (wrap == nullptr || text == nullptr || output == nullptr || length == 0 || length > language_wrap_text_max ||
      ends_content(text[0]))
    return language_wrap_unchanged;
  bool box_end = false;
  const size_t first_end = page_end(text, length, 0, &box_end);
  if (!box_end && line_breaks(text, 0, first_end) <= 1) return language_wrap_unchanged;
  auto *ws = static_cast<workspace *>(std::malloc(sizeof(workspace)));
  if (ws == nullptr) return language_wrap_unchanged;
  std::memset(ws->text_soft, 0, sizeof ws->text_soft);
  std::memset(ws->output_soft, 0, sizeof ws->output_soft);
  ws->break_count = 0;
  // A layout is never longer than its text, so the output's room past 4096 bytes is never needed.
  writer out{output, capacity < language_wrap_text_max ? capacity : language_wrap_text_max, 0};
  page_recorder pages{page_starts, page_ends, page_starts != nullptr && page_ends != nullptr ? page_capacity : 0, 0};
  const int answer = break_pages(wrap, text, length, &out, ws, &pages);
  std::free(ws);
  if (answer == language_wrap_laid_out) {
    *out_length = out.length;
    *page_count = pages.count;
  }
  return answer;
}

int language_wrap_text(const kestrin_language_wrap *wrap, const uint8_t *text, size_t length, uint8_t *output,
                       size_t capacity, size_t *out_length) {
  uint32_t count = 0;
  return language_wrap_text_pages(wrap, text, length, output, capacity, out_length, nullptr, nullptr, 0, &count);
}

int language_wrap_fits(const kestrin_language_wrap *wrap, const uint8_t *text, size_t length) {
  if (wrap == nullptr || text == nullptr) return 0;
  colour_pair pair;
  size_t at = 0;
  for (;;) {
    const size_t start = at;
    bool coloured = false;
    while (at < length && text[at] != line_break && !ends_content(text[at])) {
      coloured = coloured || text[at] == colour;
      at = element_end(text, length, at);
    }
    measure_state state;
    fresh_state(&state, wrap->pixels, pair, !pair.agrees() && coloured);
    measure_bytes(wrap, &state, text, start, at);
    if (!is_candidate(state)) return 0;
    follow_colours(text, start, at, &pair);
    if (at >= length || text[at] != line_break) return 1;
    ++at;
  }
}

uint32_t language_text_boxes(const uint8_t *text, size_t length) {
  if (text == nullptr) return 0;
  uint32_t boxes = 0;
  size_t at = 0;
  for (;;) {
    bool box_end = false;
    const size_t end = page_end(text, length, at, &box_end);
    if (end > at) boxes += (line_breaks(text, at, end) + 2) / 2;
    if (!box_end) return boxes;
    at = end < length && text[end] == line_break ? end + 1 : end;
  }
}

uint32_t language_text_inline_targets(const uint8_t *text, size_t length, uint8_t *output, uint32_t capacity) {
  if (text == nullptr) return 0;
  uint32_t count = 0;
  bool line_start = true;
  for (size_t at = 0; at < length;) {
    const uint8_t byte = text[at];
    if (byte == end_of_text || byte == content_end) break;
    if (!is_command(byte)) {
      line_start = byte == line_break;
      ++at;
      continue;
    }
    if (at + 1 >= length) break;
    if (byte == continues || byte == inline_text) {
      const uint8_t parameter = text[at + 1];
      bool record = true;
      if (line_start) {
        const bool followed = at + 2 < length;
        const bool passed_over = !followed || text[at + 2] == end_of_text || text[at + 2] == line_break;
        record = !passed_over && byte == inline_text;
      }
      if (record && parameter <= 0xFB && count < capacity && output != nullptr) output[count++] = parameter;
      if (byte == continues) break;
    }
    line_start = false;
    at += 2;
  }
  return count;
}
