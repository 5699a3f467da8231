#!/usr/bin/python3
"""ThinPrint throughput of printsrvd beside its raw port and beside Python's zlib, and
printsrvd's resident memory during a 1 GB ThinPrint job.

One text-like file (256 MB by default) is cut into 32632-byte pieces and each compressed at
zlib level 6 before any timing. Then, in one run of the daemon on a simulated board:
- Python's zlib.decompress over the same blocks on one core: the most any one-core server
  can inflate them at;
- the file through the raw port 9100 (bench/send_file.py, sendfile(2));
- the blocks as one ThinPrint job on port 4000 (bench/thinprint_send.py, the test host,
  which waits for each block's answer as the protocol has it).
Both print into the simulated USB printer with --keep digest: each job's length and Adler-32
are checked against the file. Rounds alternate between the raw port and ThinPrint; the best
of each counts. The figure is the ThinPrint rate over the lower of the raw-port and zlib
rates (the goal is at least 0.5). Then a job of four times the blocks (1 GB by default): the
daemon's peak resident memory before and after it, and its resident memory sampled during
it, must not grow with the job.

    bench/thinprint_bench.py BUILD_DIR [--size MB] [--rounds N] [--repeat N]

BUILD_DIR holds printsrvd/printsrvd and board/simprinter (an optimised build, for example
build-release). Run as root. Not a test: it prints its figures and exits.
"""
import argparse
import itertools
import os
import random
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", os.path.join(HERE, ".."))

from raw_port_bench import cpu_seconds, memory_kb  # noqa: E402
from side_by_side import MB, adler32, use_build, wait_for_port  # noqa: E402

SEND_FILE = os.path.join(HERE, "send_file.py")
SEND_BLOCKS = os.path.join(HERE, "thinprint_send.py")
BLOCK = 32632
LEVEL = 6


def write_text(path, size):
    """size bytes of text: lines of words from a vocabulary of 5000, drawn as often as words
    of a language are (the n-th most common one in n). Each MB is taken from a 16 MB base at
    a random offset, so no block repeats another within zlib's window."""
    generator = random.Random(26)
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    words = ["".join(generator.choices(letters, weights=range(26, 0, -1),
                                       k=generator.randint(1, 10)))
             for _ in range(5000)]
    # Summed once: choices() would sum the 5,000 weights again for every line.
    cumulative = list(itertools.accumulate(1 / rank for rank in range(1, len(words) + 1)))
    lines = []
    total = 0
    while total < 16 * MB + MB:
        line = " ".join(generator.choices(words, cum_weights=cumulative, k=generator.randint(6, 14))) + "\r\n"
        lines.append(line)
        total += len(line)
    base = "".join(lines).encode()
    with open(path, "wb") as f:
        for _ in range(size // MB):
            offset = generator.randrange(16 * MB)
            f.write(base[offset:offset + MB])


def compress_blocks(text_path, blocks_path):
    """The file's 32632-byte pieces, each compressed, into the blocks file; the blocks."""
    blocks = []
    with open(text_path, "rb") as text, open(blocks_path, "wb") as out:
        while piece := text.read(BLOCK):
            compressed = zlib.compress(piece, LEVEL)
            blocks.append(compressed)
            out.write(struct.pack("<I", len(compressed)) + compressed)
    return blocks


def inflate_rate(blocks, size, rounds=3):
    best = None
    for _ in range(rounds):
        started = time.perf_counter()
        for compressed in blocks:
            zlib.decompress(compressed)
        seconds = time.perf_counter() - started
        best = seconds if best is None else min(best, seconds)
    return size / MB / best


class ResidentSampler(threading.Thread):
    """Samples a process's resident memory (VmRSS) every 200 ms until stopped."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.samples = []
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.wait(0.2):
            with open(f"/proc/{self.pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        self.samples.append(int(line.split()[1]))

    def stop(self):
        self.stopping.set()
        self.join()


def parse():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=256, help="MB of the file")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repeat", type=int, default=4, help="times the blocks of the big job")
    return parser.parse_args()


def main():
    arguments = parse()
    use_build(arguments.build)
    import simprinter
    from netup_support import STATIC_IPV4, board_with, start_daemon
    from testnet import DEVICE_ADDRESS, TestNet, unique_name

    scratch = tempfile.mkdtemp(prefix="pstpbench", dir="/tmp")
    text_path = os.path.join(scratch, "job.txt")
    blocks_path = os.path.join(scratch, "job.blocks")
    size = arguments.size * MB
    write_text(text_path, size)
    digest = adler32(text_path)
    blocks = compress_blocks(text_path, blocks_path)
    compressed = sum(len(block) for block in blocks)
    print(f"{size // MB} MB of text in {len(blocks)} blocks, compressed at level {LEVEL} to "
          f"{compressed / MB:.1f} MB ({size / compressed:.2f} : 1)", flush=True)
    python_rate = inflate_rate(blocks, size)
    print(f"Python zlib.decompress of the blocks on one core: {python_rate:.1f} MB/s", flush=True)
    del blocks

    board = board_with(STATIC_IPV4)
    printer = simprinter.SimPrinter(board, "--keep", "digest", "--printer", "p1",
                                    job_gap_ms=600000)
    net = TestNet(unique_name("bpt"))
    server = None
    try:
        net.up()
        server = start_daemon(net, board)
        printer.wait_log("get-port-status p1", 60)
        wait_for_port(net, 9100)
        wait_for_port(net, 4000)
        jobs = 0
        cpu = {"raw": 0.0, "thinprint": 0.0}

        def send(kind, length, expected_digest, repeat=1):
            nonlocal jobs
            before = cpu_seconds(server.process.pid)
            if kind == "raw":
                client = ["/usr/bin/python3", SEND_FILE, DEVICE_ADDRESS, "9100", text_path]
            else:
                client = ["/usr/bin/python3", SEND_BLOCKS, DEVICE_ADDRESS, "4000", blocks_path,
                          "--repeat", str(repeat)]
            result = net.lan_run(client, stdout=subprocess.PIPE, text=True)
            if result.returncode != 0:
                raise RuntimeError(f"sending through {kind} failed")
            seconds = float(result.stdout)
            jobs += 1
            printer.command("p1 cut")
            line = printer.wait_log(f"job-end p1 {jobs} {length} ", 600)
            if not line.endswith(f" adler32={expected_digest:08x}"):
                raise RuntimeError(f"{kind} printed other bytes than were sent: {line}")
            cpu[kind] += cpu_seconds(server.process.pid) - before
            return seconds

        best = {"raw": None, "thinprint": None}
        for round_number in range(arguments.rounds):
            for kind in ("raw", "thinprint"):
                seconds = send(kind, size, digest)
                rate = size / MB / seconds
                print(f"round {round_number + 1} {kind:9s} {size // MB} MB in {seconds:6.2f} s "
                      f"= {rate:7.1f} MB/s", flush=True)
                if best[kind] is None or rate > best[kind]:
                    best[kind] = rate
        ceiling = min(best["raw"], python_rate)
        print(f"best: ThinPrint {best['thinprint']:.1f} MB/s, raw port {best['raw']:.1f} MB/s, "
              f"zlib on one core {python_rate:.1f} MB/s; ThinPrint over the lower of the two "
              f"= {best['thinprint'] / ceiling:.2f} (goal >= 0.5)")
        gigabytes = arguments.rounds * size / 1024 / MB
        print(f"printsrvd CPU seconds per GB: raw port {cpu['raw'] / gigabytes:.2f}, "
              f"ThinPrint {cpu['thinprint'] / gigabytes:.2f}")

        # The big job: the same blocks again and again, one job; its digest is that of the
        # file repeated.
        big_digest = zlib.adler32(b"")
        with open(text_path, "rb") as f:
            text = f.read()
        for _ in range(arguments.repeat):
            big_digest = zlib.adler32(text, big_digest)
        del text
        before = memory_kb(server.process.pid)
        sampler = ResidentSampler(server.process.pid)
        sampler.start()
        seconds = send("thinprint", size * arguments.repeat, big_digest, arguments.repeat)
        sampler.stop()
        after = memory_kb(server.process.pid)
        samples = sampler.samples or [0]
        quarter = max(1, len(samples) // 4)
        print(f"printsrvd peak resident memory: {before[0]} kB before a "
              f"{size * arguments.repeat // MB} MB ThinPrint job ({size * arguments.repeat / MB / seconds:.1f} MB/s), "
              f"{after[0]} kB after it; resident during it: {min(samples)}-{max(samples)} kB "
              f"(first quarter at most {max(samples[:quarter])} kB, last quarter "
              f"{max(samples[-quarter:])} kB)")
    finally:
        if server:
            server.stop()
        printer.stop()
        net.down()
        board.remove()
        for name in os.listdir(scratch):
            os.unlink(os.path.join(scratch, name))
        os.rmdir(scratch)


if __name__ == "__main__":
    main()
