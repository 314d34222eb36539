#!/usr/bin/env python3
"""Instructions a program runs in its own code, apart from the GL driver's.

    bench/own_instructions.py [--collect FUNCTION]... [--keep FILE] [--stdout FILE] -- COMMAND [ARG]...

Runs COMMAND under callgrind (valgrind) and prints one line:

    total <n> own <n> driver <n>

total: every instruction of the main thread (or, with --collect, of the calls to the named
functions and what they call); driver: the part of them spent in the GL driver and the windowing
libraries under it (libGL*, libEGL, libglapi, *_dri.so, libgallium, LLVM and its generated code,
libdrm, the X and xcb libraries), counted as the cost of every call from code outside them into
them; own: the rest (our code and the C and C++ libraries it calls). On a software GL driver the
driver rasterises on the calling thread, so a frame's processor time is mostly the driver's:
this separates what our layer costs from what the driver does with what it is given.
Instruction counts do not depend on the other load of the machine. --keep keeps the main
thread's callgrind file, --stdout the command's standard output (which is otherwise dropped).
"""
import os
import re
import subprocess
import sys
import tempfile

DRIVER = re.compile(r"(libGL|libEGL|libglapi|libgbm|_dri\.so|libgallium|libLLVM|libdrm|libX|libxcb|libxshmfence|libwayland|libvulkan)")


def parse(path):
    """Sums the callgrind file: (total, driver) for the main thread's costs in it."""
    total = 0
    driver = 0
    ob = ""        # object of the current function
    cob = None     # object of the function a following calls= line names
    in_call = False
    names = {}     # "(id)" -> name, for compressed names
    def name_of(value):
        m = re.match(r"\((\d+)\)\s*(.*)", value)
        if not m:
            return value
        if m.group(2):
            names[m.group(1)] = m.group(2)
            return m.group(2)
        return names.get(m.group(1), "")
    with open(path) as f:
        for line in f:
            if not line or line[0] == "#":
                continue
            if line.startswith("ob="):
                ob = name_of(line[3:].strip())
                cob = None
            elif line.startswith("fn="):
                cob = None
            elif line.startswith("cob="):
                cob = name_of(line[4:].strip())
            elif line.startswith("calls="):
                in_call = True
            elif line[0].isdigit() or line[0] in "+-*":
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                if in_call:
                    callee = cob if cob is not None else ob
                    if DRIVER.search(callee) and not DRIVER.search(ob):
                        driver += cost
                    in_call = False
                    cob = None
                else:
                    total += cost
    return total, driver


def main(argv):
    collect = []
    keep = None
    stdout = None
    args = argv[1:]
    while args and args[0] != "--":
        if args[0] == "--collect" and len(args) > 1:
            collect.append(args[1])
            args = args[2:]
        elif args[0] == "--keep" and len(args) > 1:
            keep = args[1]
            args = args[2:]
        elif args[0] == "--stdout" and len(args) > 1:
            stdout = args[1]
            args = args[2:]
        else:
            sys.exit(__doc__)
    if not args or len(args) < 2:
        sys.exit(__doc__)
    command = args[1:]
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "cg.out")
        valgrind = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--separate-threads=yes",
                    "--compress-strings=no", "--compress-pos=no"]
        if collect:
            valgrind.append("--collect-atstart=no")
            valgrind += ["--toggle-collect=" + name for name in collect]
        with open(stdout or os.devnull, "w") as out_file:
            result = subprocess.run(valgrind + command, stdout=out_file, stderr=subprocess.PIPE)
        if result.returncode != 0:
            sys.exit("%s failed (status %d):\n%s" % (" ".join(command), result.returncode, result.stderr.decode()[-2000:]))
        # The main thread's file ends in "-01".
        main_file = os.path.join(work, "cg.out-01")
        if keep:
            with open(main_file) as src, open(keep, "w") as dst:
                dst.write(src.read())
        total, driver = parse(main_file)
    print("total %d own %d driver %d" % (total, total - driver, driver))


if __name__ == "__main__":
    main(sys.argv)
