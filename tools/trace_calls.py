#!/usr/bin/env python3
"""Lists the system calls (and ioctl, fcntl, prctl requests) that the programs we judge make:
every bank reference and kept wrong solution, and the judge's own test programs, in C and C++,
compiled with the judge's flags and run on their cases under strace. The run mode's allow-list
in src/platform/posix/sandbox_posix.cpp is derived from this output.

With --compile it lists what the compile makes instead (the compiler driver, cc1/cc1plus, as,
collect2 and ld, with the judge's flags and the diagnostic build's, and addr2line): the
compile mode's allow-list is derived from that. A compiler's calls hardly depend on the
source, so by default it traces the first --per-language programs of each language
(6; --all for every one).

usage: tools/trace_calls.py [--limit N] [--compile [--per-language N | --all]]
       (needs gcc, g++ and strace)
"""
from __future__ import annotations

import collections
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
spec = importlib.util.spec_from_file_location("bank_check", ROOT / "bank" / "check.py")
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

LINE = re.compile(r"^(?:\d+\s+)?([a-z_0-9]+)\((.*)")
REQUEST = {"ioctl": 1, "fcntl": 1, "prctl": 0, "arch_prctl": 0}


def programs():
    for ex in check.load():
        inputs = [c["input"] for c in ex["samples"] + ex["tests"]][:2]  # start-up and the calls of real work
        yield ex["id"] + "/reference", ex["lang"], ex["reference"], inputs
        for name, source in ex["wrong"].items():
            yield ex["id"] + "/wrong/" + name, ex["lang"], source, inputs
    for path in sorted((ROOT / "tests" / "fixtures" / "judge").glob("*.c")):
        yield "judge/" + path.name, "c", path.read_text(), ["3\n", ""]


def parse(path, found, skip_first_exec):
    """Counts the calls (and requests) of one strace output into found."""
    seen_exec = not skip_first_exec
    try:
        lines = Path(path).read_text(errors="replace").splitlines()
    except OSError:
        return
    for line in lines:
        m = LINE.match(line)
        if not m:
            continue
        call, args = m.group(1), m.group(2)
        if call == "execve" and not seen_exec:  # strace's own launch of the program
            seen_exec = True
            continue
        if call in REQUEST:
            args = re.sub(r"\)\s+=.*$", "", args)
            parts = [a.strip() for a in args.split(",")]
            idx = REQUEST[call]
            found[f"{call} {parts[idx] if len(parts) > idx else '?'}"] += 1
        else:
            found[call] += 1


# The diagnostic build adds these and a helper source of its own (src/judge/evidence.cpp).
DIAGNOSE = ["-g", "-fsanitize=undefined", "-fno-sanitize-recover=all", "-fno-omit-frame-pointer"]
HELPER = "#include <stdio.h>\nvoid tavrin_helper(void) { fputs(\"\", stderr); }\n"


def trace_compile(item, work):
    """The compile's calls: the judge's build, the diagnostic build and an addr2line lookup, each
    in a folder of its own as the judge runs them (TMPDIR=. in the work folder)."""
    name, lang, source, _inputs = item
    tag = re.sub(r"[^a-zA-Z0-9]", "_", name)
    folder = Path(work) / tag
    folder.mkdir()
    src = "solution" + check.EXT[lang]
    (folder / src).write_text(source)
    (folder / "diagnose_helper.c").write_text(HELPER)
    env = dict(os.environ, TMPDIR=".")
    base = check.FLAGS[lang] + [src]
    steps = [base + ["-o", "solution.exe", "-lm"],
             base + DIAGNOSE + ["diagnose_helper.c", "-o", "diagnose.exe", "-lm"]]
    found = collections.Counter()
    for n, argv in enumerate(steps):
        out = folder / f"{n}.strace"
        subprocess.run(["strace", "-f", "-qq", "-X", "raw", "-o", str(out), *argv], cwd=folder,
                       env=env, capture_output=True, timeout=300)
        parse(out, found, skip_first_exec=False)
    if (folder / "diagnose.exe").exists():
        out = folder / "addr2line.strace"
        subprocess.run(["strace", "-f", "-qq", "-X", "raw", "-o", str(out), "addr2line", "-e",
                        "diagnose.exe", "0x1139"], cwd=folder, env=env, capture_output=True,
                       timeout=60)
        parse(out, found, skip_first_exec=False)
    return name, found


def trace(item, work):
    name, lang, source, inputs = item
    tag = re.sub(r"[^a-zA-Z0-9]", "_", name)
    exe, _ = check.compile_source(lang, source, work, tag)
    found = collections.Counter()
    if not exe:
        return name, found
    for n, data in enumerate(inputs):
        out = os.path.join(work, f"{tag}.{n}.strace")
        try:
            subprocess.run(["strace", "-f", "-qq", "-X", "raw", "-o", out, exe], input=data.encode(),
                           capture_output=True, timeout=10, cwd=work)
        except subprocess.TimeoutExpired:
            pass
        parse(out, found, skip_first_exec=True)
    return name, found


def main():
    def option(flag, default):
        return int(sys.argv[sys.argv.index(flag) + 1]) if flag in sys.argv else default

    items = list(programs())[:option("--limit", None)]
    step = trace
    if "--compile" in sys.argv:
        step = trace_compile
        if "--all" not in sys.argv:
            per = option("--per-language", 6)
            taken = collections.Counter()
            chosen = []
            for item in items:
                if taken[item[1]] < per:
                    taken[item[1]] += 1
                    chosen.append(item)
            items = chosen
    total = collections.Counter()
    users = collections.defaultdict(set)
    with tempfile.TemporaryDirectory() as work, ThreadPoolExecutor(max_workers=2) as pool:
        for name, found in pool.map(lambda i: step(i, work), items):
            total.update(found)
            for k in found:
                users[k].add(name)
    print(f"# {len(items)} programs traced")
    for call, count in sorted(total.items()):
        print(f"{call:40} {count:8}  {len(users[call]):4} programs  e.g. {sorted(users[call])[0]}")


if __name__ == "__main__":
    main()
