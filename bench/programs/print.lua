for i = 1, 2000000 do
  print(i)
end
