-- LuaJIT has no floor division and its numbers are doubles: m is even, so m / 2 is exact, and
-- every m stays far below 2^53.
local t = 0
for n = 1, 300000 do
  local m = n
  while m ~= 1 do
    if m % 2 == 0 then
      m = m / 2
    else
      m = 3 * m + 1
    end
    t = t + 1
  end
end
print(t)
