// The route reader over hostile text: a route that reads is written back through the writer (its own format
// as the minimum, its four lists merged by frame) and read again; the lists must come back the same, a key
// change to the mask already held collapsed on both sides (the writer writes a mask only when it changes). A
// route whose last mask holds a key must end at the same frame: the writer writes a mask still held at the end
// once more at the last frame, so that a replay holds it there (a released one ends the route at its release).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/route.h"
#include "support/route_copy.h"

namespace {

const std::string &copy_path() {
  static const std::string path = "/tmp/fuzz_route-" + std::to_string(::getpid()) + ".route";
  return path;
}

[[noreturn]] void fault(const char *what, const char *message) {
  std::fprintf(stderr, "route: %s%s%s\n", what, message ? ": " : "", message ? message : "");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin_route first{};
  char message[256];
  if (kestrin_route_read_text(reinterpret_cast<const char *>(data), size, &first, message, sizeof message) != 0)
    return 0;
  const std::string path = copy_path();
  if (kestrin::test::write_route_copy(first, path.c_str()) != 0) fault("the writer refused a line it read", nullptr);
  kestrin_route second{};
  if (kestrin_route_read(path.c_str(), &second, message, sizeof message) != 0)
    fault("the written route does not read", message);
  if (kestrin::test::route_lists_text(first, true) != kestrin::test::route_lists_text(second, true))
    fault("the written route reads back differently", nullptr);
  const bool held_at_the_end = first.key_count != 0 && first.keys[first.key_count - 1].mask != 0;
  if (held_at_the_end && kestrin_route_last_frame(&first) != kestrin_route_last_frame(&second))
    fault("the written route ends at another frame with a key held", nullptr);
  kestrin_route_free(&first);
  kestrin_route_free(&second);
  std::remove(path.c_str());
  return 0;
}
