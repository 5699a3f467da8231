#!/usr/bin/python3
"""Get requests per second: printsrv's SNMP agent against net-snmp's snmpd, side by side.

The agent is measured twice, each time in a test network of its own: as the agent program
snmp_agentd (the agent as the daemon runs it, with nothing else in the process) and inside
the daemon printsrvd itself (with its other services and its main loop). net-snmp's snmpd
runs beside it in the same device namespace on UDP 1161 with a minimal configuration of its
own. A client in the LAN namespace sends SNMPv1 GetRequests for the same MIB-II OIDs, one
outstanding request at a time, and counts the answers. The rounds alternate between the two
agents so that both see the same load of the machine; the median round of each counts, and
the CPU time each agent process took per answer is summed over its rounds. Run as root from
the source tree:

    bench/snmp_get_rate.py [--build build-release] [--seconds 1] [--rounds 5]
                           [--only agent|daemon]

The build is an optimised one (build-release of tools/test) holding snmp/snmp_agentd and
printsrvd/printsrvd. Not a test: it prints its figures and exits.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", SOURCE)

from testnet import DEVICE_ADDRESS, TestNet  # noqa: E402

OIDS = [
    ("sysUpTime.0", "1.3.6.1.2.1.1.3.0"),
    ("ifInOctets.1", "1.3.6.1.2.1.2.2.1.10.1"),
    ("ipInReceives.0", "1.3.6.1.2.1.4.3.0"),
    ("icmpInMsgs.0", "1.3.6.1.2.1.5.1.0"),
    ("tcpCurrEstab.0", "1.3.6.1.2.1.6.9.0"),
    ("udpInDatagrams.0", "1.3.6.1.2.1.7.1.0"),
]

SNMPD_PORT = 1161

# The BER writer of the clients run in the LAN namespace.
BER_WRITER = r"""
import socket, sys, time

def tlv(tag, content):
    n = len(content)
    head = bytes([n]) if n < 128 else (bytes([0x81, n]) if n < 256 else bytes([0x82, n >> 8, n & 255]))
    return bytes([tag]) + head + content

def integer(value):
    data = value.to_bytes(4, "big", signed=True).lstrip(b"\x00") or b"\x00"
    if data[0] & 0x80:
        data = b"\x00" + data
    return tlv(2, data)
"""

# The load generator, run in the LAN namespace: argv = address port seconds oid...
CLIENT = BER_WRITER + r"""

def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytes([arcs[0] * 40 + arcs[1]])
    for arc in arcs[2:]:
        part = [arc & 0x7F]
        arc >>= 7
        while arc:
            part.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        out += bytes(part)
    return tlv(6, out)

address, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
names = sys.argv[4:]
varbinds = [tlv(0x30, oid(name) + b"\x05\x00") for name in names]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.connect((address, port))
s.settimeout(1.0)
answered = lost = errors = 0
request_id = 1
deadline = time.monotonic() + seconds
started = time.monotonic()
while time.monotonic() < deadline:
    varbind = varbinds[request_id % len(varbinds)]
    pdu = tlv(0xA0, integer(request_id) + integer(0) + integer(0) + tlv(0x30, varbind))
    s.send(tlv(0x30, integer(0) + tlv(4, b"public") + pdu))
    try:
        reply = s.recv(2048)
        # error-status is the second INTEGER of the PDU; a plain check of "02 01 00 02 01 00".
        if b"\x02\x01\x00\x02\x01\x00" not in reply:
            errors += 1
        answered += 1
    except socket.timeout:
        lost += 1
    request_id += 1
elapsed = time.monotonic() - started
print(answered, lost, errors, elapsed)
"""


def cpu_seconds(pid):
    """User and system time of a process (all its threads) so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(net, port, seconds, names):
    result = net.lan_run(["/usr/bin/python3", "-c", CLIENT, DEVICE_ADDRESS, str(port),
                          str(seconds), *names], capture_output=True, text=True, check=True)
    answered, lost, errors, elapsed = result.stdout.split()
    return int(answered), int(lost), int(errors), float(elapsed)


def wait_for_answers(net, port, what):
    for _ in range(300):
        try:
            if measure(net, port, 0.2, [OIDS[0][1]])[0]:
                return
        except subprocess.CalledProcessError:
            pass
        time.sleep(0.1)
    raise RuntimeError(f"{what} did not answer")


class Side:
    """One agent's figures for one OID row: the rounds' rates, answers, losses and CPU."""

    def __init__(self):
        self.rates, self.answered, self.lost, self.errors, self.cpu = [], 0, 0, 0, 0.0

    def round(self, net, port, pid, seconds, names):
        before = cpu_seconds(pid)
        answered, lost, errors, elapsed = measure(net, port, seconds, names)
        self.cpu += cpu_seconds(pid) - before
        self.rates.append(answered / elapsed)
        self.answered += answered
        self.lost += lost
        self.errors += errors

    def rate(self):
        return statistics.median(self.rates)

    def cpu_us(self):
        return 1e6 * self.cpu / self.answered if self.answered else float("nan")


def start_snmpd(net, directory):
    config = os.path.join(directory, "snmpd.conf")
    with open(config, "w") as f:
        f.write(f"agentAddress udp:{DEVICE_ADDRESS}:{SNMPD_PORT}\n"
                "rocommunity public\n")
    environment = dict(os.environ, SNMP_PERSISTENT_DIR=directory, SNMPCONFPATH=directory,
                       MIBS="", MIBDIRS=directory)
    log = open(os.path.join(directory, "snmpd.log"), "w")
    process = net.device_popen(["snmpd", "-f", "-Lo", "-C", "-c", config,
                                "-p", os.path.join(directory, "snmpd.pid")],
                               stdout=log, stderr=subprocess.STDOUT, env=environment)
    try:
        wait_for_answers(net, SNMPD_PORT, "snmpd")
    except BaseException:
        process.kill()
        process.wait()
        log.close()
        raise
    return process, log


class AgentProgram:
    """snmp_agentd on a fresh board in the device namespace."""

    label = "agent program (snmp_agentd)"

    def __init__(self, build):
        import snmp_peer
        snmp_peer.AGENT = os.path.join(build, "snmp", "snmp_agentd")
        self.net = TestNet()
        self.net.up()
        try:
            self.agent = snmp_peer.SnmpAgent(self.net)
        except BaseException:
            self.net.down()
            raise
        self.pid = self.agent.process.pid

    def close(self):
        self.agent.remove()
        self.net.down()


class WholeDaemon:
    """printsrvd on a fresh board with a static address, in the device namespace."""

    label = "daemon (printsrvd)"

    def __init__(self, build):
        import daemon
        from netup_support import STATIC_IPV4, board_with, start_daemon
        daemon.PRINTSRVD = os.path.join(build, "printsrvd", "printsrvd")
        self.net = TestNet(device_address=False)
        self.net.up()
        self.board = board_with(STATIC_IPV4)
        self.daemon = None
        try:
            self.daemon = start_daemon(self.net, self.board)
            wait_for_answers(self.net, 161, "printsrvd")
        except BaseException:
            self.close()
            raise
        # ip netns exec runs the daemon in its own process.
        self.pid = self.daemon.process.pid

    def close(self):
        if self.daemon:
            self.daemon.stop()
        self.board.remove()
        self.net.down()


def run(target, arguments):
    """The rows of one target: (label, ours, theirs)."""
    directory = tempfile.mkdtemp(prefix="pssbench", dir="/tmp")
    ours = target(arguments.build)
    snmpd, log = None, None
    try:
        snmpd, log = start_snmpd(ours.net, directory)
        rows = []
        for label, name in OIDS + [("all six, in turn", None)]:
            names = [name] if name else [oid for _, oid in OIDS]
            mine, theirs = Side(), Side()
            for _ in range(arguments.rounds):
                mine.round(ours.net, 161, ours.pid, arguments.seconds, names)
                theirs.round(ours.net, SNMPD_PORT, snmpd.pid, arguments.seconds, names)
            rows.append((label, mine, theirs))
        return rows
    finally:
        if snmpd:
            snmpd.terminate()
            snmpd.wait()
            log.close()
        ours.close()
        shutil.rmtree(directory, ignore_errors=True)


def report(label, rows):
    print(f"\nprintsrv as the {label}, against net-snmp's snmpd:")
    print(f"{'OID':<18} {'printsrv Get/s':>15} {'net-snmp Get/s':>15} {'ratio':>7}"
          f" {'printsrv CPU us/Get':>20} {'net-snmp CPU us/Get':>20}")
    for name, mine, theirs in rows:
        note = ""
        if mine.lost or mine.errors or theirs.lost or theirs.errors:
            note = (f"  (lost/errors: printsrv {mine.lost}/{mine.errors},"
                    f" net-snmp {theirs.lost}/{theirs.errors})")
        print(f"{name:<18} {mine.rate():>15.0f} {theirs.rate():>15.0f}"
              f" {mine.rate() / theirs.rate():>7.2f} {mine.cpu_us():>20.1f}"
              f" {theirs.cpu_us():>20.1f}{note}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build-release"))
    parser.add_argument("--seconds", type=float, default=1.0, help="length of one round")
    parser.add_argument("--rounds", type=int, default=5, help="rounds per agent and OID")
    parser.add_argument("--only", choices=("agent", "daemon"))
    arguments = parser.parse_args()
    arguments.build = os.path.abspath(arguments.build)
    if not shutil.which("snmpd"):
        sys.exit("snmpd (package snmpd) is not installed")
    targets = {"agent": AgentProgram, "daemon": WholeDaemon}
    for key, target in targets.items():
        if arguments.only and arguments.only != key:
            continue
        report(target.label, run(target, arguments))


if __name__ == "__main__":
    main()
