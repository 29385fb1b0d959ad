def main():
    t = 0
    for n in range(1, 300001):
        m = n
        while m != 1:
            if m % 2 == 0:
                m = m // 2
            else:
                m = 3 * m + 1
            t = t + 1
    print(t)


main()
