local w = {}
local x = 1
for k = 1, 400000 do
  x = (x * 48271) % 2147483647
  w[x] = k
end
x = 1
local s = 0
for k = 1, 400000 do
  x = (x * 48271) % 2147483647
  s = s + w[x]
end
print(s)
