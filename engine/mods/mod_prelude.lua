-- The prelude: the first chunk of every mod's Lua state. It receives the host's primitives as its one
-- argument, keeps them to itself, and builds the only world a mod's files see: a sandboxed environment whose
-- functions give the same results on every run, the declarations of main.lua (mod), what a mod may read and ask
-- of the game (game), and conversations (the talk object, the drawing context g, the text box and scenes). It returns the entry table through which the
-- host runs main.lua and starts conversations.
--
-- Error levels count from the raising function: a check made in an interface function raises at level 2 (the
-- mod's call); `call` raises at level 3 (call, the interface function, the mod). Interface functions must
-- therefore never tail-call `call`: `return (call(...))` keeps their frame.
local host = ...

local lua_type, lua_tostring, lua_tonumber, select = type, tostring, tonumber, select
local math_type, math_tointeger, math_ult, max_integer = math.type, math.tointeger, math.ult, math.maxinteger
local lua_setmetatable, lua_getmetatable = setmetatable, getmetatable
local rawget, rawset, rawequal, rawlen, raw_next = rawget, rawset, rawequal, rawlen, next
local error, pcall = error, pcall
local string_byte, string_find, string_match, string_sub, string_gmatch, string_gsub =
  string.byte, string.find, string.match, string.sub, string.gmatch, string.gsub
local table_pack, table_unpack, table_sort, table_concat = table.pack, table.unpack, table.sort, table.concat
local coroutine_create, coroutine_yield = coroutine.create, coroutine.yield

local host_charge, host_wrap, host_length, host_prefix = host.charge, host.wrap, host.length, host.prefix
local surface = host.surface
local surface_clear, surface_rect, surface_sprite, surface_text = surface.clear, surface.rect, surface.sprite,
  surface.text
local game_name = host.game

-- Calls a primitive protected; a failure is raised again at the mod's line. All results come back.
local function call(f, ...)
  local results = table_pack(pcall(f, ...))
  if not results[1] then error(results[2], 3) end
  return table_unpack(results, 2, results.n)
end

-- Passes call's results on: `return pass(call(...))` keeps the caller's frame, where `return call(...)`, a
-- tail call, would not.
local function pass(...) return ... end

---------------------------------------------------------------------------------------------------------------
-- Values without addresses, keys in a fixed order.

local function sandbox_tostring(v)
  local kind = lua_type(v)
  if kind == "table" then
    local meta = lua_getmetatable(v)
    if lua_type(meta) == "table" and rawget(meta, "__tostring") ~= nil then return lua_tostring(v) end
    return "table"
  elseif kind == "function" or kind == "thread" or kind == "userdata" then
    return kind
  end
  return lua_tostring(v)
end

local function rank(key)
  local kind = lua_type(key)
  if kind == "number" then return 1 elseif kind == "string" then return 2 elseif kind == "boolean" then return 3 end
  -- rank, keys_in_order, pairs or next, the mod: level 4.
  error("pairs: a table keyed by a " .. kind .. " has no fixed order; key it by numbers or strings", 4)
end

-- The sort of a table's string keys compares them in C: n x ceil(log2(n + 1)) x (the longest key's length / 16)
-- units, as table.sort pays. Raised at the mod's line (level 4: this function, keys_in_order, pairs or next).
local function charge_key_order(strings)
  local n = #strings
  if n < 2 then return end
  local longest, levels, m = 0, 0, n
  for i = 1, n do
    local length = #strings[i]
    if length > longest then longest = length end
  end
  while m > 0 do
    levels = levels + 1
    m = m // 2
  end
  local ok, message = pcall(host_charge, n * levels * (longest / 16))
  if not ok then error(message, 4) end
end

-- The table's keys: numbers ascending, then strings ascending, then false before true.
local function keys_in_order(t)
  local numbers, strings, has_false, has_true = {}, {}, false, false
  for key in raw_next, t do
    local r = rank(key)
    if r == 1 then
      numbers[#numbers + 1] = key
    elseif r == 2 then
      strings[#strings + 1] = key
    elseif key then
      has_true = true
    else
      has_false = true
    end
  end
  charge_key_order(strings)
  table_sort(numbers)
  table_sort(strings)
  local keys = numbers
  for i = 1, #strings do keys[#keys + 1] = strings[i] end
  if has_false then keys[#keys + 1] = false end
  if has_true then keys[#keys + 1] = true end
  return keys
end

local function check_table(t, name)
  if lua_type(t) ~= "table" then
    error("bad argument #1 to '" .. name .. "' (table expected, got " .. lua_type(t) .. ")", 3)
  end
end

local function sandbox_pairs(t)
  check_table(t, "pairs")
  local keys = keys_in_order(t)
  local i = 0
  local function iterate()
    i = i + 1
    local key = keys[i]
    if key == nil then return nil end
    return key, t[key]
  end
  return iterate, t, nil
end

local function sandbox_next(t, key)
  check_table(t, "next")
  local keys = keys_in_order(t)
  if key == nil then
    local first = keys[1]
    if first == nil then return nil end
    return first, t[first]
  end
  for i = 1, #keys do
    if rawequal(keys[i], key) then
      local following = keys[i + 1]
      if following == nil then return nil end
      return following, t[following]
    end
  end
  error("next: the key is not in the table", 2)
end

---------------------------------------------------------------------------------------------------------------
-- The metatable guard: no finalizers or weak tables, whose timing is the collector's.

local gc_message = "__gc and __mode are not allowed in a mod (the collector's timing is not a mod's to rely on)"
-- The Lua library this program links (5.4.4 as Debian 12 patches it) keeps a pointer into the stack across a
-- __concat metamethod, which may move the stack: a concatenation through one could corrupt the state's memory.
local concat_message = "__concat is not allowed in a mod (a concatenation through a metamethod is not safe here)"
local guarded = {}

local function guard_newindex(t, key, value)
  if key == "__gc" or key == "__mode" then error(gc_message, 2) end
  if key == "__concat" then error(concat_message, 2) end
  rawset(t, key, value)
end
local guard = { __newindex = guard_newindex, __metatable = false }

-- Puts the guard on a metatable of the prelude's own that a mod reaches with getmetatable.
local function guarded_metatable(meta)
  lua_setmetatable(meta, guard)
  guarded[meta] = true
  return meta
end

local function sandbox_setmetatable(t, meta)
  if meta ~= nil then
    if lua_type(meta) ~= "table" then error("setmetatable: a metatable is a table", 2) end
    if rawget(meta, "__gc") ~= nil or rawget(meta, "__mode") ~= nil then error("setmetatable: " .. gc_message, 2) end
    if rawget(meta, "__concat") ~= nil then error("setmetatable: " .. concat_message, 2) end
    if not guarded[meta] then
      local outer = lua_getmetatable(meta)
      if outer == nil then
        lua_setmetatable(meta, guard)
      elseif guarded[outer] then
        -- One table as the metatable of another (inheritance): assignments to meta go through outer.
        if rawget(outer, "__newindex") == nil then rawset(outer, "__newindex", guard_newindex) end
      else
        error("setmetatable: a table whose metatable is hidden cannot be a metatable", 2)
      end
      guarded[meta] = true
    end
  end
  return (call(lua_setmetatable, t, meta))
end

---------------------------------------------------------------------------------------------------------------
-- Library copies; work done outside Lua is charged to the frame's budget.

local function copy(library, without)
  local out = {}
  for name, f in raw_next, library do
    if not without[name] then out[name] = f end
  end
  return out
end

local sandbox_string = copy(string, { dump = true })
local sandbox_table = copy(table, {})
local sandbox_utf8 = copy(utf8, {})
local sandbox_math = copy(math, { random = true, randomseed = true })

local lua_format = string.format

-- Whether a format shows an address: "%p" anywhere (so "%%p" too), or any conversion p, whatever its flags,
-- width and precision. A conversion's letter is the first character after its "%" that is none of the flags,
-- digits and dot Lua's format reads there.
local function shows_address(pattern)
  if string_find(pattern, "%p", 1, true) then return true end
  local at = string_find(pattern, "%", 1, true)
  while at do
    local letter = string_match(pattern, "^[-+ #0-9.]*(.)", at + 1)
    if letter == "p" then return true end
    -- "%%" is a plain percent sign; any other letter ends its conversion.
    at = string_find(pattern, "%", at + (letter and 2 or 1), true)
  end
  return false
end

function sandbox_string.format(pattern, ...)
  if lua_type(pattern) == "string" and shows_address(pattern) then
    error("string.format: %p shows an address, which is not the same from run to run", 2)
  end
  local arguments = table_pack(...)
  for i = 1, arguments.n do
    local kind = lua_type(arguments[i])
    if kind == "table" or kind == "function" or kind == "thread" or kind == "userdata" then
      arguments[i] = sandbox_tostring(arguments[i])
    end
  end
  return pass(call(lua_format, pattern, table_unpack(arguments, 1, arguments.n)))
end

-- The quantifiers of a pattern: * + - ? outside escapes and sets, and each %b (a balance search tries every
-- length from each start, as a quantifier does).
local function quantifiers(pattern)
  local count, i, n = 0, 1, #pattern
  while i <= n do
    local c = string_byte(pattern, i)
    if c == 37 then -- %
      if string_byte(pattern, i + 1) == 98 then count = count + 1 end -- %b
      i = i + 2
    elseif c == 91 then -- [
      i = i + 1
      if string_byte(pattern, i) == 94 then i = i + 1 end -- ^
      if string_byte(pattern, i) == 93 then i = i + 1 end -- ] as the set's first member
      while i <= n and string_byte(pattern, i) ~= 93 do
        if string_byte(pattern, i) == 37 then i = i + 2 else i = i + 1 end
      end
      i = i + 1
    else
      if c == 42 or c == 43 or c == 45 or c == 63 then count = count + 1 end
      i = i + 1
    end
  end
  return count
end

local pattern_limit = 10000000

-- n^(q + 1) x m, multiplied out only until it passes the limit.
local function pattern_cost(n, q, m)
  if n <= 1 then return n * m end
  local cost = m
  for _ = 1, q + 1 do
    cost = cost * n
    if cost > pattern_limit then break end
  end
  return cost
end

-- A subject or pattern as the string functions read it: a string, or a number written as Lua writes it; nil
-- for anything the function refuses.
local function as_text(value)
  local kind = lua_type(value)
  if kind == "string" then return value elseif kind == "number" then return lua_tostring(value) end
  return nil
end

-- The work of a search: refused when it could take too long for a frame, else n units. Raised at level 3
-- (pattern_work, the string function, the mod).
local function pattern_work(name, subject, pattern, plain)
  subject, pattern = as_text(subject), as_text(pattern)
  if subject == nil or pattern == nil then return 0 end
  local n = #subject
  local cost
  if plain then cost = n * #pattern else cost = pattern_cost(n, quantifiers(pattern), #pattern) end
  if cost > pattern_limit then
    error("string." .. name .. ": this pattern on a string of " .. n ..
      " characters could take too long for a frame; use fewer * + - ?", 3)
  end
  return n
end

-- An integer argument as the library converts it: an integer, a float of an integral value, or a string that
-- converts to one; nil for anything it refuses.
local function as_integer(value)
  local kind = lua_type(value)
  if kind == "string" then
    value = lua_tonumber(value)
    if value == nil then return nil end
  elseif kind ~= "number" then
    return nil
  end
  return math_tointeger(value)
end

-- gsub's work beyond the search: a replacement text is walked at every match, each % a step (a capture copied,
-- a position written), the rest copied at 16 bytes a unit. There are at most n + 1 matches, or max of them.
local function expansion_work(subject, replacement, max)
  subject, replacement = as_text(subject), as_text(replacement)
  if subject == nil or replacement == nil then return 0 end
  local matches = #subject + 1
  local limit = as_integer(max)
  if limit ~= nil and limit < matches then matches = limit end
  if matches <= 0 then return 0 end
  local _, percents = string_gsub(replacement, "%%", "")
  return matches * (percents + #replacement / 16)
end

-- A replacement looked up or called from C costs more than its own instructions at every match: the call, the
-- match made a string for it and the result converted back.
local replacement_call_work = 16

-- gsub's replacement as gsub will use it: a table is looked up and a function called at every match, from C, where
-- a metamethod or a C function behind it would count no instruction; through a function of the sandbox each
-- match counts, whatever stands behind, and is charged its call.
local function counted_replacement(replacement)
  local kind = lua_type(replacement)
  if kind == "table" then
    return function(key)
      host_charge(replacement_call_work)
      return replacement[key]
    end
  end
  if kind == "function" then
    return function(...)
      host_charge(replacement_call_work)
      return replacement(...)
    end
  end
  return replacement
end

for _, name in ipairs({ "find", "match", "gmatch", "gsub" }) do
  local original = string[name]
  sandbox_string[name] = function(subject, pattern, a, b)
    local work = pattern_work(name, subject, pattern, name == "find" and b)
    if name == "gsub" then
      work = work + expansion_work(subject, a, b)
      a = counted_replacement(a)
    end
    call(host_charge, work)
    return pass(call(original, subject, pattern, a, b))
  end
end

local lua_rep = string.rep
function sandbox_string.rep(text, n, separator)
  local count = as_integer(n)
  if count ~= nil and count > 0 then
    call(host_charge, count + (#sandbox_tostring(text) + #sandbox_tostring(separator or "")) * count / 16)
  end
  if separator == nil then return pass(call(lua_rep, text, n)) end
  return pass(call(lua_rep, text, n, separator))
end

-- The results of a protected call passed on as they stand (call's table would double the work of a function
-- with many results), or its error raised again at level 2: the function that tail-calls this one is gone
-- from the stack, so level 2 is the mod's line.
local function passed_on(ok, ...)
  if ok then return ... end
  error((...), 2)
end

-- A library function whose work outside Lua is charged before it runs: units(...) reckons it from the
-- arguments, never raising for arguments the function itself refuses (those are charged nothing).
local function charged(original, units)
  return function(...)
    local work = units(...)
    if work ~= work then work = 0 end -- NaN: arguments the function refuses
    call(host_charge, work)
    return passed_on(pcall(original, ...))
  end
end

local function text_units(text)
  if lua_type(text) == "string" then return #text / 16 end
  return 0
end
for _, name in ipairs({ "upper", "lower", "reverse" }) do
  sandbox_string[name] = charged(string[name], text_units)
end
for _, name in ipairs({ "len", "offset" }) do
  sandbox_utf8[name] = charged(utf8[name], text_units)
end

-- A position argument as Lua reads it, the default when absent; none when Lua will refuse it.
local function position(value, default)
  if value == nil then return default end
  return as_integer(value)
end

-- A position counted from the end when negative, as Lua's string functions read one; 0 before the first.
local function from_end(at, length)
  if at >= 0 then return at elseif -at > length then return 0 end
  return length + at + 1
end

-- string.byte: one unit a value, the values of positions i to j.
local function byte_units(text, i, j)
  local kind = lua_type(text)
  if kind ~= "string" and kind ~= "number" then return 0 end
  local length = #lua_tostring(text)
  local first = position(i, 1)
  if first == nil then return 0 end
  first = from_end(first, length)
  if first < 1 then first = 1 end
  local last = position(j, first)
  if last == nil then return 0 end
  last = from_end(last, length)
  if last > length then last = length end
  if last < first then return 0 end
  return last - first + 1
end
sandbox_string.byte = charged(string.byte, byte_units)

-- utf8.codepoint: the text's length / 16 and one unit a value (at most one a byte of positions i to j).
local function codepoint_units(text, i, j)
  local kind = lua_type(text)
  if kind ~= "string" and kind ~= "number" then return 0 end
  local length = #lua_tostring(text)
  local units = length / 16
  local first = position(i, 1)
  if first == nil then return units end
  first = from_end(first, length)
  local last = position(j, first)
  if last == nil then return units end
  last = from_end(last, length)
  if first < 1 or last > length or last < first then return units end
  return units + last - first + 1
end
sandbox_utf8.codepoint = charged(utf8.codepoint, codepoint_units)

-- string.pack, packsize and unpack: the format's length and the data's length / 16; pack and unpack also
-- item_units for each item of the format (an option letter), the library's work for the value it writes or reads
-- (an integer's bytes one by one, a value taken from or pushed on the stack). The bytes pack makes are charged as
-- its buffer grows. The format is charged its length before its items are counted.
local item_units = 16
local function format_units(format)
  local kind = lua_type(format)
  if kind == "string" or kind == "number" then return #lua_tostring(format) end
  return 0
end
local function item_count(format)
  local length = format_units(format)
  if length == 0 then return 0 end
  call(host_charge, length)
  local _, items = string_gsub(lua_tostring(format), "%a", "")
  return items
end
local function pack_units(format, ...)
  local values, data = table_pack(...), 0
  for i = 1, values.n do
    if lua_type(values[i]) == "string" then data = data + #values[i] end
  end
  return item_count(format) * item_units + data / 16
end
local function unpack_units(format, data)
  return item_count(format) * item_units + text_units(data)
end
sandbox_string.pack = charged(string.pack, pack_units)
sandbox_string.packsize = charged(string.packsize, format_units)
sandbox_string.unpack = charged(string.unpack, unpack_units)

-- The table functions. On a plain table (no metatable) the library's C loop runs, charged from the length and
-- the counts it will use: the raw length, and positions converted as Lua converts them. A table with a metatable,
-- or a string (whose metatable a mod may give __index, __newindex and __len), may answer its length and
-- elements through metamethods, C functions among them, whose cost no charge can know: the work then runs in the
-- sandbox's own loops below, the length taken once as the library takes it, every element counting as
-- instructions. Their errors are the library's own sentences.

local int_max = 2147483647
local stack_limit = 1000000 -- values Lua's stack holds
local string_metatable = lua_getmetatable("")

local function through_metamethods(t)
  local kind = lua_type(t)
  return kind == "string" or (kind == "table" and lua_getmetatable(t) ~= nil)
end

local function argument_error(arg, name, problem)
  error("bad argument #" .. arg .. " to '" .. name .. "' (" .. problem .. ")", 0)
end

-- The library's check of a table argument: a table, or a value whose metatable gives what the function uses.
local function check_table_like(t, arg, name, fields)
  if lua_type(t) == "table" then return end
  if lua_type(t) == "string" then
    local usable = true
    for i = 1, #fields do
      if rawget(string_metatable, fields[i]) == nil then usable = false end
    end
    if usable then return end
  end
  argument_error(arg, name, "table expected, got " .. lua_type(t))
end

local function checked_integer(value, arg, name)
  local n = as_integer(value)
  if n ~= nil then return n end
  local kind = lua_type(value)
  if kind == "number" or (kind == "string" and lua_tonumber(value) ~= nil) then
    argument_error(arg, name, "number has no integer representation")
  end
  argument_error(arg, name, "number expected, got " .. kind)
end

-- The length as the library takes it, once: the # operator (its __len), converted to an integer.
local function length_of(t)
  local n = as_integer(#t)
  if n == nil then error("object length is not an integer", 0) end
  return n
end

local read, write, read_write = { "__index", "__len" }, { "__newindex", "__len" }, { "__index", "__newindex", "__len" }

local function looped_insert(t, ...)
  check_table_like(t, 1, "insert", read_write)
  local e = length_of(t) + 1
  local count = select("#", ...)
  if count == 1 then
    t[e] = ...
    return
  end
  if count ~= 2 then error("wrong number of arguments to 'insert'", 0) end
  local pos, value = ...
  pos = checked_integer(pos, 2, "insert")
  if not math_ult(pos - 1, e) then argument_error(2, "insert", "position out of bounds") end
  for i = e, pos + 1, -1 do t[i] = t[i - 1] end
  t[pos] = value
end

local function looped_remove(t, ...)
  check_table_like(t, 1, "remove", read_write)
  local size = length_of(t)
  local pos = size
  if select("#", ...) > 0 and (...) ~= nil then pos = checked_integer((...), 2, "remove") end
  if pos ~= size and math_ult(size, pos - 1) then argument_error(2, "remove", "position out of bounds") end
  local result = t[pos]
  while pos < size do
    t[pos] = t[pos + 1]
    pos = pos + 1
  end
  t[pos] = nil
  return result
end

local function looped_move(a1, f, e, t, a2)
  f, e, t = checked_integer(f, 2, "move"), checked_integer(e, 3, "move"), checked_integer(t, 4, "move")
  local destination = a2
  if destination == nil then destination = a1 end
  check_table_like(a1, 1, "move", { "__index" })
  check_table_like(destination, a2 == nil and 1 or 5, "move", { "__newindex" })
  if e >= f then
    if not (f > 0 or e < max_integer + f) then argument_error(3, "move", "too many elements to move") end
    local n = e - f + 1
    if t > max_integer - n + 1 then argument_error(4, "move", "destination wrap around") end
    if t > e or t > f or (a2 ~= nil and not (a1 == destination)) then
      for i = 0, n - 1 do destination[t + i] = a1[f + i] end
    else
      for i = n - 1, 0, -1 do destination[t + i] = a1[f + i] end
    end
  end
  return destination
end

-- concat and unpack gather the elements into a plain table, then let the library join or return them.
local function looped_concat(t, separator, i, j)
  check_table_like(t, 1, "concat", read)
  local last = length_of(t)
  local kind = lua_type(separator)
  if separator ~= nil and kind ~= "string" and kind ~= "number" then
    argument_error(2, "concat", "string expected, got " .. kind)
  end
  local first = 1
  if i ~= nil then first = checked_integer(i, 3, "concat") end
  if j ~= nil then last = checked_integer(j, 4, "concat") end
  local parts, count = {}, 0
  for index = first, last do
    local value = t[index]
    local value_kind = lua_type(value)
    if value_kind ~= "string" and value_kind ~= "number" then
      error("invalid value (at index " .. index .. ") in table for 'concat'", 0)
    end
    count = count + 1
    parts[count] = value
  end
  host_charge(count)
  return table_concat(parts, separator)
end

local function looped_unpack(t, i, j)
  local first, last = 1, nil
  if i ~= nil then first = checked_integer(i, 2, "unpack") end
  if j ~= nil then last = checked_integer(j, 3, "unpack") else last = length_of(t) end
  if first > last then return end
  local count = last - first
  if not math_ult(count, stack_limit) then error("too many results to unpack", 0) end
  local values = {}
  for index = 0, count do values[index + 1] = t[first + index] end
  host_charge(count + 1)
  return table_unpack(values, 1, count + 1)
end

-- ceil(log2(n + 1)) for n of 1 or more: the levels of a sort's comparisons.
local function sort_levels(n)
  local levels = 0
  while n > 0 do
    levels = levels + 1
    n = n // 2
  end
  return levels
end

-- A sort of n values: n x 16; without a comparator Lua compares the values in C, so also n x ceil(log2(n + 1))
-- x (the longest string value's length / 16). A comparator runs in Lua.
local function charge_sort(t, n, comparator)
  if n <= 0 then return end
  host_charge(n * 16)
  if comparator ~= nil then return end
  local longest = 0
  for i = 1, n do
    local value = rawget(t, i)
    if lua_type(value) == "string" and #value > longest then longest = #value end
  end
  host_charge(n * sort_levels(n) * (longest / 16))
end

-- The values are copied into a plain table that answers the same length (holes stay holes), sorted there by
-- the library and written back in order.
local function looped_sort(t, comparator)
  check_table_like(t, 1, "sort", read_write)
  local n = length_of(t)
  if n <= 1 then return end
  if n >= int_max then argument_error(1, "sort", "array too big") end
  if comparator ~= nil and lua_type(comparator) ~= "function" then
    argument_error(2, "sort", "function expected, got " .. lua_type(comparator))
  end
  local values = {}
  for i = 1, n do values[i] = t[i] end
  lua_setmetatable(values, { __len = function() return n end })
  charge_sort(values, n, comparator)
  table_sort(values, comparator)
  for i = 1, n do t[i] = values[i] end
end

-- A table function: its looped form for a value that may answer through metamethods, else the library's
-- function charged by units(...).
local function table_function(original, looped, units)
  local plain = charged(original, units)
  return function(t, ...)
    if through_metamethods(t) then return passed_on(pcall(looped, t, ...)) end
    return plain(t, ...)
  end
end

local function raw_length(t)
  if lua_type(t) ~= "table" then return 0 end
  return rawlen(t)
end

-- The elements first to last as the library counts them; last defaults to the raw length.
local function range_units(t, i, j)
  local first, last = position(i, 1), nil
  if j == nil then last = raw_length(t) else last = as_integer(j) end
  if first == nil or last == nil or last < first then return 0 end
  return last * 1.0 - first + 1
end

local function concat_units(t, _, i, j) return range_units(t, i, j) end

-- table.unpack: one unit a value. Lua refuses more values than its stack holds before doing any work.
local function table_unpack_units(t, i, j)
  local count = range_units(t, i, j)
  if count >= stack_limit then return 0 end
  return count
end

local function move_units(_, f, e)
  f, e = as_integer(f), as_integer(e)
  if f == nil or e == nil or e < f then return 0 end
  return e * 1.0 - f + 1
end

sandbox_table.insert = table_function(table.insert, looped_insert, raw_length)
sandbox_table.remove = table_function(table.remove, looped_remove, raw_length)
sandbox_table.concat = table_function(table.concat, looped_concat, concat_units)
sandbox_table.unpack = table_function(table.unpack, looped_unpack, table_unpack_units)

local plain_move = charged(table.move, move_units)
function sandbox_table.move(a1, f, e, t, a2)
  if through_metamethods(a1) or through_metamethods(a2) then return passed_on(pcall(looped_move, a1, f, e, t, a2)) end
  return plain_move(a1, f, e, t, a2)
end

function sandbox_table.sort(t, comparator)
  if through_metamethods(t) then return passed_on(pcall(looped_sort, t, comparator)) end
  if lua_type(t) == "table" then call(charge_sort, t, rawlen(t), comparator) end
  return pass(call(table_sort, t, comparator))
end

-- tonumber: a string's length / 16.
local sandbox_tonumber = charged(lua_tonumber, text_units)

-- Method calls on strings use the sandbox's functions; the strings' metatable, which a mod reaches with
-- getmetatable, carries the guard.
lua_getmetatable("").__index = sandbox_string
guarded_metatable(lua_getmetatable(""))

---------------------------------------------------------------------------------------------------------------
-- The environment.

local env = {}
local modules, loading = {}, {}

local function sandbox_print(...)
  local arguments = table_pack(...)
  local parts = {}
  for i = 1, arguments.n do parts[i] = sandbox_tostring(arguments[i]) end
  call(host.print, table_concat(parts, "\t"))
end

local function sandbox_require(name)
  if lua_type(name) ~= "string" or not string_find(name, "^[%w_]+$") then
    error("require: a module is a file of the mod, named with letters, digits and _ (got " ..
      sandbox_tostring(name) .. ")", 2)
  end
  local value = modules[name]
  if value ~= nil then return value end
  if loading[name] then error("require: " .. name .. " requires itself", 2) end
  loading[name] = true
  local file = name .. ".lua"
  local ok, result = pcall(host.run_file, file, env)
  loading[name] = nil
  if not ok then
    -- The module's own errors carry its file and line; the missing file is the mod's line.
    if result == "the mod has no file " .. file then error(result, 2) end
    error(result, 0)
  end
  if result == nil then result = true end
  modules[name] = result
  return result
end

---------------------------------------------------------------------------------------------------------------
-- mod: the declarations of main.lua.

local npcs = {}   -- NPC name -> conversation function
local houses = {} -- house name -> { placed = boolean, keeper = NPC name or nil }

local function is_name(value) return lua_type(value) == "string" and value ~= "" end

local mod_members = {}

function mod_members.description(text)
  if lua_type(text) ~= "string" then error("mod.description: give the mod's description, a string", 2) end
  call(host.description, text)
end

function mod_members.house(name, where)
  if not is_name(name) then error("mod.house: the first argument is the house's name", 2) end
  if houses[name] ~= nil then error("mod.house: " .. name .. " is declared twice", 2) end
  if lua_type(where) ~= "table" then
    error("mod.house: " .. name .. ": give { ages = { room = \"0/RR\", col = C, row = R } } (or seasons = ...)", 2)
  end
  local entry = where[game_name]
  if entry == nil then
    houses[name] = { placed = false }
    return
  end
  if lua_type(entry) ~= "table" then
    error("mod.house: " .. name .. ": give { ages = { room = \"0/RR\", col = C, row = R } } (or seasons = ...)", 2)
  end
  local room = lua_type(entry.room) == "string" and string_match(entry.room, "^0/(%x%x)$")
  if not room then
    error("mod.house: " .. name .. ": a house stands in an overworld room, written 0/RR in hexadecimal", 2)
  end
  call(host.house, name, lua_tonumber(room, 16), entry.col, entry.row)
  houses[name] = { placed = true }
end

function mod_members.npc(name, where, conversation)
  if not is_name(name) then error("mod.npc: the first argument is the NPC's name", 2) end
  if npcs[name] ~= nil then error("mod.npc: " .. name .. " is declared twice", 2) end
  if lua_type(where) ~= "table" or
    (lua_type(where.existing) ~= "table" and lua_type(where.house) ~= "string") then
    error("mod.npc: " .. name ..
      ": give { house = \"name\" } or { existing = { ages = \"G/RR\", seasons = \"G/RR\" } }", 2)
  end
  if lua_type(conversation) ~= "function" then
    error("mod.npc: " .. name .. ": the third argument is its conversation, a function", 2)
  end
  if lua_type(where.house) == "string" then
    local house_name = where.house
    local house = houses[house_name]
    if house == nil then
      error("mod.npc: " .. name .. ": no house " .. house_name .. " (mod.house declares it first)", 2)
    end
    if house.keeper ~= nil then
      error("mod.npc: " .. name .. ": the house " .. house_name .. " has a keeper already, " .. house.keeper, 2)
    end
    if house.placed then call(host.npc, name, house_name) end
    house.keeper = name
  else
    local room = where.existing[game_name]
    if room ~= nil then
      local group, number = nil, nil
      if lua_type(room) == "string" then group, number = string_match(room, "^(%x)/(%x%x)$") end
      if not group then
        error("mod.npc: " .. name .. ": a room is written G/RR in hexadecimal, as 3/f8", 2)
      end
      call(host.npc, name, lua_tonumber(group, 16), lua_tonumber(number, 16))
    end
  end
  npcs[name] = conversation
end

function mod_members.sprite(name, sheet)
  if lua_type(name) ~= "string" or lua_type(sheet) ~= "table" or lua_type(sheet.pixels) ~= "string" or
    lua_type(sheet.palette) ~= "table" then
    error("mod.sprite: give a name and { palette = { ... }, pixels = [[ ... ]] }", 2)
  end
  local rows = {}
  for line in string_gmatch(sheet.pixels .. "\n", "([^\n]*)\n") do
    -- Linear trims: "^%s*(.-)%s*$" would take quadratic time over a long run of inner spaces.
    local first = string_find(line, "%S")
    if first then rows[#rows + 1] = string_sub(line, first, (string_find(line, "%S%s*$"))) end
  end
  if #rows == 0 then error("mod.sprite: " .. name .. " has no pixels", 2) end
  local width = #rows[1]
  for i = 2, #rows do
    if #rows[i] ~= width then
      error("mod.sprite: " .. name .. ": row " .. i .. " is " .. #rows[i] .. " pixels wide, the first " .. width, 2)
    end
  end
  call(host.sprite, name, width, #rows, table_concat(rows), sheet.palette)
  return { width = width, height = #rows }
end

mod_members.storage = host.storage

local mod = lua_setmetatable({}, {
  __index = mod_members,
  __newindex = function(t, key, value)
    if key == "storage" then error("mod.storage: keep this table and change what it holds", 2) end
    rawset(t, key, value)
  end,
  __metatable = false,
})

---------------------------------------------------------------------------------------------------------------
-- game: reading and asking the game. Each member keeps the first result of its primitive.

local game = { name = game_name }
for _, name in ipairs({ "rupees", "pay", "give", "has", "give_treasure", "lose_treasure", "play_sound", "flag",
  "set_flag", "unset_flag", "sound", "treasure", "global_flag" }) do
  local primitive = host[name]
  game[name] = function(...) return (call(primitive, ...)) end
end

-- The conversation's generator (the host keeps its state); scenes reach it as ctx.random.
local host_random = host.random
local function random(n) return (call(host_random, n)) end

---------------------------------------------------------------------------------------------------------------
-- Conversations: the drawing context, the text box and the talk object.

local g = {}
function g.clear(_, colour) return (call(surface_clear, surface, colour)) end
function g.rect(_, x, y, width, height, colour) return (call(surface_rect, surface, x, y, width, height, colour)) end
function g.sprite(_, name, x, y, flip) return (call(surface_sprite, surface, name, x, y, flip)) end
function g.text(_, text, x, y, colour) return (call(surface_text, surface, text, x, y, colour)) end

local box_x, box_y, box_width, box_height = 4, 100, 152, 40
local frame_colour, inside_colour, text_colour = "#f8f8f8", "#101010", "#f8f8f8"
local text_x, text_y, line_pitch = 12, 104, 16
local line_characters = 16
local character_width = 8

local function draw_box()
  surface_rect(surface, box_x, box_y, box_width, box_height, frame_colour)
  surface_rect(surface, box_x + 1, box_y + 1, box_width - 2, box_height - 2, inside_colour)
end

-- Draws the first `revealed` characters of the page's lines.
local function draw_page(lines, revealed)
  draw_box()
  for i = 1, #lines do
    if revealed <= 0 then break end
    surface_text(surface, host_prefix(lines[i], revealed), text_x, text_y + (i - 1) * line_pitch, text_colour)
    revealed = revealed - host_length(lines[i])
  end
end

local function newly(input, key) return input.pressed[key] end

-- Shows one page of one or two lines, one more character a frame, until A or B ends it.
local function show_page(first, second)
  local lines = { first, second }
  local total = host_length(first) + (second and host_length(second) or 0)
  local revealed = 0
  while true do
    draw_page(lines, revealed)
    local input = coroutine_yield()
    local go_on = newly(input, "a") or newly(input, "b")
    if revealed < total then
      if go_on then revealed = total else revealed = revealed + 1 end
    elseif go_on then
      return
    end
  end
end

local function show_pages(lines, count)
  for i = 1, count, 2 do
    show_page(lines[i], i + 1 <= count and lines[i + 1] or nil)
  end
end

-- The talk object's metatable, holding its methods; a mod reaches it with getmetatable, and the guard keeps
-- finalizers and weak modes out of it.
local Talk = {}
Talk.__index = Talk

function Talk:say(text)
  local lines = call(host_wrap, text)
  show_pages(lines, #lines)
end

function Talk:ask(text, options)
  if lua_type(options) ~= "table" or #options < 2 then
    error("talk:ask: give the options, as { \"Yes\", \"No\" }", 2)
  end
  local labels, width = {}, 2 * (#options - 1)
  for i = 1, #options do
    labels[i] = sandbox_tostring(options[i])
    width = width + host_length(labels[i])
  end
  if width > line_characters then
    error("talk:ask: the options take " .. width .. " characters with their spaces, a line of the box holds " ..
      line_characters, 2)
  end
  local lines = call(host_wrap, text)
  show_pages(lines, #lines - 1)
  local question = lines[#lines]
  local chosen = 1
  while true do
    draw_box()
    surface_text(surface, question, text_x, text_y, text_colour)
    local x = 20
    for i = 1, #labels do
      if i == chosen then surface_text(surface, ">", x - character_width, text_y + line_pitch, text_colour) end
      surface_text(surface, labels[i], x, text_y + line_pitch, text_colour)
      x = x + (host_length(labels[i]) + 2) * character_width
    end
    local input = coroutine_yield()
    if newly(input, "left") and chosen > 1 then chosen = chosen - 1 end
    if newly(input, "right") and chosen < #labels then chosen = chosen + 1 end
    if newly(input, "a") then return options[chosen] end
    if newly(input, "b") then return options[#options] end
  end
end

function Talk:random(n) return (call(host_random, n)) end

function Talk:play(scene, params)
  if lua_type(scene) ~= "table" or lua_type(scene.update) ~= "function" or lua_type(scene.draw) ~= "function" then
    error("talk:play: a scene is a table with update and draw functions", 2)
  end
  local instance = lua_setmetatable({}, guarded_metatable({ __index = scene }))
  local ctx = { params = params or {}, random = random, width = 160, height = 144 }
  if scene.start ~= nil then instance:start(ctx) end
  instance:draw(g)
  while true do
    local input = coroutine_yield()
    local result = instance:update(input)
    instance:draw(g)
    if result ~= nil then
      coroutine_yield()
      return result
    end
  end
end

guarded_metatable(Talk)

---------------------------------------------------------------------------------------------------------------

env.assert, env.error, env.ipairs, env.select, env.type = assert, error, ipairs, select, type
env.tonumber, env.rawequal, env.rawget, env.rawlen, env.getmetatable =
  sandbox_tonumber, rawequal, rawget, rawlen, getmetatable
env.pairs, env.next, env.tostring, env.setmetatable = sandbox_pairs, sandbox_next, sandbox_tostring, sandbox_setmetatable
env.string, env.table, env.utf8, env.math = sandbox_string, sandbox_table, sandbox_utf8, sandbox_math
env.print, env.require, env.mod, env.game = sandbox_print, sandbox_require, mod, game

local entry = {}

function entry.load_main()
  return host.run_file("main.lua", env)
end

function entry.conversation(name)
  local conversation = npcs[name]
  if conversation == nil then error("the mod has no conversation for " .. lua_tostring(name)) end
  return coroutine_create(function()
    conversation(lua_setmetatable({}, Talk))
  end)
end

return entry
