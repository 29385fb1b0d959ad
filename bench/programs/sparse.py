def main():
    w = {}
    x = 1
    for k in range(1, 400001):
        x = (x * 48271) % 2147483647
        w[x] = k
    x = 1
    s = 0
    for k in range(1, 400001):
        x = (x * 48271) % 2147483647
        s = s + w[x]
    print(s)


main()
