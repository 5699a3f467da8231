#!/usr/bin/python3
"""Raw-port throughput of printsrvd against p910nd, side by side, the CPU time each takes
per GB, and printsrvd's resident memory around a 1 GB job.

Both servers take the same file from a client in a LAN namespace of their own test network
and hand it to the same recording code of the simulated printer (board/simprinter):
printsrvd through its USB printer port, plainly and through its IEEE 1284.4 engine (the
simulated printer then names 1284.4 in its device ID and is plugged in again), p910nd
through a FIFO that the simulator drains.
The client sends with sendfile(2) (bench/send_file.py) and the simulator keeps only each
job's length and Adler-32 (--keep digest), which the benchmark checks against the file:
with nc as the client or capture files on disk, the client or the disk is the slower
part and both servers show the same figure. The time of a job is the client's: from its
connect to the server's close after the last byte. The rounds alternate between the two
servers; the best round of each counts.

    bench/raw_port_bench.py BUILD_DIR [--size MB] [--rounds N] [--big MB]
    bench/raw_port_bench.py BUILD_DIR --typeb id|plain|d4 [--size MB] [--rounds N]

With --typeb the daemon's board has the EPSON Type-B slot instead, with the simulated
Type-B printer of that personality in it; the same file goes to it and, side by side,
through p910nd into the same recording code.

BUILD_DIR holds printsrvd/printsrvd and board/simprinter (an optimised build, for example
build-release of tools/run-board). Run as root; p910nd (Debian package p910nd) runs in the
benchmark's own namespaces, with a private /run for its lock and pid files, never as a
system service. Not a test: it prints its figures and exits.
"""
import argparse
import os
import subprocess

from side_by_side import MB, SideBySide, adler32

HERE = os.path.dirname(os.path.abspath(__file__))
SEND_FILE = os.path.join(HERE, "send_file.py")

# The device IDs of the printer for each of printsrvd's paths, and the simulator's line that
# shows the port attached again after a replug.
PATHS = {
    "plain": ("MFG:Simulated;MDL:USB Printer;CMD:PCL,POSTSCRIPT;CLS:PRINTER;",
              "get-port-status p1"),
    "1284.4": ("MFG:hp;MDL:Bench Printer;CMD:PCL,POSTSCRIPT;CLS:PRINTER;1284.4DL:4d,4e;",
               "dot4 host keep-alive p1"),
}


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kb(pid):
    """Peak resident memory of a process, and how much of its resident memory is its own
    (anonymous and shared memory, not the pages of its program and libraries)."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmHWM", "RssAnon", "RssShmem"):
                fields[name] = int(value.split()[0])
    return fields["VmHWM"], fields["RssAnon"] + fields["RssShmem"]


def parse():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=256, help="MB per throughput job")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big", type=int, default=1024, help="MB of the memory job")
    parser.add_argument("--typeb", choices=("plain", "id", "d4"),
                        help="a Type-B printer of this personality instead of the USB one")
    return parser.parse_args()


def main():
    arguments = parse()
    # p910nd keeps its lock and pid files under a private /run, never as a system service.
    p910nd = ("mount -t tmpfs tmpfs /run && mkdir -p /run/lock/p910nd && "
              "exec p910nd -d -f {fifo} 0")
    if arguments.typeb:
        typeb_options = lambda board: ["--typeb", board.path("/dev") + "=typeb",
                                       "--personality", arguments.typeb]
        attached = lambda bench: bench.printer.wait_log(
            "typeb set typeb 1.3.6.1.4.1.1248.1.3.2.1.5.6.1.0 1" if arguments.typeb == "d4"
            else "typeb opcmd typeb 6", 60)
        with SideBySide(arguments.build, "p910nd", lambda fifo, scratch: p910nd.format(fifo=fifo),
                        [9100], [9100], arguments.size, ("btd", "btp"),
                        printer_options=typeb_options, ports="B", attached=attached) as bench:
            measure_typeb(arguments, bench)
        return
    with SideBySide(arguments.build, "p910nd", lambda fifo, scratch: p910nd.format(fifo=fifo),
                    [515], [9100], arguments.size, ("bpd", "bpp"),
                    printer_options=("--protocols", "2,3")) as bench:
        measure(arguments, bench)


def measure(arguments, bench):
    printer, device_net, peer_net = bench.printer, bench.device_net, bench.peer_net
    server, peer, path, size, digest = bench.server, bench.peer, bench.path, bench.size, bench.digest
    jobs = {"p1": 0, "p910nd": 0}

    server_pid = {"p1": server.process.pid, "p910nd": peer.pid}
    labels = ("printsrvd", "p910nd", "printsrvd 1284.4")
    cpu = {label: [0.0, 0.0] for label in labels}  # server, simulated printer

    def send(net, name, file_path, length, digest, label=None):
        server_before = cpu_seconds(server_pid[name])
        printer_before = cpu_seconds(printer.process.pid)
        client = ["/usr/bin/python3", SEND_FILE, bench.address, "9100", file_path]
        result = net.lan_run(client, stdout=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"sending to {name} failed")
        seconds = float(result.stdout)
        # The job is whole when the recorder has all of it, byte for byte.
        jobs[name] += 1
        if name == "p1":  # a USB job ends with the simulator's cut, a FIFO's on close
            printer.command(f"{name} cut")
        line = printer.wait_log(f"job-end {name} {jobs[name]} {length} ", 600)
        if not line.endswith(f" adler32={digest:08x}"):
            raise RuntimeError(f"{name} printed other bytes than were sent: {line}")
        if label:
            cpu[label][0] += cpu_seconds(server_pid[name]) - server_before
            cpu[label][1] += cpu_seconds(printer.process.pid) - printer_before
        return seconds

    current = {"path": "plain"}

    def use_path(name):
        """Plugs the printer in again with the device ID of printsrvd's path."""
        if current["path"] == name:
            return
        device_id, attached = PATHS[name]
        mark = printer.mark()
        printer.command(f"p1 device-id {device_id}")
        printer.command("p1 unplug")
        printer.command("p1 plug")
        printer.wait_log(attached, 60, mark)
        current["path"] = name

    best = dict.fromkeys(labels)
    for round_number in range(arguments.rounds):
        for label, net, name in ((labels[0], device_net, "p1"), (labels[1], peer_net, "p910nd"),
                                 (labels[2], device_net, "p1")):
            if name == "p1":
                use_path("1284.4" if label == labels[2] else "plain")
            seconds = send(net, name, path, size, digest, label)
            rate = size / MB / seconds
            print(f"round {round_number + 1} {label:16s} {size // MB} MB in {seconds:6.2f} s "
                  f"= {rate:7.1f} MB/s", flush=True)
            if best[label] is None or rate > best[label]:
                best[label] = rate
    use_path("plain")
    plain_rate, peer_rate, engine_rate = (best[label] for label in labels)
    print(f"best printsrvd {plain_rate:.1f} MB/s, through 1284.4 {engine_rate:.1f} MB/s, "
          f"p910nd {peer_rate:.1f} MB/s")
    print(f"ratios: printsrvd/p910nd = {plain_rate / peer_rate:.2f}, "
          f"printsrvd 1284.4/p910nd = {engine_rate / peer_rate:.2f}, "
          f"1284.4/plain = {engine_rate / plain_rate:.2f}")
    gigabytes = arguments.rounds * size / 1024 / MB
    print("CPU seconds per GB (server, simulated printer): " +
          ", ".join(f"{label} {cpu[label][0] / gigabytes:.2f} ({cpu[label][1] / gigabytes:.2f})"
                    for label in labels))

    before = memory_kb(server.process.pid)
    big = os.path.join(bench.scratch, "big.bin")
    with open(path, "rb") as piece:
        block = piece.read()
    big_size = 0
    with open(big, "wb") as f:
        while big_size < arguments.big * MB:
            f.write(block)
            big_size += len(block)
    os.unlink(path)
    seconds = send(device_net, "p1", big, big_size, adler32(big))
    after = memory_kb(server.process.pid)
    rate = big_size / MB / seconds
    print(f"printsrvd peak resident memory: {before[0]} kB after the {size // MB} MB jobs, "
          f"{after[0]} kB after a {big_size // MB} MB job ({rate:.1f} MB/s); of it its own "
          f"(not program or library pages): {before[1]} kB, then {after[1]} kB")


def measure_typeb(arguments, bench):
    """The best rate of each side over the rounds, and their ratio."""
    jobs = {"typeb": 0, "p910nd": 0}
    best = {"typeb": 0.0, "p910nd": 0.0}
    for round_number in range(arguments.rounds):
        for name, net in (("typeb", bench.device_net), ("p910nd", bench.peer_net)):
            client = ["/usr/bin/python3", SEND_FILE, bench.address, "9100", bench.path]
            result = net.lan_run(client, stdout=subprocess.PIPE, text=True)
            if result.returncode != 0:
                raise RuntimeError(f"sending to {name} failed")
            seconds = float(result.stdout)
            jobs[name] += 1
            if name == "typeb":  # the slot's job ends with the simulator's cut
                bench.printer.command("typeb cut")
            line = bench.printer.wait_log(f"job-end {name} {jobs[name]} {bench.size} ", 600)
            if not line.endswith(f" adler32={bench.digest:08x}"):
                raise RuntimeError(f"{name} printed other bytes than were sent: {line}")
            rate = bench.size / MB / seconds
            best[name] = max(best[name], rate)
            print(f"round {round_number + 1} {name:8s} {bench.size // MB} MB in {seconds:6.2f} s "
                  f"= {rate:7.1f} MB/s", flush=True)
    print(f"best printsrvd Type-B ({arguments.typeb}) {best['typeb']:.1f} MB/s, "
          f"p910nd {best['p910nd']:.1f} MB/s; ratio {best['typeb'] / best['p910nd']:.2f}")


if __name__ == "__main__":
    main()
