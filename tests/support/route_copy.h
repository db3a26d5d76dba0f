// A read route written back whole through the route writer: its header, then its four lists merged by frame
// (at one frame: keys, actions, cheats, settings, each in list order), at least at the route's own format.
#pragma once

#include <cstdint>
#include <string>

#include "session/route.h"

namespace kestrin::test {

// 0 when every line was written and the file closed; -1 when the writer refused a line or the file failed.
int write_route_copy(const kestrin_route &route, const char *path);

// The four lists as text, one entry a line, every field given; with collapse_masks a key change to the mask
// already held is left out (the writer writes none).
std::string route_lists_text(const kestrin_route &route, bool collapse_masks);

}  // namespace kestrin::test
