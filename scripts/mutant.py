"""The faults of scripts/mutants.list, for scripts/mutants.

  mutant.py names LIST              the names of the faults, one a line
  mutant.py file LIST NAME          the file that the fault changes
  mutant.py apply LIST NAME PATH    plants the fault in PATH (a copy of that file); fails when
                                    its text is not found there exactly once
  mutant.py sync SRC DEST           copies the files named on standard input (separated by NUL
                                    bytes) from SRC to DEST, writing only those whose bytes
                                    differ: the others keep their times, and are not built again;
                                    a file of DEST that is not named is removed

A fault in the list:

  === NAME: what the fault does
  file: PATH
  find:
  LINES            (the exact lines of the code, indented as they are)
  replace:
  LINES
"""

import os
import sys


def faults(path):
    out, cur, key = {}, None, None
    with open(path) as f:
        for line in f.read().split("\n"):
            if line.startswith("=== "):
                name = line[4:].split(":", 1)[0].strip()
                cur = out[name] = {"file": None, "find": [], "replace": []}
                key = None
            elif cur is None or line.startswith("#"):
                continue
            elif line.startswith("file: "):
                cur["file"] = line[6:].strip()
            elif line in ("find:", "replace:"):
                key = line[:-1]
            elif key:
                cur[key].append(line)
    for f in out.values():
        for key in ("find", "replace"):
            while f[key] and f[key][-1] == "":
                f[key].pop()
    return out


def main(argv):
    if len(argv) == 3 and argv[1] == "names":
        print("\n".join(faults(argv[2])))
        return 0
    if len(argv) == 4 and argv[1] == "file":
        return print(faults(argv[2])[argv[3]]["file"]) or 0
    if len(argv) == 5 and argv[1] == "apply":
        fault = faults(argv[2])[argv[3]]
        find, replace = "\n".join(fault["find"]), "\n".join(fault["replace"])
        with open(argv[4]) as f:
            text = f.read()
        if not find or text.count(find) != 1:
            sys.stderr.write("mutant.py: %s: its text is found %d times in %s\n"
                             % (argv[3], text.count(find) if find else 0, fault["file"]))
            return 1
        with open(argv[4], "w") as f:
            f.write(text.replace(find, replace))
        return 0
    if len(argv) == 4 and argv[1] == "sync":
        names = {n for n in sys.stdin.buffer.read().decode().split("\0") if n}
        for name in names:
            sync(os.path.join(argv[2], name), os.path.join(argv[3], name))
        for folder, _, files in os.walk(argv[3]):  # and what the tree no longer has goes
            for f in files:
                path = os.path.join(folder, f)
                if os.path.relpath(path, argv[3]) not in names:
                    os.remove(path)
        return 0
    sys.stderr.write(__doc__)
    return 2


def sync(source, target):
    with open(source, "rb") as f:
        data = f.read()
    try:
        with open(target, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)
    os.chmod(target, os.stat(source).st_mode & 0o7777)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
