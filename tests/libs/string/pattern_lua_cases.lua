-- Prints the expected rows of pattern_lua_test.cpp: what lua5.1's string.find and
-- string.gsub give for patterns that mean the same in both matchers.
-- Run: lua5.1 tests/libs/pattern_lua_cases.lua
local function q(s)
  return '"' .. (s:gsub('[%c"\\]', function(c) return string.format("\\x%02x\"\"", c:byte()) end)) .. '"'
end
local function quoteLen(s) return "std::string(" .. q(s) .. ", " .. #s .. ")" end

local finds = {
  {"hello world", "o w"}, {"hello world", "^hello"}, {"hello world", "^world"},
  {"hello world", "world$"}, {"a$b", "a$b"}, {"key=value", "(%w+)=(%w+)"},
  {"  trim me  ", "^%s*(.-)%s*$"}, {"abc", "()b()"}, {"THE (quick) fox", "%((%a+)%)"},
  {"f(a(b)c)d", "%b()"}, {"((a)", "%b()"}, {"(((", "%b()"}, {"THE (quick) fox", "%f[%a]%a+"},
  {"hello world", "%f[%w]%w+$"}, {"THE", "%f[%l]"}, {"aaa", "a-b"}, {"aaab", "a-b"},
  {"aaab", "a*"}, {"", "a*"}, {"", "a+"}, {"abc", "a?b?c?d?"}, {"x = 10, y = 20", "(%a)%s*=%s*(%d+)"},
  {"hello hello", "(h%a+) %1"}, {"hello help", "(h%a+) %1"}, {"[test]", "[%[%]]"}, {"a]b", "[]]"},
  {"a-b", "[a-]+"}, {"b^a", "[%^]"}, {"a^b", "[b^]"}, {"0x1F", "%x+"}, {"ABC def", "%u+"},
  {"ABC def", "%l+"}, {"a.b", "%."}, {"a+b", "a%+b"}, {"tab\tsep", "%c"}, {"a,b;c", "%p+"},
  {"123abc", "%D+"}, {"abc  123", "%S+%s+(%d+)"}, {"abc", ".-b"}, {"abc", "(.-)c"},
  {"aXbXc", "(.*)X"}, {"aXbXc", "(.-)X"}, {"hello", "l+"}, {"hello", "(l)(l)"}, {"hello", "((l)l)"},
  {"hello world", "o", 6}, {"hello", "l", 5}, {"hello", "", 6}, {"hello", "^l", 3}, {"hello", "^l", 4},
  {"abc", "[^a]+"}, {"abc", "[a-b]+"}, {"ABC", "[%l]"}, {"x-", "[x-]+"}, {"a\0b", "%z"},
  {"a\0b", "%Z+"}, {"one two  three", "(%w+)%s*$"}, {"date: 2024-01-15", "(%d+)-(%d+)-(%d+)"},
  {"  ", "^%s*$"}, {"x", "()"}, {"", "()"}, {"abc", "(a)(b)(c)"}, {"aaa", "(a*(.)%w(%s*))"},
  {"hello", "(h)(e)(l)(l)(o)"}, {"[[x]]", "%[(%[?)(.-)%]"}, {"1.5e10", "^[+-]?%d+%.?%d*[eE]?%d*$"},
  {"alpha beta", "%a+", 2}, {"abcabc", "(abc)%1"}, {"ab", "a()b"}, {"%", "%%"}, {"a b", "%W"},
  {"AbC", "%A*"}, {"\n\t ", "%s+"}, {"a_b", "[%w_]+"}, {"zz", "[a-y]"}, {"-", "[+-]"},
  {"f.x", "[.]"}, {"abc", "[]"}, {"x key=12 k=", "(%a+)=(%d+)"}, {"aXbXcX", "(.-)X$"},
  {"ab", "a-()b"}, {"xay", "(a*)y"}, {"xaay", "((a)*)y"}, {"zzb", "z*b+"}, {"abab", "(a)(b)%1b"},
  {"a)b", "a%)b"}, {"aab", "a-%b()"}, {"q", "q"}, {"qq", "q", 2},
}

print("// ---- find cases: subject, pattern, init (0-based), start, end, captures")
for _, c in ipairs(finds) do
  local s, p, init = c[1], c[2], c[3] or 1
  local ok, r = pcall(function() return {string.find(s, p, init)} end)
  if ok then
    local start, stop = r[1], r[2]
    local caps = {}
    for i = 3, #r do
      local v = r[i]
      if type(v) == "number" then caps[#caps + 1] = q("#" .. v) else caps[#caps + 1] = q(v) end
    end
    local ourInit = init - 1
    print(string.format("    {%s, %s, %d, %d, %d, {%s}},", quoteLen(s), q(p), ourInit,
      start and start - 1 or -1, stop and stop - 1 or -1, table.concat(caps, ", ")))
  end
end

local subs = {
  {"hello world", "(%w+) (%w+)", "%2 %1"}, {"hello world", "o", "0"}, {"hello world", "o", "0", 1},
  {"abc", "x*", "-"}, {"abc", "", "-"}, {"hello world", "%w+", "<%0>"}, {"hello", "l", "%%"},
  {"abc", "^a", "X"}, {"aaa", "^a", "X"}, {"abc", "(b)", "[%1]"}, {"abc", "()", "%1"},
  {"a,b,,c", ",", ";"}, {"hello world from lua", "(%w+)", "%1%1", 2}, {"abc", ".", "%0%0"},
  {"  x  ", "^%s+", ""}, {"abc", "b*", "X"}, {"abc", "%w", "%1"}, {"", "", "x"}, {"", "a", "x"},
  {"abc", "a", "x", 0}, {"abc", "a", "x", -1}, {"one two", "(o)", "%1%0"}, {"a.b.c", "%.", "/"},
  {"x^2", "%^", "**"}, {"aaa", "a-", "!"}, {"hello", "(l+)", "<%1>"},
  {"k=1, kk=22, k=", "(%a+)=(%d+)", "%2=%1"}, {"a.b.c", "b", "B"}, {"bbb", "b", "", 2},
  {"xyz", "q", "Q"}, {"a b  c", " +", "_"},
}
print("// ---- replace cases: subject, pattern, replacement, max, result, count")
for _, c in ipairs(subs) do
  local s, p, r, max = c[1], c[2], c[3], c[4]
  local res, n
  if max then res, n = string.gsub(s, p, r, max) else res, n = string.gsub(s, p, r) end
  print(string.format("    {%s, %s, %s, %d, %s, %d},", q(s), q(p), q(r), max or (#s + 1), q(res), n))
end
