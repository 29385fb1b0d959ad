import sys


def main():
    s = 0
    for _ in range(2000000):
        s = s + int(sys.stdin.readline())
    print(s)


main()
