def main():
    n = 10000000
    w = [1] * (n + 1)
    i = 2
    while i * i <= n:
        if w[i]:
            for j in range(i * i, n + 1, i):
                w[j] = 0
        i = i + 1
    c = 0
    for i in range(2, n + 1):
        c = c + w[i]
    print(c)


main()
