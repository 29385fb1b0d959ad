"""Helpers of bench/run: input generators, the extractor of a Tabla run's own output, the table.

  bench.py gen-parse DIR          write DIR/parse.tabla and DIR/parse.py (the same program)
  bench.py gen-parse-mixed DIR    write DIR/parse_mixed.tabla and DIR/parse_mixed.py
  bench.py gen-read FILE          write the 2,000,000 integers that the read workload sums
  bench.py extract PROGRAM_ARG [SECOND_ARG]
                                  stdin: a Tabla run's stdout; stdout: the program's own lines,
                                  and the result line when the run had a second argument
  bench.py table DIR WORKLOAD...  the results table (markdown) from DIR/NAME.hyperfine.json and
                                  DIR/NAME.VERSION.mem
"""

import json
import os
import random
import sys

VERSIONS = [("tabla", "Tabla"), ("python", "Python"), ("lua", "Lua"), ("luajit", "LuaJIT"),
            ("cpp", "C++")]

READ_COUNT = 2000000


def gen_parse(out_dir):
    """One block of 100,000 statements (assignments, element assignments, conditionals)
    after 1,050 initial assignments, in Tabla and, statement for statement, in Python."""
    tabla = ["{fie y = 0"]
    python = ["y = 0"]
    for j in range(50):
        tabla.append(", fie x%d = 0" % j)
        python.append("x%d = 0" % j)
    python.append("w = [0] * 1000")
    for j in range(1000):
        tabla.append(", fie w[%d] = %d" % (j, j))
        python.append("w[%d] = %d" % (j, j))
    for i in range(100000):
        k = i % 4
        if k == 0:
            a, b = i % 50, (i + 1) % 50
            tabla.append(",\nfie x%d = (x%d + %d) *3 %%7" % (a, b, i))
            python.append("x%d = (x%d + %d) * 3 %% 7" % (a, b, i))
        elif k == 1:
            a, c = i % 50, i % 7
            tabla.append(",\ndaca (x%d < %d) atunci fie y = y + 1 altfel fie y = y - 1" % (a, c))
            python.append("if x%d < %d:\n    y = y + 1\nelse:\n    y = y - 1" % (a, c))
        elif k == 2:
            a, b = i % 1000, i % 50
            tabla.append(",\nfie w[%d] = x%d + y *2 - %d" % (a, b, i))
            python.append("w[%d] = x%d + y * 2 - %d" % (a, b, i))
        else:
            a, b = (i * 7) % 1000, i % 50
            tabla.append(",\nfie z = w[%d] /3 + x%d" % (a, b))
            python.append("z = w[%d] // 3 + x%d" % (a, b))
    tabla.append(",\nscrie y}")
    python.append("print(y)")
    write(os.path.join(out_dir, "parse.tabla"), "".join(tabla))
    write(os.path.join(out_dir, "parse.py"), "\n".join(python) + "\n")


def gen_parse_mixed(out_dir):
    """One block of 60,000 statements that mostly run once: assignments of nested expressions,
    element assignments at computed indexes, conditionals reading elements, and short counter
    loops, in Tabla and, statement for statement, in Python."""
    tabla = ["{fie y = 0"]
    python = ["y = 0"]
    for j in range(50):
        tabla.append(", fie x%d = %d" % (j, j))
        python.append("x%d = %d" % (j, j))
    python.append("w = [0] * 1000")
    for j in range(1000):
        tabla.append(", fie w[%d] = %d" % (j, j % 17))
        python.append("w[%d] = %d" % (j, j % 17))
    for i in range(60000):
        k = i % 4
        a, b, c = i % 50, (i * 3 + 1) % 50, (i * 7 + 2) % 50
        if k == 0:
            tabla.append(",\nfie x%d = ((x%d + %d) *(x%d - 3) + (y %%7 + x%d) *2) %%10007"
                         % (a, b, i, c, a))
            python.append("x%d = ((x%d + %d) * (x%d - 3) + (y %% 7 + x%d) * 2) %% 10007"
                          % (a, b, i, c, a))
        elif k == 1:
            tabla.append(",\nfie w[(x%d + %d) %%1000] = x%d *2 - (y + %d) %%11" % (a, i, b, i))
            python.append("w[(x%d + %d) %% 1000] = x%d * 2 - (y + %d) %% 11" % (a, i, b, i))
        elif k == 2:
            d = (i * 13) % 1000
            tabla.append(",\ndaca (x%d < x%d + %d) atunci fie y = y + w[%d] %%13 altfel "
                         "fie y = y - (x%d + 1) /3" % (a, b, i % 9, d, c))
            python.append("if x%d < x%d + %d:\n    y = y + w[%d] %% 13\nelse:\n"
                          "    y = y - (x%d + 1) // 3" % (a, b, i % 9, d, c))
        else:
            tabla.append(",\npentru (fie j = 0; j < 3; fie j = j + 1) fie y = y + (x%d + j) %%5"
                         % a)
            python.append("j = 0\nwhile j < 3:\n    y = y + (x%d + j) %% 5\n    j = j + 1" % a)
    tabla.append(",\nscrie y}")
    python.append("print(y)")
    write(os.path.join(out_dir, "parse_mixed.tabla"), "".join(tabla))
    write(os.path.join(out_dir, "parse_mixed.py"), "\n".join(python) + "\n")


def gen_read(path):
    rng = random.Random(2027)
    lines = [str(rng.randint(-10**9, 10**9)) for _ in range(READ_COUNT)]
    write(path, "\n".join(lines) + "\n")


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", newline="") as f:
        f.write(text)
    os.replace(tmp, path)


def extract(program_arg, result_line):
    """Tabla writes three opening lines, "Programul:" and the path, the program text and a line
    end, then the program's own output, then the result line (empty unless the run had a second
    argument), an empty line, the end line and two closing banners. What lies between the echo
    and the closing part is the output; a result line that is not empty belongs to it."""
    data = sys.stdin.buffer.read()
    with open(program_arg, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n")
    lines = data.split(b"\n", 3)
    if len(lines) < 4:
        fail("the run wrote fewer than four lines")
    first_banner, rest = lines[0], lines[3]
    echo = b"Programul:" + program_arg.encode() + b"\n" + text + b"\n"
    if not rest.startswith(echo):
        fail("the run did not echo the program after the opening lines")
    body = rest[len(echo):]
    if not body.endswith(b"\n"):
        fail("the run did not end with a line end")
    closing_banner = body[:-1].rsplit(b"\n", 1)[-1]
    closing = b"\nSfarsit !\n" + first_banner + b"\n" + closing_banner + b"\n"
    if not result_line:
        closing = b"\n" + closing
    if not body.endswith(closing):
        fail("the run did not end with the closing lines")
    sys.stdout.buffer.write(body[: len(body) - len(closing)])


def fail(message):
    sys.stderr.write("bench.py extract: %s\n" % message)
    sys.exit(1)


def table(out_dir, workloads):
    header = ["workload"]
    for _, label in VERSIONS:
        header += [label + " s", label + " MB"]
    header += ["Tabla/" + label for _, label in VERSIONS[1:]]
    rows = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for name in workloads:
        with open(os.path.join(out_dir, name + ".hyperfine.json")) as f:
            medians = {r["command"]: r["median"] for r in json.load(f)["results"]}
        cells = [name]
        for version, _ in VERSIONS:
            if version in medians:
                with open(os.path.join(out_dir, "%s.%s.mem" % (name, version))) as f:
                    kilobytes = int(f.read().split()[-1])
                cells += ["%.3f" % medians[version], "%.1f" % (kilobytes / 1024)]
            else:
                cells += ["-", "-"]
        for version, _ in VERSIONS[1:]:
            if version in medians:
                cells.append("%.2f" % (medians["tabla"] / medians[version]))
            else:
                cells.append("-")
        rows.append("| " + " | ".join(cells) + " |")
    print("\n".join(rows))


def main(argv):
    if len(argv) == 3 and argv[1] == "gen-parse":
        gen_parse(argv[2])
    elif len(argv) == 3 and argv[1] == "gen-parse-mixed":
        gen_parse_mixed(argv[2])
    elif len(argv) == 3 and argv[1] == "gen-read":
        gen_read(argv[2])
    elif len(argv) in (3, 4) and argv[1] == "extract":
        extract(argv[2], len(argv) == 4)
    elif len(argv) >= 3 and argv[1] == "table":
        table(argv[2], argv[3:])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
