"""Sends compressed blocks as one ThinPrint job and waits until the server closes; prints the
seconds from the connect to the close.

    thinprint_send.py ADDRESS PORT BLOCKS [--repeat N]

BLOCKS holds the job's blocks, each as a 32-bit little-endian length and that many bytes of
zlib data, compressed before (the time shows the server's side, not the compression). With
--repeat the blocks go N times in the one job. The host is the test host of the end-to-end
tests (tests/e2e/thinprint_host.py): it waits for each block's answer before the next.
"""
import argparse
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import thinprint_host as host  # noqa: E402


def read_blocks(path):
    blocks = []
    with open(path, "rb") as f:
        while head := f.read(4):
            length, = struct.unpack("<I", head)
            blocks.append(f.read(length))
    return blocks


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("address")
    parser.add_argument("port", type=int)
    parser.add_argument("blocks")
    parser.add_argument("--repeat", type=int, default=1)
    options = parser.parse_args()
    blocks = read_blocks(options.blocks)
    started = time.monotonic()
    with host.Connection(options.address, options.port, timeout=600) as connection:
        connection.greeting()
        result = host.print_blocks(connection, blocks * options.repeat)
        closed = connection.closed_by_server(600)
    seconds = time.monotonic() - started
    if result.claim != host.GO_ON or set(result.answers) != {host.GO_ON} or not closed:
        print(f"job failed: claim {result.claim}, answers {sorted(set(result.answers))}, "
              f"closed {closed}", file=sys.stderr)
        return 1
    print(f"{seconds:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
