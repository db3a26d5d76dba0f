// Library calls a hostile mod makes to hold a frame inside one C function of Lua's library: counts given as
// numeric strings or floats, a __len that answers one thing and then another, elements read and written through
// C functions set as __index and __newindex (rawlen answers a number, rawequal writes nothing), and gsub replacements that expand at every match. Each is a
// keeper's conversation; the sandbox must stop the mod within the frame it runs in, with a sentence of the
// budget. Shared by the sandbox's tests and bench_mods.
#pragma once

#include <vector>

namespace mod_library_cases {

struct library_case {
  const char *name;
  const char *body;  // the keeper's conversation
};

// main.lua's own lines, run while the mod loads: the helpers the cases use.
constexpr const char *library_helpers =
    "big = 900000\n"
    "long_text = string.rep('x', big)\n"
    "function two_faced(meta, long)\n"
    "  local calls = 0\n"
    "  meta.__len = function() calls = calls + 1 if calls % 2 == 1 then return 1 end return long end\n"
    "  return setmetatable({}, meta)\n"
    "end\n"
    "function c_backed()\n"
    "  return setmetatable({}, { __len = function() return big end, __index = rawlen, __newindex = rawequal })\n"
    "end\n";

inline const std::vector<library_case> &library_cases() {
  static const std::vector<library_case> cases = {
      // Counts and ranges as numeric strings.
      {"rep_numeric_string", "local s = (''):rep('1e9')"},
      {"rep_separator_numeric_string", "local s = ('x'):rep('1e8', '')"},
      {"move_numeric_string", "table.move({}, '1', '1e9', 1)"},
      {"concat_numeric_string", "table.concat({}, '', '1', '1e9')"},
      {"unpack_numeric_string", "while true do table.unpack({}, '1', '900000') end"},
      {"codepoint_numeric_string", "while true do utf8.codepoint(long_text, '1', '-1') end"},
      {"gsub_numeric_string_count", "long_text:gsub('', '%0%0', '1e6')"},
      // A __len answering 1, then the long length (an integer, a float, a numeric string).
      {"insert_two_faced_len", "local t = two_faced({}, big) while true do table.insert(t, 1, 1) end"},
      {"remove_two_faced_len", "local t = two_faced({}, big) while true do table.remove(t, 1) end"},
      {"concat_two_faced_len", "local t = two_faced({ __index = rawlen }, big) while true do table.concat(t) end"},
      {"unpack_two_faced_len", "local t = two_faced({}, big) while true do table.unpack(t) end"},
      {"sort_two_faced_len", "local t = two_faced({}, big) while true do table.sort(t) end"},
      {"insert_float_len", "local t = two_faced({}, big + 0.0) while true do table.insert(t, 1, 1) end"},
      {"concat_string_len",
       "local t = two_faced({ __index = rawlen }, tostring(big)) while true do table.concat(t) end"},
      // Elements through C functions.
      {"insert_c_index", "table.insert(c_backed(), 1, 1)"},
      {"remove_c_index", "table.remove(c_backed(), 1)"},
      {"concat_c_index", "table.concat(c_backed())"},
      {"unpack_c_index", "table.unpack(c_backed())"},
      {"sort_c_index", "table.sort(c_backed())"},
      {"move_c_index", "local t = c_backed() table.move(t, 1, big, 2)"},
      {"unpack_string_c_index", "getmetatable('').__index = rawlen table.unpack(long_text)"},
      {"gsub_table_c_index", "long_text:gsub('', setmetatable({}, { __index = rawlen }))"},
      {"gsub_c_function", "long_text:gsub('', rawlen)"},
      // Replacements expanded at every match.
      {"gsub_whole_match", "long_text:gsub('', ('%0'):rep(1000))"},
      {"gsub_position_capture", "long_text:gsub('()', ('%1'):rep(1000))"},
      {"gsub_empty_capture", "string.rep('x', 1000):gsub('(x-)', ('%1'):rep(4000))"},
  };
  return cases;
}

}  // namespace mod_library_cases
