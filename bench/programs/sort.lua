local n = 6000
local w = {}
local x = 1
for k = 1, n do
  x = (x * 48271) % 2147483647
  w[k] = x % 1000000
end
local i = 1
while i < n do
  local j = 1
  while j <= n - i do
    if w[j] > w[j + 1] then
      w[j], w[j + 1] = w[j + 1], w[j]
    end
    j = j + 1
  end
  i = i + 1
end
local s = 0
for k = 1, n do
  s = s + w[k] * (k - 1)
end
print(s)
