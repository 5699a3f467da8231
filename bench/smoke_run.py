"""Runs a benchmark once, in its smallest form, as a test (bench/CMakeLists.txt): it passes
when the benchmark ends with status 0 and printed its table, a line that matches PATTERN (a
header or a row). Its figures are never judged: a loaded machine makes them what it will.

    /usr/bin/python3 bench/smoke_run.py PATTERN COMMAND [ARGUMENT...]

The benchmark's output passes through as it comes.
"""
import re
import subprocess
import sys


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__)
    pattern = re.compile(arguments[0])
    matched = False
    with subprocess.Popen(arguments[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace") as process:
        for line in process.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            matched = matched or pattern.search(line) is not None
    if process.returncode != 0:
        sys.exit(f"smoke_run: {arguments[1]} ended with status {process.returncode}")
    if not matched:
        sys.exit(f"smoke_run: {arguments[1]} printed no line matching {arguments[0]!r}")
    print("smoke_run: it ran through and printed its table")


if __name__ == "__main__":
    main(sys.argv[1:])
