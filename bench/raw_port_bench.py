"""Raw-port throughput of printsrvd against p910nd, side by side, and printsrvd's peak
resident memory during a 1 GB job.

Both servers take the same file from nc in a LAN namespace of their own test network and
hand it to the same recording code of the simulated printer (board/simprinter): printsrvd
through its USB printer port, p910nd through a FIFO that the simulator drains. The time of
a job is the client's: from its connect to the server's close after the last byte. The
rounds alternate between the two servers; the best round of each counts.

    bench/raw_port_bench.py BUILD_DIR [--size MB] [--rounds N] [--big MB]

BUILD_DIR holds printsrvd/printsrvd and board/simprinter (an optimised build, for example
build-release of tools/run-board). Run as root; p910nd (Debian package p910nd) runs in the
benchmark's own namespaces, with a private /run for its lock and pid files, never as a
system service. Not a test: it prints its figures and exits.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", os.path.join(HERE, ".."))

MB = 1024 * 1024


def parse():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=256, help="MB per throughput job")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big", type=int, default=1024, help="MB of the memory job")
    return parser.parse_args()


def main():
    arguments = parse()
    build = os.path.abspath(arguments.build)
    os.environ["PRINTSRVD"] = os.path.join(build, "printsrvd", "printsrvd")
    os.environ["SIMPRINTER"] = os.path.join(build, "board", "simprinter")
    import daemon
    import simprinter
    from netup_support import STATIC_IPV4, board_with, start_daemon
    from testnet import DEVICE_ADDRESS, TestNet, unique_name
    daemon.PRINTSRVD = os.environ["PRINTSRVD"]
    simprinter.SIMPRINTER = os.environ["SIMPRINTER"]

    scratch = tempfile.mkdtemp(prefix="psbench", dir="/tmp")
    board = board_with(STATIC_IPV4)
    fifo = board.path("/sim/p910nd.fifo")
    os.makedirs(board.path("/sim"), exist_ok=True)
    printer = simprinter.SimPrinter(board, "--printer", "p1", "--fifo", f"{fifo}=p910nd",
                                    job_gap_ms=600000)
    device_net = TestNet(unique_name("bpd"))
    peer_net = TestNet(unique_name("bpp"))
    server = peer = None
    try:
        device_net.up()
        peer_net.up()
        server = start_daemon(device_net, board)
        peer = peer_net.device_popen(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             "mount -t tmpfs tmpfs /run && mkdir -p /run/lock/p910nd && "
             f"exec p910nd -d -f {fifo} 0"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        printer.wait_log("get-port-status p1", 60)
        for net in (device_net, peer_net):
            deadline = time.monotonic() + 30
            port = "515" if net is device_net else "9100"
            while net.lan_run(["nc", "-z", "-w", "1", DEVICE_ADDRESS, port]).returncode != 0:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"no server on port {port}")
                time.sleep(0.2)

        path = os.path.join(scratch, "job.bin")
        with open(path, "wb") as f:
            for _ in range(arguments.size):
                f.write(os.urandom(MB))
        size = arguments.size * MB
        jobs = {"p1": 0, "p910nd": 0}

        def send(net, name, file_path, length):
            started = time.monotonic()
            result = net.lan_run(["sh", "-c", f"nc -N {DEVICE_ADDRESS} 9100 < {file_path}"])
            seconds = time.monotonic() - started
            if result.returncode != 0:
                raise RuntimeError(f"nc to {name} failed")
            # The job is whole when the recorder has all of it; then its capture goes.
            jobs[name] += 1
            if name == "p1":  # a USB job ends with the simulator's cut, a FIFO's on close
                printer.command(f"{name} cut")
            printer.wait_log(f"job-end {name} {jobs[name]} {length} ", 600)
            for capture in printer.captures(name):
                os.unlink(capture)
            return seconds

        best = {"printsrvd": None, "p910nd": None}
        for round_number in range(arguments.rounds):
            for label, net, name in (("printsrvd", device_net, "p1"),
                                     ("p910nd", peer_net, "p910nd")):
                seconds = send(net, name, path, size)
                rate = size / MB / seconds
                print(f"round {round_number + 1} {label:9s} {size // MB} MB in {seconds:6.2f} s "
                      f"= {rate:7.1f} MB/s", flush=True)
                if best[label] is None or rate > best[label]:
                    best[label] = rate
        print(f"best printsrvd {best['printsrvd']:.1f} MB/s, p910nd {best['p910nd']:.1f} MB/s, "
              f"ratio printsrvd/p910nd = {best['printsrvd'] / best['p910nd']:.2f}")

        def peak_kb():
            with open(f"/proc/{server.process.pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
            return -1

        before = peak_kb()
        big = os.path.join(scratch, "big.bin")
        with open(path, "rb") as piece:
            block = piece.read()
        big_size = 0
        with open(big, "wb") as f:
            while big_size < arguments.big * MB:
                f.write(block)
                big_size += len(block)
        os.unlink(path)
        seconds = send(device_net, "p1", big, big_size)
        after = peak_kb()
        print(f"printsrvd peak resident memory: {before} kB after the {size // MB} MB jobs, "
              f"{after} kB after a {big_size // MB} MB job ({big_size / MB / seconds:.1f} MB/s)")
    finally:
        if peer and peer.poll() is None:
            peer.terminate()
            peer.wait()
        if server:
            server.stop()
        printer.stop()
        peer_net.down()
        device_net.down()
        board.remove()
        for name in os.listdir(scratch):
            os.unlink(os.path.join(scratch, name))
        os.rmdir(scratch)


if __name__ == "__main__":
    main()
