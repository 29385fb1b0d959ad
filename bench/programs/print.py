def main():
    for i in range(1, 2000001):
        print(i)


main()
