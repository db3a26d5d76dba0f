/*
 * Builds a language pack by walking the US texts group by group, once for each language, and
 * storing for each a translation or the reason it has none. The entry points converge on
 * language_pack_extract_digests, which first settles which game and which US tables are meant,
 * because all later reads depend on them. For each text, decide picks a source through the table
 * of exceptions, correct may then amend the result, and extract_text stores it. One workspace of
 * buffers is reused throughout, so a text is valid only until the next one is decoded. Graphics
 * and font glyphs follow the texts, and a failing step drops the whole pack.
 */
#include "engine/language/language_extract.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/message.h"
#include "engine/language/language.h"
#include "engine/language/language_corrections.h"
#include "engine/language/language_gfx.h"
#include "engine/language/language_own.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_rom.h"
#include "engine/language/language_rules.h"
#include "engine/language/language_table.h"
#include "game/rom.h"
#include "guest/profile.h"

namespace {

// The widest line serves accepts: a European line of 16 cells passes, one of 17 makes the text
// refused.
constexpr size_t line_cells = 16;
// The walk over the US texts starts here, so groups 0 to 3 get no entries.
constexpr uint32_t first_group = 4;
// 256 character codes of 16 bytes each. The last tile, code 255, starts at 4080 and ends exactly
// at 4096, so gather_glyphs can index every code within one font's half of its buffer.
constexpr size_t font_bytes = 4096;

// These values are stored in the pack as the entry's source, and their order matters: extract_text
// takes everything up to own (0 to 3) as having a text and everything from kept (4) on as having
// none. A new source with a text must therefore sort before kept, or that test must change with
// it.
enum : uint32_t { same, moved, adapted, own, kept, refused, missing };

struct pack_deleter {
  void operator()(kestrin_language_pack *pack) const { kestrin_language_pack_free(pack); }
};
using pack_ptr = std::unique_ptr<kestrin_language_pack, pack_deleter>;

struct table_deleter {
  void operator()(kestrin_language_table *table) const { language_table_free(table); }
};
struct corrections_deleter {
  void operator()(kestrin_language_correction_set *set) const { language_corrections_free(set); }
};

// A decoded text, its final 0 counted in its length.
struct text {
  uint8_t bytes[language_text_max];
  size_t length = 0;
};

// The texts one US text's entry is made with, allocated once for the extraction.
struct workspace {
  // The US text stays untouched while its entry is made, since every check compares against it.
  // The result is built in translation; original and next hold the European input of a rule, and
  // copy is where a correction is tried out.
  text us, translation, original, next, copy;
};

// What one language's extraction reads.
struct extraction {
  // All pointers are borrowed: language_pack_extract_digests owns the pack, and its caller owns
  // the rest. Only the pack and the corrections are changed through it.
  kestrin_language_pack *pack;
  const kestrin_language_table *table;
  kestrin_language_correction_set *corrections;
  const kestrin_rom_image *european;
  const kestrin_rom_image *us;
  const kestrin_guest_table_set *us_tables;
  uint32_t game;
};

// The European texts of one language.
struct european_texts {
  const kestrin_rom_image *rom;
  kestrin_text_tables source;
  // The number of groups in source, passed to each lookup. It starts at 0 and must be set once
  // source has been read, before the first call of of.
  uint32_t groups;

  // False means that this identifier yields no European text; the caller decides whether that
  // counts as missing or refused.
  bool of(uint32_t identifier, text *out) const {
    return language_text_of(rom, &source, groups, identifier, out->bytes, &out->length) == 0;
  }
};

// A European (or own) text may stand for the US text: the same commands, no line past the classic box's cells.
bool serves(const text &us, const text &translation) {
  return kestrin_text_same_commands(us.bytes, us.length, translation.bytes, translation.length) == 1 &&
         kestrin_text_longest_line(translation.bytes, translation.length) <= line_cells;
}

// The European text of a rule row adapted by its rule: adapted, or refused.
uint32_t adapt(const kestrin_language_table_row &row, uint32_t language, uint32_t identifier, const european_texts &eu,
               workspace &w, text *out) {
  const text &us = w.us;
  if (!eu.of(identifier, &w.original)) return refused;
  // A rule may also need the text that follows, so the next identifier is looked up too. Its
  // absence is no failure: the rule is then given a null pointer and length 0.
  const bool has_next = eu.of(identifier + 1, &w.next);
  if (language_rule_apply(row.rule, language, us.bytes, us.length, w.original.bytes, w.original.length,
                          has_next ? w.next.bytes : nullptr, has_next ? w.next.length : 0, out->bytes,
                          sizeof out->bytes, &out->length) != 0) {
    return refused;
  }
  // The rule's result is checked against the US text by the rule's own check, which takes the
  // place of serves here. Any answer but 1 refuses the text.
  return language_rule_check(row.rule, us.bytes, us.length, out->bytes, out->length) == 1 ? adapted : refused;
}

// The program's own text of an own row, unchanged: own, or refused.
uint32_t own_text(const kestrin_language_table_row &row, uint32_t language, const text &us, text *out) {
  // The program's own text passes the same test as a European one and must fit as well, so a bad
  // built-in text is refused rather than stored.
  if (language_own_text(row.key, language, out->bytes, sizeof out->bytes, &out->length) != 0) return refused;
  return serves(us, *out) && language_text_fits(out->bytes, out->length) == 1 ? own : refused;
}

// Where the translation of the US text in w.us comes from, with its text in w.translation for sources 0 to 3.
uint32_t decide(const extraction &x, const european_texts &eu, uint32_t language, uint32_t identifier, workspace &w) {
  const text &us = w.us;
  text *out = &w.translation;
  kestrin_language_table_row row{};
  // An answer of 0 means the table has no row for this text, the ordinary case: the European text
  // of the same identifier is used if it serves. This is the only path that answers missing; with
  // a row, an absent European text counts as refused.
  if (language_table_find(x.table, language, identifier, &row) == 0) {
    if (!eu.of(identifier, out)) return missing;
    return serves(us, *out) ? same : refused;
  }
  switch (row.kind) {
    case kestrin_language_row_rule:
      return adapt(row, language, identifier, eu, w, out);
    case kestrin_language_row_english:
      return kept;
    case kestrin_language_row_own:
      return own_text(row, language, us, out);
    default:
      // Every other kind of row names another European identifier to read. The text found there
      // must still serve for this US text.
      return eu.of(row.european, out) && serves(us, *out) ? moved : refused;
  }
}

// The candidate in w.translation through the corrections: the corrected text replaces it only when it keeps the
// US text's commands and fits; any other change, or a correction that fails, is counted refused and the candidate
// stays.
void correct(kestrin_language_correction_set *corrections, uint32_t language, uint32_t identifier, workspace &w) {
  // Corrections are optional, and without them the candidate stands as it is.
  if (corrections == nullptr) return;
  text &copy = w.copy, &candidate = w.translation;
  // language_correct edits its buffer in place, so it works on a copy. The candidate is then still
  // whole if the correction fails or has to be turned down.
  std::memcpy(copy.bytes, candidate.bytes, candidate.length);
  copy.length = candidate.length;
  const int result = language_correct(corrections, language, identifier, copy.bytes, &copy.length, sizeof copy.bytes);
  // 0 means nothing was changed, so there is nothing to check or count.
  if (result == 0) return;
  if (result == 1 && kestrin_text_same_commands(w.us.bytes, w.us.length, copy.bytes, copy.length) == 1 &&
      language_text_fits(copy.bytes, copy.length) == 1) {
    std::memcpy(candidate.bytes, copy.bytes, copy.length);
    candidate.length = copy.length;
    return;
  }
  // Reached when the correction failed, or when its text lost the US commands or does not fit.
  // Only the count changes, and extraction goes on with the uncorrected candidate.
  language_corrections_refuse(corrections);
}

// The entry of the US text in w.us in one language.
int extract_text(const extraction &x, const european_texts &eu, uint32_t language, uint32_t identifier, workspace &w,
                 char *message, size_t size) {
  const uint32_t source = decide(x, eu, language, identifier, w);
  // Only texts that come from the European ROM are corrected. The program's own texts are stored
  // as they are, and the remaining sources have no text to correct.
  if (source == same || source == moved || source == adapted) correct(x.corrections, language, identifier, w);
  const bool has_text = source <= own;
  // A refused text may still lie in w.translation, so the pointer and length are passed only when
  // the source has a text. For instance, a source of refused (5) stores null and 0 whatever the
  // buffer holds.
  if (language_pack_add(x.pack, language, identifier, source, has_text ? w.translation.bytes : nullptr,
                        has_text ? w.translation.length : 0) != 0) {
    return kestrin_message_refuse(message, size, "out of memory");
  }
  return 0;
}

// One language's entries, every US text in group and index order.
int extract_language(const extraction &x, uint32_t language, workspace &w, char *message, size_t size) {
  european_texts eu{x.european, {}, 0};
  if (language_source_european(x.european, x.game, language, &eu.source) != 0) {
    return kestrin_message_refuse(message, size, "the %s texts' tables cannot be read",
                                  kestrin_language_code(language));
  }
  kestrin_text_tables us_source{};
  if (language_source_tables(x.us, x.us_tables, &us_source) != 0) {
    return kestrin_message_refuse(message, size, "the US texts' tables cannot be read");
  }
  // The group count can be taken only after the European tables are read, and must be set before
  // the first extract_text, whose lookups depend on it.
  eu.groups = static_cast<uint32_t>(kestrin_text_groups(x.european, &eu.source));
  const auto us_groups = static_cast<uint32_t>(kestrin_text_groups(x.us, &us_source));
  text &us = w.us;
  for (uint32_t group = first_group; group < us_groups; ++group) {
    const int count = kestrin_text_count(x.us, &us_source, group);
    // Any US group or text that cannot be read ends the extraction, so a finished pack has an
    // entry for each US text walked.
    if (count < 0) return kestrin_message_refuse(message, size, "the US texts' group %02x cannot be read", group);
    for (uint32_t index = 0; index < static_cast<uint32_t>(count); ++index) {
      const uint32_t identifier = language_text_identifier(group, index);
      if (kestrin_text_decode(x.us, &us_source, group, index, us.bytes, sizeof us.bytes, &us.length) != 0) {
        return kestrin_message_refuse(message, size, "the US text TX_%04x cannot be decoded", identifier);
      }
      if (extract_text(x, eu, language, identifier, w, message, size) != 0) return -1;
    }
  }
  // Without a single entry, for example when the US tables hold no group from 4 up, the pack would
  // be useless, so this counts as a failure.
  if (kestrin_language_pack_count(x.pack, language) == 0) {
    return kestrin_message_refuse(message, size, "no US text to translate in %s", kestrin_language_code(language));
  }
  return 0;
}

// The character codes from 16 whose tiles differ between the two fonts, with the European tile; none when either
// font is cut short by its image's end.
void gather_glyphs(kestrin_language_pack *pack, const kestrin_rom_image *european, uint64_t european_font,
                   const kestrin_rom_image *us, uint64_t us_font) {
  // One allocation holds both fonts, the European one in the first half and the US one in the
  // second.
  auto fonts = std::make_unique<uint8_t[]>(2 * font_bytes);
  uint8_t *eu = fonts.get();
  uint8_t *mine = fonts.get() + font_bytes;
  // Both fonts are read whole before any glyph is added, so a short read leaves the pack without
  // glyphs instead of with part of them. It does not fail the extraction.
  if (kestrin_rom_read_bytes(european, european_font, eu, font_bytes) != 0 ||
      kestrin_rom_read_bytes(us, us_font, mine, font_bytes) != 0) {
    return;
  }
  for (uint32_t code = 16; code < 256; ++code) {
    // Each tile is 16 bytes at 16 * code: code 65 is compared at bytes 1040 to 1055 of both fonts.
    if (std::memcmp(eu + 16 * code, mine + 16 * code, 16) != 0) language_pack_add_glyph(pack, code, eu + 16 * code);
  }
}

// The European ROM's game (1 or 2), or 0 with the sentence.
// An image identified with its digest when the caller knows it, else hashed.
int identify(const kestrin_rom_image *image, const char *sha1, kestrin_rom_identity *identity, char *message,
             size_t size) {
  return sha1 != nullptr ? kestrin_rom_identify_digest(image->data, image->size, sha1, identity, message, size)
                         : kestrin_rom_identify(image->data, image->size, identity, message, size);
}

// Answers 0 when the image cannot be identified, with the sentence identify has set, or when it is
// not a known European release. On success identity stays filled for the caller, which needs the
// digest to check the table of exceptions.
uint32_t european_game(const kestrin_rom_image *european, const char *sha1, kestrin_rom_identity *identity,
                       char *message, size_t size) {
  if (identify(european, sha1, identity, message, size) != 0) return 0;
  const uint32_t game = kestrin_language_source_game(identity);
  if (game == 0) {
    kestrin_message_set(message, size, "not a European ROM the port knows (SHA-1 %s)", identity->sha1);
  }
  return game;
}

// The US ROM of the game as released, resolved to its profile's tables; -1 with the sentence.
int us_target(const kestrin_rom_image *us, const char *sha1, uint32_t game, kestrin_language_target *target,
              char *message, size_t size) {
  kestrin_rom_identity identity{};
  if (identify(us, sha1, &identity, message, size) != 0) return -1;
  // The US image has to pass three tests: an original release, the same game as the European ROM,
  // and a digest with a known target. All three share one sentence, as the remedy is the same. The
  // target filled here supplies the tables for texts and font.
  if (kestrin_rom_is_original(&identity) != 1 || identity.family != game ||
      language_target_of(identity.sha1, target) != 0) {
    return kestrin_message_refuse(message, size, "the European ROM of %s needs the US ROM of the same game beside it",
                                  kestrin_game_name(game));
  }
  return 0;
}

}  // namespace

kestrin_language_pack *language_pack_extract_with(const kestrin_rom_image *european, const kestrin_rom_image *us,
                                                  const kestrin_language_table *table,
                                                  kestrin_language_correction_set *corrections, char *message,
                                                  size_t message_size) {
  return language_pack_extract_digests(european, nullptr, us, nullptr, table, corrections, message, message_size);
}

kestrin_language_pack *language_pack_extract_digests(const kestrin_rom_image *european, const char *european_sha1,
                                                     const kestrin_rom_image *us, const char *us_sha1,
                                                     const kestrin_language_table *table,
                                                     kestrin_language_correction_set *corrections, char *message,
                                                     size_t message_size) {
  if (european == nullptr || us == nullptr || table == nullptr) {
    kestrin_message_set(message, message_size, "out of memory");
    return nullptr;
  }
  kestrin_rom_identity identity{};
  const uint32_t game = european_game(european, european_sha1, &identity, message, message_size);
  kestrin_language_target target{};
  // The European ROM comes first because its game decides which US ROM is acceptable. Both calls
  // have set their own sentence on failure.
  if (game == 0 || us_target(us, us_sha1, game, &target, message, message_size) != 0) return nullptr;
  // The rows refer to texts by identifier, so they hold only for the ROM they were measured on. A
  // table for another release of the same game is turned down here.
  if (std::strcmp(language_table_rom(table), identity.sha1) != 0) {
    kestrin_message_set(message, message_size,
                        "the table of exceptions of %s was measured on the European ROM %s, not %s",
                        kestrin_game_name(game), language_table_rom(table), identity.sha1);
    return nullptr;
  }
  // From here on each early return frees the unfinished pack through pack_ptr; only the release at
  // the end hands it to the caller.
  pack_ptr pack(language_pack_new(game, identity.sha1, target.sha1));
  if (!pack) {
    kestrin_message_set(message, message_size, "out of memory");
    return nullptr;
  }
  const extraction x{pack.get(), table, corrections, european, us, target.tables, game};
  // Five full-size text buffers are too much to put on the stack lightly, so they are allocated
  // once and shared by all languages.
  std::unique_ptr<workspace> w(new (std::nothrow) workspace);
  if (!w) {
    kestrin_message_set(message, message_size, "out of memory");
    return nullptr;
  }
  // Language 0 is skipped; each later one walks all the US texts again and must succeed for the
  // pack to survive.
  for (uint32_t language = 1; language < kestrin_language_count; ++language) {
    if (extract_language(x, language, *w, message, message_size) != 0) return nullptr;
  }
  if (language_gfx_extract(pack.get(), european, us, message, message_size) != 0) return nullptr;
  gather_glyphs(pack.get(), european, language_font_european(game), us, language_point_offset(target.tables->font));
  return pack.release();
}

kestrin_language_pack *kestrin_language_pack_extract(const uint8_t *european, size_t european_size, const uint8_t *us,
                                                     size_t us_size, char *message, size_t message_size) {
  const kestrin_rom_image european_rom{european, european_size};
  const kestrin_rom_image us_rom{us, us_size};
  kestrin_rom_identity identity{};
  // The game must be known before anything is loaded, since both the corrections and the table are
  // chosen by it. The US image is checked later, in the shared extraction.
  const uint32_t game = european_game(&european_rom, nullptr, &identity, message, message_size);
  if (game == 0) return nullptr;
  // Corrections and table live until this function returns, which covers the whole extraction that
  // borrows them. The count of refused corrections is freed with them, so a caller who wants it
  // uses language_pack_extract_with.
  std::unique_ptr<kestrin_language_correction_set, corrections_deleter> corrections(
      language_corrections_load(game, message, message_size));
  if (!corrections) return nullptr;
  std::unique_ptr<kestrin_language_table, table_deleter> table(language_table_load(game, message, message_size));
  if (!table) return nullptr;
  return language_pack_extract_with(&european_rom, &us_rom, table.get(), corrections.get(), message, message_size);
}
