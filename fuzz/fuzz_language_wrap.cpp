// Fuzz target: the compact text's line breaker over hostile texts. The input's first byte chooses the line width
// (8 to 256 pixels, a multiple of 8), the second the language and whether the wrap first learns the text itself;
// the rest is the text, measured with the synthetic proportional font. Whatever the answer, nothing is written
// past the output's room; a text laid out again keeps every byte but its spaces, line breaks and hyphens in
// order, carries the same commands, fits its width, needs no more boxes and is never longer, and its recorded
// pages lie inside it in order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/language/language_wrap.h"
#include "support/wrap_font.h"

namespace {

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "language wrap: %s\n", what);
    std::abort();
  }
}

// Everything but spaces, line breaks and hyphens, commands with their parameter; and the number of hyphens.
std::vector<uint8_t> skeleton(const std::vector<uint8_t> &text, size_t *hyphens) {
  std::vector<uint8_t> out;
  *hyphens = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const uint8_t byte = text[at];
    if (byte >= 0x02 && byte <= 0x0F && at + 1 < text.size()) {
      out.insert(out.end(), {byte, text[++at]});
    } else if (byte == '-') {
      ++*hyphens;
    } else if (byte != ' ' && byte != 0x01) {
      out.push_back(byte);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const kestrin_game_font font = kestrin::test::wrap_font();
  const uint32_t pixels = 8u * (data[0] % 32u + 1u);
  kestrin_language_wrap *wrap = language_wrap_new(&font, pixels, data[1] % 6u);
  check(wrap != nullptr, "no wrap");
  const std::vector<uint8_t> text(data + 2, data + size);
  if ((data[1] & 0x80) != 0) language_wrap_learn(wrap, text.data(), text.size());
  // The output's room is exactly the text's, with a guard after it.
  std::vector<uint8_t> output(text.size() + 16, 0xA5);
  size_t length = 0;
  uint32_t starts[4], ends[4], count = 0;
  const int answer = language_wrap_text_pages(wrap, text.data(), text.size(), output.data(), text.size(), &length,
                                              starts, ends, 4, &count);
  for (size_t i = text.size(); i < output.size(); ++i) check(output[i] == 0xA5, "written past the output");
  check(answer >= 0 && answer <= 2, "an unknown answer");
  if (answer != language_wrap_laid_out) {
    check(length == 0 && count == 0, "an unchanged text reports a layout");
  } else {
    output.resize(length);
    check(length <= text.size() && length != 0, "a layout longer than its text");
    size_t hyphens_in = 0, hyphens_out = 0;
    check(skeleton(text, &hyphens_in) == skeleton(output, &hyphens_out), "the skeletons differ");
    check(hyphens_out <= hyphens_in, "a hyphen added");
    check(kestrin_text_same_commands(text.data(), text.size(), output.data(), length) == 1, "other commands");
    check(language_wrap_fits(wrap, output.data(), length) == 1, "a line does not fit");
    check(language_text_boxes(output.data(), length) <= language_text_boxes(text.data(), text.size()), "more boxes");
    check(count != 0, "a layout without a page");
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count && i < 4; ++i) {
      check(previous <= starts[i] && starts[i] < ends[i] && ends[i] <= length, "a page outside the layout");
      previous = ends[i];
    }
  }
  uint8_t targets[8];
  check(language_text_inline_targets(text.data(), text.size(), targets, 8) <= 8, "targets past the capacity");
  language_text_boxes(text.data(), text.size());
  language_wrap_free(wrap);
  return 0;
}
