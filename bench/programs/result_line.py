def main():
    log = []
    i = 0
    log.append(" i=%d" % i)
    s = 0
    log.append(" s=%d" % s)
    while i < 300000:
        s = s + i
        log.append(" s=%d" % s)
        i = i + 1
        log.append(" i=%d" % i)
    store = {"i": i, "s": s}
    # The outcome is the value of the block's last command, the loop: 0.
    entries = ",".join('"%s"' % entry for entry in log)
    items = ",".join('("%s",%d)' % (key, store[key]) for key in sorted(store))
    print("((Right 0,[%s]),fromList [%s])" % (entries, items))


main()
