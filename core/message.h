// One sentence for the user, written into a caller's message buffer (lower case, no final full stop). The
// buffer may be absent (null or size 0); the text is always terminated, and one too long is cut at a character
// start and ends in "…" (E2 80 A6) where the buffer holds more than that mark: never cut without a mark.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

[[gnu::format(printf, 3, 4)]] void kestrin_message_set(char *msg, size_t msg_size, const char *format, ...);
[[gnu::format(printf, 3, 0)]] void kestrin_message_vset(char *msg, size_t msg_size, const char *format, va_list args);

// The same, answering -1, so that a refusal reads `return kestrin_message_refuse(msg, size, "...");`.
[[gnu::format(printf, 3, 4)]] int kestrin_message_refuse(char *msg, size_t msg_size, const char *format, ...);

// Writes the source (length bytes) with a stretch of its middle replaced by "…" (E2 80 A6) and a zero byte. The
// head keeps the first (length - cut) / 2 bytes, moved back to a character start; the tail begins `cut` bytes
// after that first head end, moved forward to a character start. A cut above the length counts as the length.
// The destination holds length - cut + 4 bytes.
void kestrin_message_cut_middle(const char *source, size_t length, size_t cut, char *destination);

// A sentence naming a path: `before`, the path, then `after` formatted with the arguments. When the whole does not
// fit the buffer, the path is shortened in its middle ("first part…last part") to the room the rest leaves, so
// that what follows it (the reason) is never cut; only when the rest alone leaves no room is the sentence cut (and
// marked, as above).
[[gnu::format(printf, 5, 6)]] void kestrin_message_path(char *msg, size_t msg_size, const char *before,
                                                        const char *path, const char *after, ...);
// The same with the arguments of `after` in a va_list.
[[gnu::format(printf, 5, 0)]] void kestrin_message_vpath(char *msg, size_t msg_size, const char *before,
                                                         const char *path, const char *after, va_list args);

// The words that agree with a count: `one` for exactly 1, `many` for any other (0 included), as in "%u frame%s"
// with (n), the ending alone, or "%u %s" with (n, "hit costs", "hits cost").
constexpr const char *kestrin_message_plural(uint64_t count, const char *one = "", const char *many = "s") {
  return count == 1 ? one : many;
}

// Names joined as a sentence lists them: "a", "a and b", "a, b and c"; empty for none.
std::string kestrin_message_names(std::span<const char *const> names);
