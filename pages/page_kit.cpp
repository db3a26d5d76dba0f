/*
 * Shortens and wraps UTF-8 texts to a width and a byte size, places lines, chips, buttons, rows
 * and page heads for the 16:9 and 4:3 designs, and draws them. Placing and drawing are separate
 * steps: a placed line keeps coordinates but not its text, so the drawer must be given the text
 * and style that were measured, while wrapped text carries its own lines. A baseline is an
 * absolute position, so a line's y and baseline have to move together. A zeroed line or chip
 * detail stands for an absent one, and the drawers skip it. Between calls only the cache behind
 * kestrin_ui_fit and its test counter keep state.
 */
#include "pages/page_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/message.h"

namespace {

// In UTF-8 every byte after a character's first has the form 10xxxxxx, so a cut just before such a
// byte would split a character.
bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The longest prefix of text (length bytes) of at most limit bytes that ends at a character start.
size_t whole_prefix(const char *text, size_t length, size_t limit) {
  // Past this return limit is below length, so text[limit] below is a byte of the text.
  if (length <= limit) return length;
  // The byte at end is the first one dropped; when it continues a character, the cut moves back to
  // that character's start. A two-byte character with limit 1 gives 0, not half a character.
  size_t end = limit;
  while (end > 0 && continuation(text[end])) --end;
  return end;
}

// Copies the longest whole-character prefix of at most limit bytes and its zero; returns its length.
size_t copy_prefix(char *destination, const char *text, size_t length, size_t limit) {
  // The destination needs limit + 1 bytes, because the zero comes after the kept bytes.
  const size_t kept = whole_prefix(text, length, limit);
  std::memcpy(destination, text, kept);
  destination[kept] = '\0';
  return kept;
}

// ---- Page styles ----

constexpr const kestrin_ui_style *styles_16_9[kestrin_ui_page_style_count] = {
    &kestrin_ui_page_section,  &kestrin_ui_page_over,   &kestrin_ui_page_title,  &kestrin_ui_page_state,
    &kestrin_ui_row_note,      &kestrin_ui_row_label,   &kestrin_ui_row_title,   &kestrin_ui_row_path,
    &kestrin_ui_row_status,    &kestrin_ui_row_text,    &kestrin_ui_row_note,    &kestrin_ui_row_button,
    &kestrin_ui_play,          &kestrin_ui_option_name, &kestrin_ui_option_size, &kestrin_ui_choice,
    &kestrin_ui_diagram_label, &kestrin_ui_row_text,    &kestrin_ui_row_note,    &kestrin_ui_mod_games,
    &kestrin_ui_row_status,    &kestrin_ui_row_note,    &kestrin_ui_option_size, &kestrin_ui_choice};

// Indexed by the same slots as styles_16_9, so a style added or moved in one table needs the same
// place in the other. An entry left out at the end would still compile and be a null pointer.
constexpr const kestrin_ui_style *styles_4_3[kestrin_ui_page_style_count] = {
    &kestrin_ui_page_section_4_3,  &kestrin_ui_page_title_4_3, &kestrin_ui_page_title_4_3,   &kestrin_ui_page_state_4_3,
    &kestrin_ui_page_note_4_3,     &kestrin_ui_row_label_4_3,  &kestrin_ui_row_title_4_3,    &kestrin_ui_row_path_4_3,
    &kestrin_ui_row_text_4_3,      &kestrin_ui_row_text_4_3,   &kestrin_ui_row_note_4_3,     &kestrin_ui_row_button_4_3,
    &kestrin_ui_play_4_3,          &kestrin_ui_row_button_4_3, &kestrin_ui_option_size_4_3,  &kestrin_ui_row_button_4_3,
    &kestrin_ui_diagram_label_4_3, &kestrin_ui_help_4_3,       &kestrin_ui_row_note_4_3,     &kestrin_ui_mod_games_4_3,
    &kestrin_ui_row_text_4_3,      &kestrin_ui_page_note_4_3,  &kestrin_ui_quality_sets_4_3, &kestrin_ui_language_4_3};

// ---- Fitting ----

constexpr size_t fit_text_bytes = 1024;
constexpr int fit_cache_entries = 8;

// One remembered result of kestrin_ui_fit. Style, width, size and text together are the key, since
// a change in any of them can change the result.
struct fit_entry {
  const kestrin_ui_style *style;  // null in an unused entry, which matches no real style
  float width;
  size_t size;
  char text[fit_text_bytes];
  char result[fit_text_bytes];
};

// Process-wide, main thread only; overwritten in strict round-robin order and never cleared.
fit_entry fit_cache[fit_cache_entries];
int fit_cache_next = 0;

#if KESTRIN_TEST_SEAMS
uint64_t fit_measures = 0;
#endif

// Measurements for kestrin_ui_fit pass through here, so a test build can tell a cache hit, which
// measures nothing, from a miss.
float fit_measure(const kestrin_ui_style *style, const char *text) {
#if KESTRIN_TEST_SEAMS
  ++fit_measures;
#endif
  return kestrin_ui_text_width(style, text);
}

const fit_entry *fit_lookup(const kestrin_ui_style *style, const char *text, float width, size_t size) {
  // The text is compared last, after the cheap fields have ruled out most entries. The width must
  // be exactly equal, so a width that changes a little each frame misses each time.
  for (const fit_entry &entry : fit_cache)
    if (entry.style == style && entry.width == width && entry.size == size && std::strcmp(entry.text, text) == 0)
      return &entry;
  return nullptr;
}

// The caller must have checked that the text is under fit_text_bytes and the size at most that,
// because the copies below check no lengths.
void fit_store(const kestrin_ui_style *style, const char *text, float width, size_t size, const char *result) {
  fit_entry &entry = fit_cache[fit_cache_next];
  entry.style = style;
  entry.width = width;
  entry.size = size;
  std::strcpy(entry.text, text);
  std::strcpy(entry.result, result);
  // Moves on to the oldest entry, which the next miss overwrites.
  fit_cache_next = (fit_cache_next + 1) % fit_cache_entries;
}

// The fewest bytes cut from the middle of text (n bytes) that make it at most width wide, from the least cut
// that lets the result fit size bytes; n (the ellipsis alone) when nothing fits.
size_t fit_cut(const kestrin_ui_style *style, const char *text, size_t n, float width, size_t size, char *work) {
  size_t lo;
  // The result holds n - cut bytes, the three-byte mark and the zero, so the cut must be at least
  // n - size + 4. With n 100 and size 64 that is 40: 60 + 3 + 1 = 64. For a size under 4 the
  // minimum holds it at n.
  if (size < n + 4)
    lo = std::min(n, n - size + 4);
  else if (n < 2)
    lo = n;
  else
    lo = 1;
  // A cut of n is the answer by default and is not itself measured, so the mark alone can come
  // back even when it is wider than width.
  size_t hi = n;
  // Halves the range on the assumption that cutting more never makes the text wider. A cut that
  // fits stays in the range as hi, so the loop ends on the smallest fitting one.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    kestrin_message_cut_middle(text, n, mid, work);
    if (fit_measure(style, work) <= width)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// ---- Fitting one line, paths first ----

constexpr char line_ellipsis[] = "\xE2\x80\xA6";  // U+2026
// The mark's bytes without its zero; copies that also end the string take one more.
constexpr size_t line_ellipsis_length = 3;
constexpr size_t line_bytes = kestrin_ui_line_text_bytes;

// A word of the text that is a path: where its folder begins and ends (its last "/"), and where the word ends.
struct path_word {
  // Offsets into the text, not pointers. The name part runs from slash to end and so includes the
  // "/" itself.
  size_t start, slash, end;
};
constexpr size_t path_words_max = 16;

// The paths among the text's words (at most 16, the first ones).
size_t find_paths(const char *text, size_t length, path_word *paths) {
  size_t count = 0;
  for (size_t at = 0; at < length && count < path_words_max;) {
    while (at < length && text[at] == ' ') ++at;
    size_t end = at;
    while (end < length && text[end] != ' ') ++end;
    const char *slash = static_cast<const char *>(memrchr(text + at, '/', end - at));
    // The slash must come after the word's first byte, so "/file" has no folder to shorten and is
    // not taken as a path. For "/home/user/mods" the folder is "/home/user" and the name "/mods".
    if (slash != nullptr && slash > text + at) paths[count++] = {at, static_cast<size_t>(slash - text), end};
    at = end;
  }
  return count;
}

// The text with every path's folder kept to its first `keep` bytes (moved back to a character start, at least
// one character) then "…"; a folder no longer than that stays whole. With word_bytes (0: none), only a path
// longer than that many bytes is shortened, to about that many. Answers the length written.
size_t shorten_paths(const char *text, size_t length, const path_word *paths, size_t count, size_t keep,
                     size_t word_bytes, char *out) {
  // from marks the first byte of text not yet copied. A path that is skipped leaves it alone, and
  // its bytes go out whole with the next copy.
  size_t written = 0, from = 0;
  for (size_t i = 0; i < count; ++i) {
    const path_word &p = paths[i];
    const size_t folder = p.slash - p.start, name = p.end - p.slash;
    if (word_bytes != 0) {
      if (p.end - p.start <= word_bytes) continue;
      // What remains of word_bytes after the name and the mark goes to the folder, at least one
      // byte. With word_bytes 20, "/home/user/games/mods/a.zip" (27 bytes) has a 6-byte name, so
      // keep is 11 and "/home/user/…/a.zip" takes 20 bytes.
      keep = word_bytes > name + line_ellipsis_length + 1 ? word_bytes - name - line_ellipsis_length : 1;
    }
    if (folder <= keep + line_ellipsis_length) continue;  // shortening would not make it shorter
    // The first loop backs up to a character start but stops at one byte; if that is inside the
    // first character, the second goes forward to its end. The folder part can then come out
    // slightly longer than it was, which is why callers' buffers have an extra mark's room per
    // path.
    size_t kept = keep;
    while (kept > 1 && continuation(text[p.start + kept])) --kept;
    while (kept < folder && continuation(text[p.start + kept])) ++kept;  // one whole character at least
    std::memcpy(out + written, text + from, p.start + kept - from);
    written += p.start + kept - from;
    std::memcpy(out + written, line_ellipsis, line_ellipsis_length);
    written += line_ellipsis_length;
    // Copying resumes at the "/", so the file name follows the mark unchanged.
    from = p.slash;
  }
  std::memcpy(out + written, text + from, length - from);
  written += length - from;
  out[written] = '\0';
  return written;
}

bool line_fits(const kestrin_ui_style *style, const char *text, size_t length, float width, size_t size) {
  float measured = 0.0f;
  // The byte check comes first, so a text too long for the destination is not measured. A line
  // must also stay within the glyphs one draw run takes, however narrow it is.
  return length < size && kestrin_ui_text_glyphs(style, text, nullptr, 0, &measured) <= kestrin_ui_draw_run_limit &&
         measured <= width;
}

// The most of each folder kept that fits, by binary search (one byte kept is the least), written to destination;
// false when even one byte of each does not fit. work holds a shortened text.
template <typename Fits>
bool keep_most_of_paths(const char *text, size_t length, const path_word *paths, size_t count, const Fits &fits,
                        char *work, char *destination) {
  // The shortest form is tried first: if that does not fit, no longer one is tried. It also sets
  // the rule for the search, that a keep of lo is known to fit.
  if (count == 0 || !fits(work, shorten_paths(text, length, paths, count, 1, 0, work))) return false;
  size_t lo = 1, hi = 0;
  // A keep as long as the longest folder leaves every path whole, so nothing above it needs
  // trying.
  for (size_t i = 0; i < count; ++i) hi = std::max(hi, paths[i].slash - paths[i].start);
  while (lo < hi) {
    // Rounds up, because lo moves to mid itself: with lo 3 and hi 4, rounding down would try 3 for
    // ever.
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(work, shorten_paths(text, length, paths, count, mid, 0, work)))
      lo = mid;
    else
      hi = mid - 1;
  }
  // Written again, since work holds the last form tried, which may be one that did not fit. The
  // chosen form passed the caller's size check, so it fits the destination.
  shorten_paths(text, length, paths, count, lo, 0, destination);
  return true;
}

// Whether a text wraps at the width into at most `lines` lines that each fit one drawn line, the whole under size
// bytes. The wrap cuts a line past 159 bytes: a line that long does not fit.
struct lines_fit {
  const kestrin_ui_style *style;
  float width;
  int lines;
  size_t size;
  bool operator()(const char *text, size_t length) const;
};

// The text's longest whole-character prefix that fits with "…" after it, written with the mark.
void cut_end_marked(const kestrin_ui_style *style, const char *text, size_t length, float width, size_t size,
                    char *out) {
  // A prefix of nothing is accepted untested, so the mark may be left alone. The out buffer needs
  // the whole text's length plus four bytes, for the mark and its zero.
  size_t lo = 0, hi = length;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    // mid can fall inside a character; the prefix is moved back before measuring, and again after
    // the loop, so what is written is exactly what was measured.
    const size_t kept = whole_prefix(text, length, mid);
    std::memcpy(out, text, kept);
    std::memcpy(out + kept, line_ellipsis, line_ellipsis_length + 1);
    if (line_fits(style, out, kept + line_ellipsis_length, width, size))
      lo = mid;
    else
      hi = mid - 1;
  }
  const size_t kept = whole_prefix(text, length, lo);
  std::memcpy(out, text, kept);
  std::memcpy(out + kept, line_ellipsis, line_ellipsis_length + 1);
}

// ---- Wrapping ----

constexpr size_t wrap_candidate_bytes = 320;  // buffer + blank + piece, at most 319 bytes

// U+2013 in UTF-8. The comparison stops at a zero, so it can be made at the last bytes of a text.
bool is_en_dash(const char *at) { return std::strncmp(at, "\xE2\x80\x93", 3) == 0; }

// Used to keep number ranges and negative numbers together: "10-20" is one piece, while
// "well-known" breaks after the "-".
bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// U+00A0 in UTF-8, two bytes.
constexpr std::string_view no_break_space = "\xC2\xA0";

// The end of the piece starting at `at`: a blank or the end of the text, or just after a "-" not followed by a
// digit, or just after an en dash followed by neither a blank nor the end. A word holding a no-break space is
// one piece whole.
const char *piece_end(const char *at) {
  // The word runs up to the next plain blank; a no-break space anywhere in it rules out breaks at
  // its dashes too.
  const std::string_view word(at, std::strcspn(at, " "));
  if (word.find(no_break_space) != std::string_view::npos) return at + word.size();
  while (*at != '\0' && *at != ' ') {
    if (*at == '-' && !is_digit(at[1])) return at + 1;
    if (is_en_dash(at)) {
      // Steps over all three bytes of the dash. Before a blank or the end no break is reported
      // here, since the piece ends there anyway.
      at += 3;
      if (*at != '\0' && *at != ' ') return at;
      continue;
    }
    ++at;
  }
  return at;
}

const char *skip_blanks(const char *at) {
  while (*at == ' ') ++at;
  return at;
}

// The line being filled during one wrap. line_length leaves out the zero, which line keeps after
// its last byte.
struct wrap_state {
  const kestrin_ui_style *style;
  float width;
  kestrin_ui_wrapped *out;
  char line[kestrin_ui_wrap_line_bytes];
  size_t line_length;
};

// Needs a free slot in out. wrap_piece stops starting lines once it is filling the last slot, so
// the emit at the end of the wrap still has its place.
void wrap_emit(wrap_state &state) {
  std::memcpy(state.out->lines[state.out->count], state.line, state.line_length + 1);
  ++state.out->count;
}

// Turns each no-break space of the zero-terminated text into a blank, in place; the text's new length.
size_t plain_blanks(char *text) {
  size_t kept = 0;
  for (size_t at = 0; text[at] != '\0'; ++at) {
    // Looking at two bytes is in bounds, since the second is at worst the zero. Writing in place
    // works because kept never passes at: two bytes become one.
    if (std::string_view(text + at, 2) == no_break_space) {
      text[kept++] = ' ';
      ++at;
    } else {
      text[kept++] = text[at];
    }
  }
  text[kept] = '\0';
  return kept;
}

// Adds one piece to the current line, or starts a new line with it when it does not fit; its no-break spaces are
// measured and drawn as blanks.
void wrap_piece(wrap_state &state, const char *piece, size_t piece_length, bool after_blank) {
  char candidate[wrap_candidate_bytes];
  // A piece that followed a dash joins the line directly, so "well-" and "known" give "well-known"
  // again; one that followed blanks gets a single blank.
  const bool separate = state.line_length > 0 && after_blank;
  std::memcpy(candidate, state.line, state.line_length);
  size_t length = state.line_length;
  if (separate) candidate[length++] = ' ';
  // Remembers where the piece begins, so that it can start the next line without the old line and
  // blank before it.
  const size_t piece_at = length;
  copy_prefix(candidate + piece_at, piece, piece_length, wrap_candidate_bytes - 1 - piece_at);
  length = piece_at + plain_blanks(candidate + piece_at);
  // Three cases keep the piece on this line: it is the last line there is, which takes the rest of
  // the text; the line is empty, so a piece wider than the width still goes somewhere; or the
  // joined line fits.
  const bool keep = state.out->count == kestrin_ui_wrap_line_count - 1 || state.line_length == 0 ||
                    kestrin_ui_text_width(state.style, candidate) <= state.width;
  if (keep) {
    // Bytes beyond what a line holds are dropped here without a mark, at a character start.
    state.line_length = copy_prefix(state.line, candidate, length, kestrin_ui_wrap_line_bytes - 1);
    return;
  }
  // The old line goes out without the piece, because state.line has not been touched yet; only the
  // candidate held both.
  wrap_emit(state);
  // The piece's room in the candidate (at least 160 bytes beside a line of at most 159) holds what a line keeps.
  state.line_length = copy_prefix(state.line, candidate + piece_at, length - piece_at, kestrin_ui_wrap_line_bytes - 1);
}

// Places line i at y + i x pitch with the style's line box for that pitch (0: the natural line height); the
// widths stay.
void stack_lines(const kestrin_ui_style *style, float x, float y, float pitch, kestrin_ui_wrapped *out) {
  if (out->count == 0) return;
  float height = 0.0f, baseline = 0.0f;
  kestrin_ui_line_box(style, pitch, &height, &baseline);
  // The step between lines is the given pitch, or the line box's own height when there is none.
  const float step = pitch > 0.0f ? pitch : height;
  for (uint32_t i = 0; i < out->count; ++i) {
    kestrin_ui_line &box = out->boxes[i];
    box.x = x;
    box.y = y + static_cast<float>(i) * step;
    box.height = height;
    // The line box gives the baseline as a distance from the top, and the line stores it as a
    // position.
    box.baseline = box.y + baseline;
  }
  // Counts a whole step for the last line too, so three lines at pitch 63 make 189.
  out->height = static_cast<float>(out->count) * step;
}

void measure_lines(const kestrin_ui_style *style, kestrin_ui_wrapped *out) {
  for (uint32_t i = 0; i < out->count; ++i) {
    out->boxes[i].width = kestrin_ui_text_width(style, out->lines[i]);
    // Takes the widest line; the total starts at 0 because kestrin_ui_wrap cleared out first.
    out->width = std::max(out->width, out->boxes[i].width);
  }
}

void relay_at_pitch(const kestrin_ui_style *style, float pitch, kestrin_ui_wrapped *out) {
  // Keeps the first line's place and changes only the spacing. Without lines there is no place to
  // keep, so nothing is done.
  if (out->count > 0) stack_lines(style, out->boxes[0].x, out->boxes[0].y, pitch, out);
}

bool lines_fit::operator()(const char *text, size_t length) const {
  if (length >= size) return false;
  kestrin_ui_wrapped wrapped;
  // Wraps at the narrowed width, so lines with too many narrow glyphs break earlier; each line is
  // then checked against the full width.
  kestrin_ui_wrap_pretty(style, text, kestrin_ui_wrap_width(style, text, width), 0.0f, 0.0f, &wrapped);
  if (wrapped.count > static_cast<uint32_t>(lines)) return false;
  for (uint32_t i = 0; i < wrapped.count; ++i) {
    const size_t bytes = std::strlen(wrapped.lines[i]);
    if (bytes + 1 >= kestrin_ui_wrap_line_bytes || !line_fits(style, wrapped.lines[i], bytes, width, size)) return false;
  }
  return true;
}

}  // namespace

// Fits by bytes alone and measures nothing. A null source counts as empty, whatever length says.
void kestrin_ui_copy_middle(char *destination, size_t size, const char *source, size_t length) {
  if (size == 0) return;
  if (source == nullptr) length = 0;
  if (length < size) {
    if (length > 0) std::memcpy(destination, source, length);
    destination[length] = '\0';
  } else if (size > 3) {
    // Cuts just enough for the mark and the zero: length 100 into size 64 cuts 40, and 60 + 3 + 1
    // fill it exactly. Size 4 leaves the mark alone, and smaller sizes get the empty text.
    kestrin_message_cut_middle(source, length, length - size + 4, destination);
  } else {
    destination[0] = '\0';
  }
}

// Drops what does not fit from the end and leaves no mark, unlike kestrin_ui_copy_middle.
void kestrin_ui_copy_whole(char *destination, size_t size, const char *text) {
  if (size == 0) return;
  if (text == nullptr) text = "";
  copy_prefix(destination, text, std::strlen(text), size - 1);
}

void kestrin_ui_append_middle(char *text, size_t size, const char *addition) {
  if (size == 0) return;
  size_t length = strnlen(text, size);
  if (length >= size) {  // not terminated within size: it fills it
    text[size - 1] = '\0';
    return;
  }
  if (addition == nullptr) addition = "";
  // The blank goes in only between two texts, and only when the zero still has room after it.
  if (length > 0 && length + 1 < size) text[length++] = ' ';
  const size_t room = size - length;  // the zero included
  const size_t added = std::strlen(addition);
  if (added < room) {
    std::memcpy(text + length, addition, added + 1);
  } else if (room > 3) {
    // The text already there stays whole and the addition alone is cut. With 10 bytes in a size of
    // 64, the blank leaves room 53; an addition of 80 bytes loses 31, and 49 + 3 + 1 fill the
    // room.
    kestrin_message_cut_middle(addition, added, added - room + 4, text + length);
  } else {
    text[length] = '\0';
  }
}

// Gives the text whole when it fits both limits, else with the smallest cut from its middle that
// does. Destination and text must not overlap, because the text is read again for the cache after
// the destination is written.
void kestrin_ui_fit(const kestrin_ui_style *style, const char *text, float width, char *destination, size_t size) {
  if (size == 0) return;
  if (text == nullptr) text = "";
  const size_t n = std::strlen(text);
  // Both limits keep the copies within an entry's arrays: the text with its zero, and a result
  // that is always shorter than size.
  const bool cacheable = n < fit_text_bytes && size <= fit_text_bytes;
  if (cacheable) {
    if (const fit_entry *hit = fit_lookup(style, text, width, size)) {
      std::strcpy(destination, hit->result);
      return;
    }
  }
  // A page may fit more texts a frame than the cache holds: a cacheable text works on the stack, so a miss
  // allocates nothing; only a longer text takes a working buffer.
  char stack_work[fit_text_bytes + 4];
  std::unique_ptr<char[]> heap_work;
  char *work = stack_work;
  if (!cacheable) {
    heap_work.reset(new (std::nothrow) char[n + 4]);
    if (!heap_work) {
      // Without a working buffer the text is cut to the byte size alone, so it may be wider than
      // width.
      kestrin_ui_copy_middle(destination, size, text, n);
      return;
    }
    work = heap_work.get();
  }
  // The byte check comes first, so a text that cannot fit the destination is not measured whole.
  // Otherwise fit_cut uses work for its trials and the chosen cut is then written there anew.
  if (n < size && fit_measure(style, text) <= width)
    std::memcpy(work, text, n + 1);
  else
    kestrin_message_cut_middle(text, n, fit_cut(style, text, n, width, size, work), work);
  const size_t result = std::strlen(work);
  // A size under 4 cannot hold even the mark, and then the destination is left empty.
  if (result < size)
    std::memcpy(destination, work, result + 1);
  else
    destination[0] = '\0';
  if (cacheable) fit_store(style, text, width, size, destination);
}

// Three steps, each used when the one before fails: the text as it is, its paths' folders
// shortened as little as possible, then the shortest paths with the end of the text cut and
// marked.
void kestrin_ui_fit_line(const kestrin_ui_style *style, const char *text, float width, char *destination,
                         size_t size) {
  if (size == 0) return;
  if (text == nullptr) text = "";
  // Reads at most line_bytes - 1 bytes. A longer text is not whole and always ends up marked, even
  // when the part read would fit.
  const size_t length = strnlen(text, line_bytes - 1);
  const bool whole = text[length] == '\0';
  if (whole && line_fits(style, text, length, width, size)) {
    std::memcpy(destination, text, length + 1);
    return;
  }
  char work[line_bytes + line_ellipsis_length * path_words_max + 1];
  path_word paths[path_words_max];
  // In a text read only in part the last word may itself be cut, so its paths are not looked for.
  const size_t count = whole ? find_paths(text, length, paths) : 0;
  const auto fits = [&](const char *shortened, size_t n) { return line_fits(style, shortened, n, width, size); };
  if (keep_most_of_paths(text, length, paths, count, fits, work, destination)) return;
  char shortest[sizeof work];
  const size_t shortest_length = count > 0 ? shorten_paths(text, length, paths, count, 1, 0, shortest) : length;
  const char *cut_from = count > 0 ? shortest : text;
  // The mark itself may not fit the size: the empty text then.
  if (size <= line_ellipsis_length) {
    destination[0] = '\0';
    return;
  }
  // Starts from the shortened paths, so as much as possible of the words around them stays.
  cut_end_marked(style, cut_from, shortest_length, width, size, work);
  // The result fits: a non-empty prefix was checked against size, and the mark alone takes four
  // bytes, which the check above allows for.
  std::memcpy(destination, work, std::strlen(work) + 1);
}

// The width to wrap at so that each line stays within one draw run's glyphs; a text of ordinary
// lines gets its own width back.
float kestrin_ui_wrap_width(const kestrin_ui_style *style, const char *text, float width) {
  // Each round narrows the width to what the fullest line's glyphs allow; a few rounds settle any text a toast holds.
  for (int round = 0; round < 8; ++round) {
    kestrin_ui_wrapped wrapped;
    kestrin_ui_wrap_pretty(style, text, width, 0.0f, 0.0f, &wrapped);
    float narrowest = width;
    for (uint32_t i = 0; i < wrapped.count; ++i) {
      float measured = 0.0f;
      const int glyphs = kestrin_ui_text_glyphs(style, wrapped.lines[i], nullptr, 0, &measured);
      if (glyphs > kestrin_ui_draw_run_limit)
        narrowest = std::min(narrowest, measured * static_cast<float>(kestrin_ui_draw_run_limit) /
                                            static_cast<float>(glyphs) - 1.0f);
    }
    // Nothing was narrowed, so the lines just tried are within the limit.
    if (!(narrowest < width)) return width;
    // Stays at least 1, so that further rounds do not reach a zero or negative width.
    width = std::max(narrowest, 1.0f);
  }
  return width;
}

void kestrin_ui_fit_lines(const kestrin_ui_style *style, const char *text, float width, int lines, char *destination,
                          size_t size) {
  if (size == 0) return;
  if (text == nullptr) text = "";
  // One line fewer than a wrap can hold. The last slot takes all overflow, so a text that is too
  // long shows up as one line too many instead of passing as a crowded last line.
  lines = std::clamp(lines, 1, kestrin_ui_wrap_line_count - 1);
  const size_t length = strnlen(text, line_bytes - 1);
  const bool whole = text[length] == '\0';
  const lines_fit fits{style, width, lines, size};
  char work[line_bytes + line_ellipsis_length * path_words_max + 1];
  std::memcpy(work, text, length);
  work[length] = '\0';
  if (whole && fits(work, length)) {
    std::memcpy(destination, work, length + 1);
    return;
  }
  path_word paths[path_words_max];
  const size_t count = whole ? find_paths(text, length, paths) : 0;
  if (keep_most_of_paths(text, length, paths, count, fits, work, destination)) return;
  char shortest[sizeof work];
  const size_t n = count > 0 ? shorten_paths(text, length, paths, count, 1, 0, shortest) : length;
  // Without paths the text itself is put into shortest, so the search below has one source either
  // way.
  if (count == 0) std::memcpy(shortest, work, length + 1);
  // The fewest bytes cut from the middle that fit (at least one, so that a text taken as its first 1023 bytes is
  // marked); cutting all leaves "…" alone.
  size_t least = 1, most = n;
  while (least < most) {
    const size_t mid = least + (most - least) / 2;
    // Cuts from shortest into work, so each trial starts from the uncut text.
    kestrin_message_cut_middle(shortest, n, mid, work);
    if (fits(work, std::strlen(work)))
      most = mid;
    else
      least = mid + 1;
  }
  kestrin_message_cut_middle(shortest, n, least, work);
  // Fails for a size under 4, which cannot hold the mark.
  if (std::strlen(work) < size)
    std::memcpy(destination, work, std::strlen(work) + 1);
  else
    destination[0] = '\0';
}

// Shortens long paths by bytes, without measuring; other words stay as they are unless the whole
// is too long for size.
void kestrin_ui_shorten_paths(const char *text, size_t word_bytes, char *destination, size_t size) {
  if (size == 0) return;
  if (text == nullptr) text = "";
  const size_t length = strnlen(text, line_bytes - 1);
  char work[line_bytes + line_ellipsis_length * path_words_max + 1];
  path_word paths[path_words_max];
  const size_t count = find_paths(text, length, paths);
  // The keep of 0 is a placeholder: with a nonzero word_bytes it is worked out for each path that
  // gets shortened.
  const size_t written = shorten_paths(text, length, paths, count, 0, word_bytes, work);
  if (written < size && text[length] == '\0') {
    std::memcpy(destination, work, written + 1);
  } else if (size > line_ellipsis_length) {  // never cut without a mark
    // Leaves room for the mark and the zero: size 64 keeps at most 60 bytes.
    const size_t kept = whole_prefix(work, written, size - 1 - line_ellipsis_length);
    std::memcpy(destination, work, kept);
    std::memcpy(destination + kept, line_ellipsis, line_ellipsis_length + 1);
  } else {
    destination[0] = '\0';
  }
}

void kestrin_ui_wrap(const kestrin_ui_style *style, const char *text, float width, float x, float y,
                     kestrin_ui_wrapped *out) {
  *out = {};
  // Out has been cleared by now, so a null or empty text gives no lines and a height of 0.
  if (text == nullptr || *text == '\0') return;
  wrap_state state = {style, width, out, {}, 0};
  bool after_blank = false;
  const char *at = skip_blanks(text);
  while (*at != '\0') {
    // The position is never on a blank here, so each piece has at least one byte and the loop
    // moves on.
    const char *end = piece_end(at);
    wrap_piece(state, at, static_cast<size_t>(end - at), after_blank);
    // Remembers whether a blank or a dash ended the piece; the blanks themselves are skipped, so a
    // run of them becomes one and those at the ends of the text vanish.
    after_blank = *end == ' ';
    at = skip_blanks(end);
  }
  // A text of blanks alone has an empty line here and gives none.
  if (state.line_length > 0) wrap_emit(state);
  measure_lines(style, out);
  stack_lines(style, x, y, 0.0f, out);
}

void kestrin_ui_wrap_pretty(const kestrin_ui_style *style, const char *text, float width, float x, float y,
                            kestrin_ui_wrapped *out) {
  kestrin_ui_wrap(style, text, width, x, y, out);
  // Goes on only when the last line has no blank, that is, a lone word under at least one other
  // line.
  if (out->count < 2 || std::strchr(out->lines[out->count - 1], ' ') != nullptr) return;
  kestrin_ui_wrapped again;
  kestrin_ui_wrap(style, text, out->boxes[out->count - 2].width - 1.0f, x, y, &again);
  // The narrower width applies to the earlier lines too and may add a line; the first wrap stands
  // then.
  if (again.count == out->count) *out = again;
}

// Wraps as kestrin_ui_wrap does, then spaces the lines by pitch; a pitch of 0 keeps the natural
// height.
void pl_wrap_lines(const kestrin_ui_style *style, const char *text, float width, float x, float y, float pitch,
                   kestrin_ui_wrapped *out) {
  kestrin_ui_wrap(style, text, width, x, y, out);
  relay_at_pitch(style, pitch, out);
}

void pl_wrap_pretty_lines(const kestrin_ui_style *style, const char *text, float width, float x, float y, float pitch,
                          kestrin_ui_wrapped *out) {
  kestrin_ui_wrap_pretty(style, text, width, x, y, out);
  relay_at_pitch(style, pitch, out);
}

uint32_t pl_move_wrapped(kestrin_ui_wrapped *wrapped, float new_y) {
  if (wrapped->count == 0) return 0;
  // Shifts by the first line's distance, so the spacing and each baseline's place within its line
  // stay the same.
  const float dy = new_y - wrapped->boxes[0].y;
  for (uint32_t i = 0; i < wrapped->count; ++i) {
    wrapped->boxes[i].y += dy;
    wrapped->boxes[i].baseline += dy;
  }
  return wrapped->count;
}

// Measures the text and places its line box. A null or empty text has no width but keeps the
// style's height, so what is placed below it does not move up.
void pl_line_at(kestrin_ui_line *out, const kestrin_ui_style *style, const char *text, float x, float y, float pitch) {
  float height = 0.0f, baseline = 0.0f;
  kestrin_ui_line_box(style, pitch, &height, &baseline);
  const float width = text != nullptr && *text != '\0' ? kestrin_ui_text_width(style, text) : 0.0f;
  *out = {x, y, width, height, y + baseline};
}

void pl_move_line(kestrin_ui_line *line, float x, float y) {
  // The baseline moves first, because the step needs the old y.
  line->baseline += y - line->y;
  line->x = x;
  line->y = y;
}

void pl_box(kestrin_ui_box *out, float x, float y, float width, float height) { *out = {x, y, width, height}; }

float pl_bottom(const kestrin_ui_line &line) { return line.y + line.height; }
float pl_bottom(const kestrin_ui_box &box) { return box.y + box.height; }
float pl_bottom(const kestrin_ui_wrapped &wrapped) {
  // Without lines there is no box to start from, so the bottom is 0 and not the y the text was
  // wrapped at.
  return wrapped.count > 0 ? wrapped.boxes[0].y + wrapped.height : 0.0f;
}

// Room for n characters, taken as n times the width of a "0".
float pl_characters(const kestrin_ui_style *style, int n) {
  return static_cast<float>(n) * kestrin_ui_text_width(style, "0");
}

float pl_max_f(float a, float b) { return a > b ? a : b; }

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
float pl_round_half_up(float v) { return std::floor(v + 0.5f); }

// Sets lines of different sizes on one baseline with the tallest top at y0, and returns the lowest
// bottom. Rises of 20 and 30 with drops of 5 and 8 at y0 100 give baseline 130, tops 110 and 100,
// and bottom 138. The x positions stay.
float pl_baseline_row(kestrin_ui_line *lines, int count, float y0) {
  if (count <= 0) return y0;
  float ascent = lines[0].baseline - lines[0].y;
  float descent = lines[0].y + lines[0].height - lines[0].baseline;
  for (int i = 1; i < count; ++i) {
    ascent = std::max(ascent, lines[i].baseline - lines[i].y);
    descent = std::max(descent, lines[i].y + lines[i].height - lines[i].baseline);
  }
  const float baseline = y0 + ascent;
  for (int i = 0; i < count; ++i) {
    // The rise comes from the line's old y and baseline, so the baseline may be replaced only
    // after this.
    lines[i].y = baseline - (lines[i].baseline - lines[i].y);
    lines[i].baseline = baseline;
  }
  return baseline + descent;
}

// Places labels and their dots from the right edge leftwards and returns the width they take. With
// right 1000, a dot 10 wide, a gap of 14 and a label 100 wide, the dot is at 990, the label at 876
// and the width 124. All stay at y 0, for the caller to move.
float pl_buttons(const kestrin_ui_style *style, const char *const *labels, int count, float right, float gap_to_marker,
                 float gap_between, kestrin_ui_line *out_labels, kestrin_ui_line *out_dots) {
  if (count <= 0) return 0.0f;
  float edge = right;
  for (int i = count - 1; i >= 0; --i) {
    kestrin_ui_line &dot = out_dots[i];
    kestrin_ui_line &label = out_labels[i];
    pl_line_at(&dot, style, kestrin_ui_item_dot, 0.0f, 0.0f, 0.0f);
    pl_move_line(&dot, edge - dot.width, 0.0f);
    pl_line_at(&label, style, labels[i], 0.0f, 0.0f, 0.0f);
    pl_move_line(&label, dot.x - gap_to_marker - label.width, 0.0f);
    edge = label.x - gap_between;
  }
  return right - out_labels[0].x;
}

// Each box runs from the label's left to the dot's right, so the labels and dots must be in their
// final places before this.
void pl_button_boxes(int count, const kestrin_ui_line *labels, const kestrin_ui_line *dots, kestrin_ui_box *out_boxes) {
  for (int i = 0; i < count; ++i)
    pl_box(&out_boxes[i], labels[i].x, labels[i].y, dots[i].x + dots[i].width - labels[i].x, labels[i].height);
}

float languages_at(const kestrin_ui_style *style, float x, float y, float chip_width, int columns, float inset,
                   float minimum_height, kestrin_ui_chip out_chips[kestrin_page_language_count]) {
  // Stops before the divisions by columns; the chips are left as they were.
  if (columns < 1) return 0.0f;
  constexpr float gap = 8.0f;
  float natural = 0.0f, baseline = 0.0f;
  kestrin_ui_line_box(style, 0.0f, &natural, &baseline);
  const float chip_height = pl_max_f(minimum_height, natural + 2.0f * inset);
  for (int i = 0; i < kestrin_page_language_count; ++i) {
    kestrin_ui_chip &chip = out_chips[i];
    // Clears the detail as well, so its zero height marks it as absent.
    chip = {};
    pl_box(&chip.box, x + static_cast<float>(i % columns) * (chip_width + gap),
           y + static_cast<float>(i / columns) * (chip_height + gap), chip_width, chip_height);
    pl_line_at(&chip.name, style, kestrin_page_language_names[i], 0.0f, 0.0f, 0.0f);
    pl_move_line(&chip.name, chip.box.x + (chip_width - chip.name.width) / 2.0f,
                 chip.box.y + (chip_height - chip.name.height) / 2.0f);
  }
  // Six chips in rows of columns, rounded up: 4 columns give 9 / 4 = 2 rows. The 5 is six less one
  // and goes with the number of languages.
  const int rows = (columns + 5) / columns;
  return static_cast<float>(rows) * chip_height + static_cast<float>(rows - 1) * gap;
}

float pl_button(const char *label, float right, float row_y, float row_height, kestrin_ui_line *out_label,
                kestrin_ui_line *out_dot) {
  // The gap between buttons is 0 because there is only one.
  const float width = pl_buttons(&kestrin_ui_row_button, &label, 1, right, 14.0f, 0.0f, out_label, out_dot);
  // Label and dot have the same style and so the same height, and one y centres both.
  const float y = row_y + (row_height - out_dot->height) / 2.0f;
  pl_move_line(out_label, out_label->x, y);
  pl_move_line(out_dot, out_dot->x, y);
  return width;
}

namespace {

bool has_text(const char *text) { return text != nullptr && *text != '\0'; }

// A null array means that no item has the text, so callers can leave details out altogether.
const char *entry_of(const char *const *texts, int i) { return texts != nullptr ? texts[i] : nullptr; }

}  // namespace

// Places the chips from the last to the first, ending at right. A name 60 wide over a detail 80
// wide makes a box of 80 + 34 = 114; at right 1000 it begins at 886 and the next chip ends at 878.
void pl_choices(const char *const *names, const char *const *details, int count, float right, float y,
                kestrin_ui_chip *out_chips) {
  constexpr float inset = 17.0f, gap = 8.0f;
  float edge = right;
  for (int i = count - 1; i >= 0; --i) {
    kestrin_ui_chip &chip = out_chips[i];
    chip = {};
    pl_line_at(&chip.name, &kestrin_ui_choice, names[i], 0.0f, y + 5.0f, 0.0f);
    float height = chip.name.height + 10.0f;
    const char *detail = entry_of(details, i);
    if (has_text(detail)) {
      pl_line_at(&chip.detail, &kestrin_ui_option_size, detail, 0.0f, chip.name.y + chip.name.height + 2.0f, 0.0f);
      height += 2.0f + chip.detail.height;
    }
    const float width = pl_max_f(chip.name.width, chip.detail.width) + 2.0f * inset;
    pl_box(&chip.box, edge - width, y, width, height);
    // Name and detail are centred only now, because the box's width depends on the wider of them
    // and its x on that width.
    chip.name.x = chip.box.x + (width - chip.name.width) / 2.0f;
    if (chip.detail.height > 0.0f) chip.detail.x = chip.box.x + (width - chip.detail.width) / 2.0f;
    edge = chip.box.x - gap;
  }
}

// Places framed chips from x to the right, texts aligned left, and returns the last chip's height,
// or 0 for none.
float pl_framed(const char *const *names, const char *const *details, const int *minimum_characters, int count, float x,
                float y, kestrin_ui_chip *out_chips) {
  constexpr float inset_x = 19.0f, inset_y = 9.0f, gap = 12.0f;
  float left = x, height = 0.0f;
  for (int i = 0; i < count; ++i) {
    kestrin_ui_chip &chip = out_chips[i];
    chip = {};
    pl_line_at(&chip.name, &kestrin_ui_option_name, names[i], left + inset_x, y + inset_y, 0.0f);
    const char *detail = entry_of(details, i);
    if (has_text(detail))
      pl_line_at(&chip.detail, &kestrin_ui_option_size, detail, left + inset_x, chip.name.y + chip.name.height + 2.0f,
                 0.0f);
    float detail_width = chip.detail.width;
    if (minimum_characters != nullptr)
      detail_width = pl_max_f(detail_width, pl_characters(&kestrin_ui_option_size, minimum_characters[i]));
    // The gap of 2 under the name counts even without a detail, whose height is 0 then.
    height = chip.name.height + 2.0f + chip.detail.height + 2.0f * inset_y;
    pl_box(&chip.box, left, y, pl_max_f(chip.name.width, detail_width) + 2.0f * inset_x, height);
    left += chip.box.width + gap;
  }
  return height;
}

void pl_shift_option(kestrin_ui_chip *chip, float dx, float dy) {
  chip->box.x += dx;
  chip->box.y += dy;
  pl_move_line(&chip->name, chip->name.x + dx, chip->name.y + dy);
  // An absent detail stays zeroed and is not moved.
  if (chip->detail.height > 0.0f) pl_move_line(&chip->detail, chip->detail.x + dx, chip->detail.y + dy);
}

namespace {

constexpr float row_left_4_3 = pl_row_x_4_3, row_width_4_3 = pl_row_width_4_3, row_right_4_3 = 1356.0f;
constexpr float row_least_4_3 = 100.0f;

// Moves the line to x, centred vertically in the box.
void centre_in(kestrin_ui_line *line, float x, const kestrin_ui_box &box) {
  pl_move_line(line, x, box.y + (box.height - line->height) / 2.0f);
}

}  // namespace

// bottom is the y of the lowest content; the panel ends 25 below it.
void pl_panel_16_9(kestrin_ui_box *out, float bottom) {
  pl_box(out, pl_panel_x_16_9, pl_panel_y_16_9, pl_panel_width_16_9, bottom + 25.0f - pl_panel_y_16_9);
}

// Ends 14 below the content but is at least 100 high: with y 200, a bottom of 270 gives 100 and
// one of 300 gives 114.
void pl_row_4_3(kestrin_ui_box *out, float y, float bottom) {
  pl_box(out, row_left_4_3, y, row_width_4_3, pl_max_f(row_least_4_3, bottom + 14.0f - y));
}

// What is left of the row after b, a gap of 24 and the start a: with a 100 and b 200, 1356 - 200 -
// 24 - 100 = 1032.
float pl_file_room_4_3(float a, float b) { return row_right_4_3 - b - 24.0f - a; }

// Sets only the horizontal places; label and dot stay at y 0 until the caller moves them into
// their row.
float pl_place_button_4_3(const char *label, kestrin_ui_line *out_label, kestrin_ui_line *out_dot) {
  return pl_buttons(&kestrin_ui_row_button_4_3, &label, 1, row_right_4_3, 14.0f, 0.0f, out_label, out_dot);
}

// Measures the three lines first, since the box's height depends on the Play line, then sets them
// from the right: the dot, "Play" and the note, each centred in the box.
void pl_play_4_3_row(kestrin_ui_box *out_box, const char *note, float y, kestrin_ui_line *out_note,
                     kestrin_ui_line *out_play, kestrin_ui_line *out_dot) {
  constexpr float gap = 24.0f;
  pl_line_at(out_dot, &kestrin_ui_play_4_3, kestrin_ui_item_dot, 0.0f, 0.0f, 0.0f);
  pl_line_at(out_play, &kestrin_ui_play_4_3, "Play", 0.0f, 0.0f, 0.0f);
  pl_line_at(out_note, &kestrin_ui_row_text_4_3, note, 0.0f, 0.0f, 0.0f);
  pl_box(out_box, row_left_4_3, y, row_width_4_3, pl_max_f(row_least_4_3, out_play->height));
  centre_in(out_dot, row_right_4_3 - out_dot->width, *out_box);
  centre_in(out_play, out_dot->x - gap - out_play->width, *out_box);
  centre_in(out_note, out_play->x - gap - out_note->width, *out_box);
}

void pl_play_16_9_row(kestrin_ui_box *out_box, const char *note, float y, kestrin_ui_line *out_note,
                      kestrin_ui_line *out_play, kestrin_ui_line *out_dot) {
  constexpr float gap = 24.0f;
  pl_line_at(out_dot, &kestrin_ui_play, kestrin_ui_item_dot, 0.0f, y + 4.0f, 0.0f);
  pl_move_line(out_dot, pl_right_16_9 - out_dot->width, out_dot->y);
  pl_line_at(out_play, &kestrin_ui_play, "Play", 0.0f, y + 4.0f, 0.0f);
  pl_move_line(out_play, out_dot->x - gap - out_play->width, out_play->y);
  pl_line_at(out_note, &kestrin_ui_row_text, note, 0.0f, 0.0f, 0.0f);
  // The note is centred on the Play line, not on the box.
  pl_move_line(out_note, out_play->x - gap - out_note->width, out_play->y + (out_play->height - out_note->height) / 2.0f);
  // The Play line starts 4 below the top, and the 8 leaves the same space under it.
  pl_box(out_box, pl_label_x_16_9, y, pl_right_16_9 - pl_label_x_16_9, out_play->height + 8.0f);
}

void pl_page_head_16_9(const char *section, const char *over, const char *title, const char *state,
                       kestrin_ui_page_head *out) {
  constexpr float x = pl_column_x_16_9, pitch = 104.0f;
  pl_line_at(&out->section, &kestrin_ui_page_section, section, x, 88.0f, 0.0f);
  pl_line_at(&out->over, &kestrin_ui_page_over, over, x, out->section.y + out->section.height + 28.0f, 0.0f);
  const float title_y = out->over.y + out->over.height;
  pl_wrap_lines(&kestrin_ui_page_title, title, pl_column_width_16_9, x, title_y, pitch, &out->title);
  // Goes under the title's wrapped height, so a longer title pushes the state down.
  pl_line_at(&out->state, &kestrin_ui_page_state, state, x, title_y + out->title.height + 20.0f, 0.0f);
}

void pl_page_head_4_3(const char *section, const char *over, const char *title, const char *state,
                      kestrin_ui_page_head *out) {
  constexpr float x = pl_row_x_4_3, pitch = 63.0f;
  constexpr char oracle[] = "Oracle of";
  // In this design the line above the title is never placed apart; zeroed, it is skipped by the
  // drawer.
  out->over = {};
  pl_line_at(&out->section, &kestrin_ui_page_section_4_3, section, x, 28.0f, 0.0f);
  // Four wrapped lines hold at most this much of the title.
  char joined[kestrin_ui_wrap_line_count * kestrin_ui_wrap_line_bytes];
  if (over != nullptr && std::strcmp(over, oracle) == 0) {
    // The array's size counts its zero, and the blank takes that place: nine letters' bytes, the
    // blank at index 9, the title from index 10.
    constexpr size_t prefix = sizeof oracle;  // "Oracle of" and its blank
    std::memcpy(joined, oracle, prefix - 1);
    joined[prefix - 1] = ' ';
    kestrin_ui_copy_whole(joined + prefix, sizeof joined - prefix, title != nullptr ? title : "");
    // joined lives only in this function, which is enough: the wrap copies its lines into the
    // layout, and the title is drawn from there.
    title = joined;
  }
  const float title_y = out->section.y + out->section.height + 4.0f;
  pl_wrap_lines(&kestrin_ui_page_title_4_3, title, 860.0f, x, title_y, pitch, &out->title);
  if (state != nullptr)
    pl_line_at(&out->state, &kestrin_ui_page_state_4_3, state, x, title_y + out->title.height + 4.0f, 0.0f);
  else
    out->state = {};
}

void kestrin_ui_layout_page_head(int design, const char *section, const char *over, const char *title,
                                 const char *state, kestrin_ui_page_head *out) {
  *out = {};
  if (design == 1)
    pl_page_head_4_3(section, over, title, state, out);
  else
    pl_page_head_16_9(section, over, title, state, out);
}

// The same slot number picks the matching style in either design, so drawers need not know which
// one they draw.
const kestrin_ui_style *const *kestrin_ui_page_styles(int design) { return design == 1 ? styles_4_3 : styles_16_9; }

#if KESTRIN_TEST_SEAMS
// Counts from the start of the process and is never reset, so a test compares two readings.
uint64_t kestrin_ui_fit_seam_measures() { return fit_measures; }
#endif

// ---- Drawing shared by the pages ----

namespace {

// Slots of the page styles these drawers use.
constexpr int slot_section = 0, slot_over = 1, slot_title = 2, slot_state = 3;
// These are places in both style tables and must follow any reordering there.
constexpr int slot_framed_name = 13, slot_detail = 14, slot_chip_name = 15;

void text_at(kestrin_ui_draw *draw, const kestrin_ui_style *style, const kestrin_ui_line &line, const char *text,
             uint32_t colour) {
  // A zero height means the line was never placed, so a text given for it is not drawn.
  if (text == nullptr || *text == '\0' || line.height <= 0.0f) return;
  kestrin_ui_draw_text(draw, style, line.x, line.baseline, text, colour);
}

}  // namespace

// Section, over and state must be the texts the head was laid out with; the title's come from the
// layout itself.
void head(kestrin_ui_draw *draw, const kestrin_ui_style *const *styles, const kestrin_ui_page_head *layout,
          const char *section, const char *over, const char *state, uint32_t accent) {
  text_at(draw, styles[slot_section], layout->section, section, accent);
  text_at(draw, styles[slot_over], layout->over, over, kestrin_ui_rgb(0xD6D3DC));
  const kestrin_ui_wrapped &title = layout->title;
  for (uint32_t i = 0; i < title.count && i < kestrin_ui_wrap_line_count; ++i)
    text_at(draw, styles[slot_title], title.boxes[i], title.lines[i], kestrin_ui_rgb(0xF3F1F5));
  text_at(draw, styles[slot_state], layout->state, state, kestrin_ui_rgb(0xA19EAA));
}

void option(kestrin_ui_draw *draw, const kestrin_ui_style *const *styles, const kestrin_ui_page_look *look,
            const kestrin_ui_chip *chip, int framed, const char *name, const char *detail, int selected, int focused,
            uint32_t accent, uint32_t idle, float fade) {
  // The look of an option that is not selected; focus alone does not change it. Selected and
  // focused take the accent colour, and selected alone a brighter outline and name.
  uint32_t outline = kestrin_ui_rgba(0xFFFFFF, 0.1f), name_colour = idle;
  if (selected && focused) {
    outline = accent;
    name_colour = accent;
  } else if (selected) {
    outline = kestrin_ui_rgba(0xFFFFFF, 0.4f);
    name_colour = kestrin_ui_rgb(0xEFEDF2);
  }
  const kestrin_ui_box &box = chip->box;
  kestrin_ui_stroke_round_rect(draw, box.x, box.y, box.width, box.height,
                               framed ? look->framed_radius : look->chip_radius, look->outline_width,
                               kestrin_ui_fade(outline, fade));
  // The name's style goes with the frame, as the corner radius does.
  text_at(draw, styles[framed ? slot_framed_name : slot_chip_name], chip->name, name,
          kestrin_ui_fade(name_colour, fade));
  text_at(draw, styles[slot_detail], chip->detail, detail, kestrin_ui_fade(kestrin_ui_rgb(0x8F8C98), fade));
}

void option(kestrin_ui_draw *draw, const kestrin_ui_style *const *styles, const kestrin_ui_page_look *look,
            const kestrin_ui_chip *chip, const char *name, const char *detail, int selected, int focused,
            uint32_t accent, float fade) {
  option(draw, styles, look, chip, 0, name, detail, selected, focused, accent, kestrin_ui_rgb(0x8A8793), fade);
}

void kestrin_ui_page_text(kestrin_ui_draw *draw, const kestrin_ui_style *style, const kestrin_ui_line &line,
                          const char *text, uint32_t colour) {
  text_at(draw, style, line, text, colour);
}

void kestrin_ui_page_lines(kestrin_ui_draw *draw, const kestrin_ui_style *style, const kestrin_ui_wrapped &wrapped,
                           uint32_t colour) {
  for (uint32_t i = 0; i < wrapped.count && i < kestrin_ui_wrap_line_count; ++i)
    text_at(draw, style, wrapped.boxes[i], wrapped.lines[i], colour);
}

void kestrin_ui_page_panel(kestrin_ui_draw *draw, const kestrin_ui_box &box) {
  // A zeroed box means that the design has no panel here; written this way, the test turns away a
  // width that is not a number too.
  if (!(box.width > 0.0f)) return;
  kestrin_ui_fill_round_rect(draw, box.x, box.y, box.width, box.height, 10.0f, kestrin_ui_rgba(0x0A090D, 0.92f));
  kestrin_ui_stroke_round_rect(draw, box.x, box.y, box.width, box.height, 10.0f, 1.0f,
                               kestrin_ui_rgba(0xFFFFFF, 0.07f));
}

void kestrin_ui_page_highlight(kestrin_ui_draw *draw, const kestrin_ui_page_look *look, const kestrin_ui_box &box,
                               float opacity) {
  kestrin_ui_fill_round_rect(draw, box.x, box.y, box.width, box.height, look->highlight_radius,
                             kestrin_ui_rgba(0xFFFFFF, opacity));
}

void kestrin_ui_page_dot(kestrin_ui_draw *draw, const kestrin_ui_box &box, uint32_t colour) {
  if (!(box.width > 0.0f)) return;
  // Half the width as radius makes a square box a circle.
  kestrin_ui_fill_round_rect(draw, box.x, box.y, box.width, box.height, box.width / 2.0f, colour);
}

const kestrin_ui_page_look *kestrin_ui_page_look_of(int design) { return design == 1 ? &look_4_3 : &look_16_9; }

bool kestrin_ui_box_holds(const kestrin_ui_box &box, float x, float y) {
  // The left and top edges belong to the box, the right and bottom ones do not: x 10 with width 20
  // holds 10 up to just under 30. Boxes that touch never both hold a point, and a zeroed box holds
  // none.
  return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}
