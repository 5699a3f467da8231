#!/usr/bin/python3
"""HTTP printing (a POST to printer/lp1) against the raw port 9100 of the same daemon, side by
side in one run: the same file into the same simulated USB printer.

The client sends with sendfile(2) (bench/send_file.py; for HTTP behind the request head with
its Content-Length), and the simulator keeps only each job's length and Adler-32 (--keep
digest), which the benchmark checks against the file. The time of a job is the client's:
from its connect to the daemon's close after the last byte. The rounds alternate between
the two ways; the best round of each counts. The goal is HTTP at 0.9 of the raw port or
better.

    bench/http_print_bench.py BUILD_DIR [--size MB] [--rounds N]

BUILD_DIR holds printsrvd/printsrvd and board/simprinter (an optimised build, for example
build-release). Run as root. Not a test: it prints its figures and exits.
"""
import argparse
import os
import subprocess

from side_by_side import MB, SideBySide

HERE = os.path.dirname(os.path.abspath(__file__))
SEND_FILE = os.path.join(HERE, "send_file.py")

WAYS = (("raw port 9100", ["9100"]), ("HTTP printer/lp1", ["80", "/printer/lp1"]))


def parse():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=256, help="MB per job")
    parser.add_argument("--rounds", type=int, default=3)
    return parser.parse_args()


def main():
    arguments = parse()
    # The side-by-side set-up's peer has nothing to do here: both ways are printsrvd's.
    with SideBySide(arguments.build, "idle", lambda fifo, scratch: "exec sleep 100000",
                    [80, 9100], [], arguments.size, ("bhd", "bhp")) as bench:
        measure(arguments, bench)


def measure(arguments, bench):
    jobs = 0
    best = {}
    for round_number in range(arguments.rounds):
        for label, where in WAYS:
            port, *path = where
            result = bench.device_net.lan_run(
                ["/usr/bin/python3", SEND_FILE, bench.address, port, bench.path, *path],
                stdout=subprocess.PIPE, text=True)
            if result.returncode != 0:
                raise RuntimeError(f"sending by {label} failed")
            seconds = float(result.stdout)
            jobs += 1
            bench.printer.command("p1 cut")
            line = bench.printer.wait_log(f"job-end p1 {jobs} {bench.size} ", 600)
            if not line.endswith(f" adler32={bench.digest:08x}"):
                raise RuntimeError(f"{label} printed other bytes than were sent: {line}")
            rate = bench.size / MB / seconds
            print(f"round {round_number + 1} {label:16s} {bench.size // MB} MB in "
                  f"{seconds:6.2f} s = {rate:7.1f} MB/s", flush=True)
            best[label] = max(best.get(label, 0.0), rate)
    raw, http = (best[label] for label, _ in WAYS)
    print(f"best raw port {raw:.1f} MB/s, HTTP {http:.1f} MB/s; ratio HTTP/raw = {http / raw:.2f}")


if __name__ == "__main__":
    main()
