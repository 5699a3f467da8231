#!/usr/bin/python3
"""Whole-tree walks: objects per second of printsrvd's SNMP agent and of net-snmp's snmpd over
its own tree, side by side.

printsrvd runs on a fresh board with a static address in the device namespace of a test
network; net-snmp's snmpd runs beside it in the same namespace on UDP 1161 with a minimal
configuration of its own (every module it was built with answers). A client in the LAN
namespace walks each agent's whole tree with SNMPv1 GetNextRequests, one outstanding
request at a time, from 1.3 until the agent answers noSuchName, and counts the objects. The
rounds alternate between the two agents; the median round of each counts, and the CPU time
each agent process took per object is summed over its rounds. Run as root from the source
tree:

    bench/snmp_walk_rate.py [--build build-release] [--rounds 5]

The build is an optimised one (build-release of tools/test) holding printsrvd/printsrvd.
Not a test: it prints its figures and exits.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from snmp_get_rate import (BER_WRITER, SNMPD_PORT, SOURCE, WholeDaemon,  # noqa: E402
                           cpu_seconds, start_snmpd)
from testnet import DEVICE_ADDRESS  # noqa: E402

# The walker, run in the LAN namespace: argv = address port. Prints the objects found, the
# seconds taken, the requests lost and whether the walk went backwards.
CLIENT = BER_WRITER + r"""
def element(data, at):
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        size = length & 0x7F
        length, at = int.from_bytes(data[at:at + size], "big"), at + size
    return tag, at, at + length

def arcs(content):
    values, value = [], 0
    for byte in content:
        value = value << 7 | (byte & 0x7F)
        if not byte & 0x80:
            values.append(value)
            value = 0
    return values

address, port = sys.argv[1], int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.connect((address, port))
s.settimeout(2.0)
name = bytes([0x2B])
objects = lost = backwards = 0
request_id = 1
started = time.monotonic()
while True:
    pdu = tlv(0xA1, integer(request_id) + integer(0) + integer(0) +
              tlv(0x30, tlv(0x30, tlv(6, name) + b"\x05\x00")))
    s.send(tlv(0x30, integer(0) + tlv(4, b"public") + pdu))
    request_id += 1
    try:
        reply = s.recv(4096)
    except socket.timeout:
        lost += 1
        if lost > 5:
            break
        continue
    _, at, _ = element(reply, 0)
    _, _, at = element(reply, at)             # version
    _, _, at = element(reply, at)             # community
    _, at, _ = element(reply, at)             # the PDU
    _, _, at = element(reply, at)             # request id
    _, start, end = element(reply, at)        # error status
    if int.from_bytes(reply[start:end], "big"):
        break                                 # the end of the tree
    _, _, at = element(reply, end)            # error index
    _, at, _ = element(reply, at)             # the varbind list
    _, at, _ = element(reply, at)             # the varbind
    _, start, end = element(reply, at)        # its name
    found = reply[start:end]
    if arcs(found) <= arcs(name):
        backwards += 1
        break
    name = found
    objects += 1
print(objects, time.monotonic() - started, lost, backwards)
"""


def walk(net, port):
    result = net.lan_run(["/usr/bin/python3", "-c", CLIENT, DEVICE_ADDRESS, str(port)],
                         capture_output=True, text=True, check=True, timeout=600)
    objects, elapsed, lost, backwards = result.stdout.split()
    return int(objects), float(elapsed), int(lost), int(backwards)


class Side:
    def __init__(self):
        self.rates, self.objects, self.cpu, self.lost, self.backwards = [], 0, 0.0, 0, 0

    def round(self, net, port, pid):
        before = cpu_seconds(pid)
        objects, elapsed, lost, backwards = walk(net, port)
        self.cpu += cpu_seconds(pid) - before
        self.rates.append(objects / elapsed)
        self.objects = objects
        self.lost += lost
        self.backwards += backwards

    def rate(self):
        return statistics.median(self.rates)

    def cpu_us(self, rounds):
        return 1e6 * self.cpu / (self.objects * rounds) if self.objects else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build-release"))
    parser.add_argument("--rounds", type=int, default=5, help="walks per agent")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    if not shutil.which("snmpd"):
        sys.exit("snmpd (package snmpd) is not installed")
    directory = tempfile.mkdtemp(prefix="pssbench", dir="/tmp")
    ours = WholeDaemon(build)
    snmpd, log = None, None
    try:
        snmpd, log = start_snmpd(ours.net, directory)
        mine, theirs = Side(), Side()
        for _ in range(arguments.rounds):
            mine.round(ours.net, 161, ours.pid)
            theirs.round(ours.net, SNMPD_PORT, snmpd.pid)
    finally:
        if snmpd:
            snmpd.terminate()
            snmpd.wait()
            log.close()
        ours.close()
        shutil.rmtree(directory, ignore_errors=True)
    print(f"{'agent':<10} {'objects':>8} {'objects/s':>10} {'CPU us/object':>14}")
    for label, side in (("printsrvd", mine), ("snmpd", theirs)):
        note = ""
        if side.lost or side.backwards:
            note = f"  (lost {side.lost}, went backwards {side.backwards})"
        print(f"{label:<10} {side.objects:>8} {side.rate():>10.0f}"
              f" {side.cpu_us(arguments.rounds):>14.1f}{note}")
    print(f"ratio printsrvd/snmpd: {mine.rate() / theirs.rate():.2f}")


if __name__ == "__main__":
    main()
