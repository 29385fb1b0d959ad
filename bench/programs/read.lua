local s = 0
for _ = 1, 2000000 do
  s = s + io.read("n")
end
print(s)
