// Fuzz target: a language pack's extraction from a hostile European ROM. The harness builds a synthetic pair of
// Oracle of Ages once (a US image with texts and a graphic, fixed, and a European image with five languages'
// texts and a language-form graphics header); each input is XORed over the European image's texts tables and bank
// bases (its first 120 bytes, from 3F:4FD9), its graphics header table (the next 1024, from 0x5C51E) and the first
// language's text table (the rest, at most 8192 bytes, from 0x100000), so that an input of zero bytes is the
// builder's image. The mutated image goes by one fixed digest, counted as the European release (a test seam) and
// pinned in the table of exceptions, and the US image by its own, both set once: no image is hashed and no table
// parsed per input (that took most of an input's time), and every input reaches the extraction's reads. A
// refusal must say why; a pack must hold only entries the pack accepts, which its file's parser checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/language_corrections.h"
#include "engine/language/language_extract.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_table.h"
#include "game/rom.h"
#include "game/sha1.h"
#include "support/language_roms.h"

namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::GfxEntry;
using kestrin::test::LanguagePair;

constexpr uint64_t points_at = 0xFCFD9, points_size = 120;
constexpr uint64_t headers_at = 0x5C51E, headers_size = 1024;
constexpr uint64_t texts_at = 0x100000, texts_size = 8192;

void fail(const char *what) {
  std::fprintf(stderr, "language extract: %s\n", what);
  std::abort();
}

bytes text(const char *characters) {
  bytes out(characters, characters + std::strlen(characters));
  out.push_back(0);
  return out;
}

// The pair every input starts from.
LanguagePair *make_pair() {
  auto *pair = new LanguagePair(1);
  pair->us_texts.groups = 0x10;  // texts TX_0000 to TX_0bff: a quick extraction
  for (kestrin::test::TextSet &set : pair->eu_texts) set.groups = 0x10;
  pair->us_texts.texts = {{0x0300, text("Hello")}, {0x0a53, text("A secret")}, {0x0b00, {0x0C, 0x21, 'H', 'i', 0}}};
  const char *words[] = {"", "Hello", "Salut", "Hallo", "Ciao", "Hola"};
  for (uint32_t n = 1; n <= 5; ++n) {
    pair->eu_texts[n].texts = {{0x0300, text(words[n])}, {0x0a51, text(words[n])}, {0x0b00, text(words[n])}};
  }
  GfxEntry entry;
  entry.source = {0x31, 0x4000, 0};
  entry.tiles = 1;
  pair->us_headers[5] = {entry};
  pair->us_data(0x31, 0x4000, bytes(32, 0x11));
  entry.language_form = true;
  for (uint32_t n = 0; n < 5; ++n) {
    entry.languages[n] = {0x25, static_cast<uint16_t>(0x4000 + 0x100 * n), 0};
    pair->eu_data(0x25, static_cast<uint16_t>(0x4000 + 0x100 * n), bytes(32, static_cast<uint8_t>(0x20 + n)));
  }
  pair->eu_headers[5] = {entry};
  if (!pair->build()) fail("the pair does not build");
  return pair;
}

// XORs the input over the image's three places; twice gives the image back.
void overlay(bytes &image, const uint8_t *data, size_t size) {
  const uint64_t places[3][2] = {{points_at, points_size}, {headers_at, headers_size}, {texts_at, texts_size}};
  for (const auto &[at, room] : places) {
    const size_t n = size < room ? size : room;
    for (size_t i = 0; i < n; ++i) image[at + i] ^= data[i];
    data += n;
    size -= n;
  }
}

// What every input shares: the pair, the corrections, the digests the two images go by and the pinned table.
struct fixed {
  LanguagePair *pair = make_pair();
  kestrin_language_correction_set *corrections = language_corrections_load(1, nullptr, 0);
  const char *european_sha1 = "e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0";
  char us_sha1[41] = "";
  kestrin_language_table *table = nullptr;

  fixed() {
    if (corrections == nullptr) fail("the corrections do not load");
    const kestrin_rom_image us = pair->us_image();
    kestrin_sha1_hex(us.data, us.size, us_sha1);
    if (kestrin_rom_seam_add_known(european_sha1, 1, 6) != 0) fail("the European digest is not counted");
    std::string table_text = pair->exceptions();
    table_text.replace(table_text.find("rom\t") + 4, 40, european_sha1);
    char message[256] = "";
    table = language_table_parse(table_text.c_str(), message, sizeof message);
    if (table == nullptr) fail("the pinned table does not parse");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fixed f;
  bytes &european = f.pair->european;
  overlay(european, data, size);
  char message[256] = "";
  const kestrin_rom_image eu{european.data(), european.size()}, us = f.pair->us_image();
  kestrin_language_pack *pack = language_pack_extract_digests(&eu, f.european_sha1, &us, f.us_sha1, f.table,
                                                              f.corrections, message, sizeof message);
  if (pack == nullptr && message[0] == '\0') fail("a refused extraction says nothing");
  if (pack != nullptr) {
    size_t file_size = 0;
    uint8_t *file = language_pack_serialise(pack, &file_size);
    if (file == nullptr) fail("an extracted pack does not serialise");
    kestrin_language_pack *again = language_pack_parse(file, file_size, "fuzz.pack", message, sizeof message);
    if (again == nullptr) fail("an extracted pack's file does not parse");
    kestrin_language_pack_free(again);
    std::free(file);
  }
  kestrin_language_pack_free(pack);
  overlay(european, data, size);
  return 0;
}
