#!/usr/bin/python3
"""IPP benchmark: printsrvd's IPP server against ippeveprinter (package cups-ipp-utils), side
by side, and printsrvd's IPP against its own raw port.

- Print-Job throughput: the same client (bench/ipp_clients.py, the document with
  sendfile(2)) sends the same file to both. printsrvd prints to the simulated USB printer;
  ippeveprinter runs "/bin/cat" for each document into a FIFO that the same simulator drains
  (-D file:///FIFO, spool on tmpfs). A job's time runs from the client's connect until the
  recorder holds the whole job: for printsrvd the server's close after the job's end (then a
  cut proves the length and Adler-32), for ippeveprinter the FIFO's job end. The raw port
  takes the same file through bench/send_file.py.
- Get-Printer-Attributes per second: four client processes, one request per connection,
  asking both for the printer's state (answers of about the same size), and then for all
  attributes (no requested-attributes: each server's whole description).

    bench/ipp_bench.py BUILD_DIR [--size MB] [--rounds N] [--seconds S]

BUILD_DIR holds printsrvd/printsrvd and board/simprinter of an optimised build. Run as root;
ippeveprinter runs in the benchmark's own namespaces with a private D-Bus system bus
(dbus-daemon), a tmpfs spool and no name server, never as a system service. Not a test: it
prints its figures and exits.
"""
import argparse
import os
import subprocess
import time

from side_by_side import MB, SideBySide

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENTS = os.path.join(HERE, "ipp_clients.py")
SEND_FILE = os.path.join(HERE, "send_file.py")
PYTHON = "/usr/bin/python3"

# ippeveprinter in the peer's device namespace, with mounts of its own: a tmpfs spool, no
# name server (it looks up every client's name), and a D-Bus system bus of its own.
EVE_SCRIPT = """
set -e
mkdir -p {scratch}/spool
mount -t tmpfs tmpfs {scratch}/spool
: > {scratch}/resolv.conf
mount --bind {scratch}/resolv.conf /etc/resolv.conf
dbus-daemon --session --nofork --address=unix:path={scratch}/bus &
while [ ! -S {scratch}/bus ]; do sleep 0.05; done
export DBUS_SYSTEM_BUS_ADDRESS=unix:path={scratch}/bus
exec ippeveprinter -r off -p 631 -f text/plain -c /bin/cat -D file://{fifo} -d {scratch}/spool Eve
"""


def parse():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=256, help="MB per Print-Job")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=5, help="per attributes round")
    return parser.parse_args()


def main():
    arguments = parse()
    with SideBySide(arguments.build, "eve", lambda fifo, scratch: EVE_SCRIPT.format(
            scratch=scratch, fifo=fifo), [631, 9100], [631], arguments.size,
            ("bid", "bie")) as bench:
        print_jobs(arguments, bench)
        printer_attributes(arguments, bench)


def print_jobs(arguments, bench):
    printer, path, size, digest = bench.printer, bench.path, bench.size, bench.digest
    jobs = {"p1": 0, "eve": 0}

    def check_job(name):
        jobs[name] += 1
        line = printer.wait_log(f"job-end {name} {jobs[name]} ", 600)
        if not line.startswith(f"job-end {name} {jobs[name]} {size} ") or \
                not line.endswith(f" adler32={digest:08x}"):
            raise RuntimeError(f"{name} printed other bytes than were sent: {line}")

    def client(net, *command):
        return net.lan_run([PYTHON, *command], stdout=subprocess.PIPE, text=True,
                           check=True).stdout.split()

    def printsrvd_ipp():
        status, started, ended = client(bench.device_net, CLIENTS, "print", bench.address,
                                        "631", "/ipp/lp1", path, "close")
        if status != "0000":
            raise RuntimeError(f"printsrvd answered {status}")
        printer.command("p1 cut")
        check_job("p1")
        return float(ended) - float(started)

    def printsrvd_raw():
        seconds, = client(bench.device_net, SEND_FILE, bench.address, "9100", path)
        printer.command("p1 cut")
        check_job("p1")
        return float(seconds)

    def ippeveprinter():
        mark = printer.mark()
        status, started, _ = client(bench.peer_net, CLIENTS, "print", bench.address, "631",
                                    "/ipp/print", path, "answer")
        if status != "0000":
            raise RuntimeError(f"ippeveprinter answered {status}")
        # The job is whole when the FIFO's writer has closed it.
        while not any(line.startswith(f"job-end eve {jobs['eve'] + 1} ")
                      for line in printer.lines()[mark:]):
            time.sleep(0.001)
        ended = time.monotonic()
        check_job("eve")
        return ended - float(started)

    best = {}
    for round_number in range(arguments.rounds):
        for label, send in (("printsrvd IPP", printsrvd_ipp), ("printsrvd raw", printsrvd_raw),
                            ("ippeveprinter", ippeveprinter)):
            seconds = send()
            rate = size / MB / seconds
            print(f"round {round_number + 1} {label:13s} {size // MB} MB in {seconds:6.2f} s "
                  f"= {rate:7.1f} MB/s", flush=True)
            best[label] = max(best.get(label, 0), rate)
    print(f"Print-Job best: printsrvd IPP {best['printsrvd IPP']:.1f} MB/s, ippeveprinter "
          f"{best['ippeveprinter']:.1f} MB/s, ratio "
          f"{best['printsrvd IPP'] / best['ippeveprinter']:.2f}; printsrvd IPP / raw port "
          f"({best['printsrvd raw']:.1f} MB/s) = {best['printsrvd IPP'] / best['printsrvd raw']:.2f}",
          flush=True)


def printer_attributes(arguments, bench):
    for which in ("state", "all"):
        rates = {}
        for round_number in range(arguments.rounds):
            for label, net, path in (("printsrvd", bench.device_net, "/ipp/lp1"),
                                     ("ippeveprinter", bench.peer_net, "/ipp/print")):
                result = net.lan_run([PYTHON, CLIENTS, "attributes", bench.address, "631", path,
                                      str(arguments.seconds), "4", which],
                                     stdout=subprocess.PIPE, text=True, check=True)
                rate, answer_bytes, stalled = result.stdout.split()
                stalls = f", {stalled} given up unanswered" if stalled != "0" else ""
                print(f"round {round_number + 1} {label:13s} Get-Printer-Attributes ({which}) "
                      f"{float(rate):8.1f}/s ({answer_bytes} bytes each{stalls})", flush=True)
                rates[label] = max(rates.get(label, 0), float(rate))
        print(f"Get-Printer-Attributes ({which}) best: printsrvd {rates['printsrvd']:.1f}/s, "
              f"ippeveprinter {rates['ippeveprinter']:.1f}/s, ratio "
              f"{rates['printsrvd'] / rates['ippeveprinter']:.2f}", flush=True)


if __name__ == "__main__":
    main()
