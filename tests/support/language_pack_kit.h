// Small pieces the language tests share: a language pack owned by a unique pointer, and a text's bytes with its
// terminating zero. No GoogleTest here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/language_pack.h"

namespace kestrin::test {

struct language_pack_deleter {
  void operator()(kestrin_language_pack *pack) const { kestrin_language_pack_free(pack); }
};
using language_pack_ptr = std::unique_ptr<kestrin_language_pack, language_pack_deleter>;

// The characters' bytes and a 0, as the game's texts end.
inline std::vector<uint8_t> zero_ended(const std::string &characters) {
  std::vector<uint8_t> out(characters.begin(), characters.end());
  out.push_back(0);
  return out;
}

}  // namespace kestrin::test
