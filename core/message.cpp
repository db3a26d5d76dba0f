#include "core/message.h"

#include <cstdarg>
#include <cstdio>

namespace {

void write(char *msg, size_t msg_size, const char *format, va_list args) {
  if (msg == nullptr || msg_size == 0) return;
  std::vsnprintf(msg, msg_size, format, args);
}

}  // namespace

void kestrin_message_set(char *msg, size_t msg_size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write(msg, msg_size, format, args);
  va_end(args);
}

int kestrin_message_refuse(char *msg, size_t msg_size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write(msg, msg_size, format, args);
  va_end(args);
  return -1;
}
