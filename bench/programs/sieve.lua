local n = 10000000
local w = {}
for i = 2, n do
  w[i] = 1
end
local i = 2
while i * i <= n do
  if w[i] == 1 then
    for j = i * i, n, i do
      w[j] = 0
    end
  end
  i = i + 1
end
local c = 0
for k = 2, n do
  c = c + w[k]
end
print(c)
