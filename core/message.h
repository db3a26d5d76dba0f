// One sentence for the user, written into a caller's message buffer (lower case, no final full stop). The
// buffer may be absent (null or size 0); the text is cut to fit and always terminated.
#pragma once

#include <cstddef>

[[gnu::format(printf, 3, 4)]] void kestrin_message_set(char *msg, size_t msg_size, const char *format, ...);

// The same, answering -1, so that a refusal reads `return kestrin_message_refuse(msg, size, "...");`.
[[gnu::format(printf, 3, 4)]] int kestrin_message_refuse(char *msg, size_t msg_size, const char *format, ...);
