// Fuzz target: the language pack file's parser. The harness counts a synthetic European Oracle of Ages and a
// synthetic US game with its profile as known ROMs (the test seams), and writes the fingerprint of that target
// and the content's trailer into the input, so that mutations of the body reach the body's checks. A pack that
// parses must serialise, and its file must parse again into the same file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/language/language_pack.h"
#include "engine/language/language_rom.h"
#include "game/rom.h"
#include "game/sha1.h"
#include "guest/profile.h"
#include "support/language_roms.h"

namespace {

// The digests the corpus's files name: the European ROM, then the target.
constexpr char european[] = "e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0";
constexpr char target[] = "7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a";

kestrin_guest_table_set make_tables() {
  kestrin_guest_table_set tables;
  kestrin::test::point_us_tables(tables);
  return tables;
}

const kestrin_guest_table_set tables = make_tables();

kestrin_compat make_profile() {
  kestrin_compat profile{};
  profile.id = "fuzz";
  profile.name = "Fuzzed game";
  profile.kind = 1;
  profile.family = 1;
  profile.guest_tables = &tables;
  profile.language_bank = 0x70;
  return profile;
}

const kestrin_compat profile = make_profile();

void fail(const char *what) {
  std::fprintf(stderr, "language pack: %s\n", what);
  std::abort();
}

bool enrol() {
  return kestrin_rom_seam_add_known(european, 1, 6) == 0 && kestrin_rom_seam_add_known(target, 1, 1) == 0 &&
         kestrin_compat_seam_add(target, &profile) == 0;
}

constexpr size_t fingerprint_at = 99, header_length = 139, digest_length = 40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool enrolled = enrol();
  if (!enrolled) fail("the synthetic ROMs cannot be enrolled");
  std::vector<uint8_t> file(data, data + size);
  static char fingerprint[41] = "";
  if (fingerprint[0] == '\0') {
    kestrin_language_target resolved{};
    if (language_target_of(target, &resolved) != 0) fail("the synthetic target does not resolve");
    language_fingerprint(&resolved, fingerprint);
  }
  if (file.size() >= header_length + digest_length) std::memcpy(file.data() + fingerprint_at, fingerprint, digest_length);
  if (file.size() >= 58) {
    char trailer[41];
    kestrin_sha1_hex(file.data(), file.size() - digest_length, trailer);
    std::memcpy(file.data() + file.size() - digest_length, trailer, digest_length);
  }
  char message[256] = "";
  kestrin_language_pack *pack = language_pack_parse(file.data(), file.size(), "fuzz.pack", message, sizeof message);
  if (pack == nullptr) {
    if (message[0] == '\0') fail("a refused pack says nothing");
    return 0;
  }
  size_t written_size = 0;
  uint8_t *written = language_pack_serialise(pack, &written_size);
  if (written == nullptr) fail("a parsed pack does not serialise");
  kestrin_language_pack *again = language_pack_parse(written, written_size, "again", message, sizeof message);
  if (again == nullptr) fail("a serialised pack does not parse");
  size_t again_size = 0;
  uint8_t *rewritten = language_pack_serialise(again, &again_size);
  if (rewritten == nullptr || again_size != written_size || std::memcmp(written, rewritten, written_size) != 0) {
    fail("a pack read back serialises otherwise");
  }
  char digest[41];
  kestrin_language_pack_digest(pack, digest);
  if (std::memcmp(digest, written + written_size - digest_length, digest_length) != 0) fail("the digest is not the trailer");
  std::free(rewritten);
  std::free(written);
  kestrin_language_pack_free(again);
  kestrin_language_pack_free(pack);
  return 0;
}
