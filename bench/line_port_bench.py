#!/usr/bin/python3
"""Raw-port throughput of printsrvd into a pty through its serial port and through its LUVO
port's direct path, beside p910nd writing to a pty, one run.

The daemon's board has a LUVO port (slot 0: lp1, port 9100, which converts nothing, so the
raw port moves the data straight into the print channel device) and a serial port (slot 1:
lp6, port 9105, set to print on it: the data goes through the serial port's queue onto the
line). Both devices are ptys that the simulated printer (board/simprinter) drains, and so
is the pty that p910nd (Debian package p910nd) writes to with -f. The client sends with
sendfile(2) (bench/send_file.py); the simulator keeps each job's length and Adler-32, which
the benchmark checks against the file. The time of a job is the client's, from its connect
to the server's close after the last byte.

    bench/line_port_bench.py BUILD_DIR [--size MB]

BUILD_DIR holds printsrvd/printsrvd and board/simprinter (an optimised build, for example
build-release of tools/run-board). Run as root; p910nd runs in the benchmark's own
namespaces with a private /run, never as a system service. Not a test: it prints its
figures and exits.
"""
import argparse
import os
import re
import subprocess

from side_by_side import MB, SideBySide

HERE = os.path.dirname(os.path.abspath(__file__))
SEND_FILE = os.path.join(HERE, "send_file.py")


def printers(board):
    return ["--luvo", board.path("/dev/dot4/luvo") + "=luvo",
            "--serial-line", board.path("/dev/ttyS1") + "=serial"]


def attached(bench):
    """Both ports show connected on the information page."""
    import time
    deadline = time.monotonic() + 60
    while True:
        page = bench.device_net.lan_run(
            ["curl", "-s", "-m", "5", f"http://{bench.address}/info/printer.html"],
            stdout=subprocess.PIPE, text=True).stdout
        if len(re.findall("Device state:<TD>connected", page)) == 2:
            return
        if time.monotonic() > deadline:
            raise RuntimeError("the ports did not attach")
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=128, help="MB per job")
    arguments = parser.parse_args()
    p910nd = ("mount -t tmpfs tmpfs /run && mkdir -p /run/lock/p910nd && "
              "exec p910nd -d -f {pty} 0")
    # The web server answers the attachment check: the device side listens on 80 too.
    with SideBySide(arguments.build, "p910nd", lambda pty, scratch: p910nd.format(pty=pty),
                    [80, 9100, 9105], [9100], arguments.size, ("bld", "blp"),
                    printer_options=printers, ports="RS", settings=[("lp6_prt_port", "2")],
                    peer_sink="pty", job_gap_ms=1500, attached=attached) as bench:
        rates = {}
        for label, net, name, port in (("printsrvd serial", bench.device_net, "serial", 9105),
                                       ("printsrvd LUVO direct", bench.device_net, "luvo", 9100),
                                       ("p910nd", bench.peer_net, "p910nd", 9100)):
            client = ["/usr/bin/python3", SEND_FILE, bench.address, str(port), bench.path]
            result = net.lan_run(client, stdout=subprocess.PIPE, text=True)
            if result.returncode != 0:
                raise RuntimeError(f"sending to {label} failed")
            seconds = float(result.stdout)
            line = bench.printer.wait_log(f"job-end {name} 1 {bench.size} ", 600)
            if not line.endswith(f" adler32={bench.digest:08x}"):
                raise RuntimeError(f"{label} printed other bytes than were sent: {line}")
            rates[label] = bench.size / MB / seconds
            print(f"{label:22s} {bench.size // MB} MB in {seconds:6.2f} s = "
                  f"{rates[label]:7.1f} MB/s", flush=True)
        peer = rates["p910nd"]
        print(f"ratios: serial/p910nd = {rates['printsrvd serial'] / peer:.2f}, "
              f"LUVO direct/p910nd = {rates['printsrvd LUVO direct'] / peer:.2f}")


if __name__ == "__main__":
    main()
