// Fuzz target: the update check's answer reader, version reader and evaluation over arbitrary answers, HTTP
// statuses and running versions. Nothing may be read outside the answer or written outside the text buffer; a
// read release keeps its bounds; a version read back from its own numbers reads the same; and status 3 only ever
// names a newer version with an "https://" page of printable bytes, which the launcher hands to the system.
//
// Input, in order: the HTTP status's choice (byte: 0-7 one of the statuses the evaluation tells apart, else the
// next word), the running version's choice (byte: even "1.4.0", odd a text of the next byte's length), the text
// buffer's size (byte, 0 for none); the rest is the answer, copied to a buffer of exactly its length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/input_reader.h"
#include "launcher/update_check.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A version read back from its own numbers reads the same.
void check_version(const char *text) {
  uint32_t numbers[3] = {};
  const int read = kestrin_update_parse_version(text, numbers);
  check(read >= -1 && read <= 1);
  if (read == 0) return;
  for (uint32_t n : numbers) check(n <= 999999);
  char again[32];
  std::snprintf(again, sizeof again, "%u.%u.%u", numbers[0], numbers[1], numbers[2]);
  uint32_t back[3] = {};
  check(kestrin_update_parse_version(again, back) == 1 && kestrin_update_compare(back, numbers) == 0);
}

void check_release(const std::vector<uint8_t> &answer) {
  kestrin_update_release release;
  const int read = kestrin_update_parse_release(answer.data(), answer.size(), &release);
  check(read == 0 || read == 1);
  if (read == 0) return;
  check(release.tag_length <= 63 && release.page_length <= 255);
  check(release.tag[release.tag_length] == 0 && release.page[release.page_length] == 0);
  check(release.has_tag == (release.has_tag != 0) && release.draft == (release.draft != 0));
  check(release.has_tag || release.tag_length == 0);
  check_version(release.tag);
}

int32_t http_status(kestrin::fuzz::input_reader &in) {
  static const int32_t statuses[] = {200, 200, 0, 403, 404, 429, 500, 204};
  const uint8_t choice = in.byte();
  return choice < 8 ? statuses[choice] : static_cast<int16_t>(in.word());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin::fuzz::input_reader in{data, size};
  const int32_t http = http_status(in);
  std::string running = "1.4.0";
  if (in.byte() % 2 == 1) {
    const std::vector<uint8_t> text = in.bytes(in.byte());
    running.assign(text.begin(), text.end());
    running = running.c_str();  // up to its first zero byte
  }
  const size_t text_size = in.byte();
  const std::vector<uint8_t> answer(data + std::min(in.at, size), data + size);

  check_release(answer);
  check_version(running.c_str());
  std::vector<char> text_copy(answer.begin(), answer.end());
  text_copy.push_back(0);
  check_version(text_copy.data());

  std::vector<char> text(text_size);
  kestrin_update_status out;
  const int32_t status = kestrin_update_evaluate(running.c_str(), http, "", answer.data(), answer.size(), &out,
                                                 text.empty() ? nullptr : text.data(), text.size());
  check(status >= 2 && status <= 4 && out.status == status);
  if (!text.empty()) check(std::memchr(text.data(), 0, text.size()) != nullptr);
  check(std::memchr(out.version, 0, sizeof out.version) != nullptr && std::memchr(out.page, 0, sizeof out.page));
  if (status != 3) {
    check(out.version[0] == 0 && out.page[0] == 0);
    return 0;
  }
  check(http == 200 && std::strncmp(out.page, "https://", 8) == 0);
  for (const char *p = out.page; *p != 0; ++p)
    check(static_cast<uint8_t>(*p) > 0x20 && static_cast<uint8_t>(*p) != 0x7F);
  uint32_t newer[3] = {}, now[3] = {};
  check(kestrin_update_parse_version(out.version, newer) == 1);
  check(kestrin_update_parse_version(running.c_str(), now) == 1 && kestrin_update_compare(newer, now) > 0);
  return 0;
}
