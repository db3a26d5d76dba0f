#include "session/session_options.h"

#include <cstring>

void kestrin_session_defaults(kestrin_session_options *options) {
  std::memset(options, 0, sizeof *options);
  options->neighbours = 1;
  options->sdl.window_scale = 4;
}
