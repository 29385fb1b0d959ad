for i = 1, 2000000 do
  io.write(i, "\n")
end
