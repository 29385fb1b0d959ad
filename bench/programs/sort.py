def main():
    n = 6000
    w = [0] * n
    x = 1
    for k in range(n):
        x = (x * 48271) % 2147483647
        w[k] = x % 1000000
    i = 0
    while i < n - 1:
        j = 0
        while j < n - 1 - i:
            if w[j] > w[j + 1]:
                w[j], w[j + 1] = w[j + 1], w[j]
            j = j + 1
        i = i + 1
    s = 0
    for k in range(n):
        s = s + w[k] * k
    print(s)


main()
