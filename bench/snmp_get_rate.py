#!/usr/bin/python3
"""Get requests per second: printsrv's SNMP agent against net-snmp's snmpd, side by side.

Both agents run in the device namespace of one test network (printsrv's on UDP 161, snmpd
on UDP 1161 with a minimal configuration of its own); a client in the LAN namespace sends
SNMPv1 GetRequests for the same MIB-II OIDs, one outstanding request at a time, for the same
time against each, and counts the answers. Run as root from the source tree:

    bench/snmp_get_rate.py [--agent build-release/snmp/snmp_agentd] [--seconds 5]

The agent program is snmp_agentd (the agent as the daemon runs it), from an optimised build.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

from snmp_peer import SnmpAgent  # noqa: E402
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

# The load generator, run in the LAN namespace: argv = address port seconds oid...
CLIENT = r"""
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


def measure(net, port, seconds, names):
    result = net.lan_run(["/usr/bin/python3", "-c", CLIENT, DEVICE_ADDRESS, str(port),
                          str(seconds), *names], capture_output=True, text=True, check=True)
    answered, lost, errors, elapsed = result.stdout.split()
    return int(answered), int(lost), int(errors), float(elapsed)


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
    # Wait until it answers.
    for _ in range(50):
        try:
            answered, _, _, _ = measure(net, SNMPD_PORT, 0.2, [OIDS[0][1]])
            if answered:
                return process, log
        except subprocess.CalledProcessError:
            pass
        time.sleep(0.1)
    process.kill()
    process.wait()
    log.close()
    raise RuntimeError("snmpd did not answer; see " + log.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--agent", default=os.path.join(SOURCE, "build-release", "snmp",
                                                        "snmp_agentd"))
    parser.add_argument("--seconds", type=float, default=5.0)
    arguments = parser.parse_args()
    if not shutil.which("snmpd"):
        sys.exit("snmpd (package snmpd) is not installed")
    os.environ["SNMP_AGENTD"] = arguments.agent
    import snmp_peer
    snmp_peer.AGENT = arguments.agent

    directory = tempfile.mkdtemp(prefix="pssbench", dir="/tmp")
    with TestNet() as net:
        agent = SnmpAgent(net)
        snmpd, log = None, None
        try:
            snmpd, log = start_snmpd(net, directory)
            rows = []
            for label, name in OIDS + [("all six, in turn", None)]:
                names = [name] if name else [oid for _, oid in OIDS]
                ours = measure(net, 161, arguments.seconds, names)
                theirs = measure(net, SNMPD_PORT, arguments.seconds, names)
                rows.append((label, ours, theirs))
        finally:
            if snmpd:
                snmpd.terminate()
                snmpd.wait()
                log.close()
            agent.remove()
            shutil.rmtree(directory, ignore_errors=True)

    print(f"{'OID':<18} {'printsrv Get/s':>15} {'net-snmp Get/s':>15} {'ratio':>7}")
    for label, ours, theirs in rows:
        rate = ours[0] / ours[3]
        peer_rate = theirs[0] / theirs[3]
        note = ""
        if ours[1] or ours[2] or theirs[1] or theirs[2]:
            note = f"  (lost/errors: printsrv {ours[1]}/{ours[2]}, net-snmp {theirs[1]}/{theirs[2]})"
        print(f"{label:<18} {rate:>15.0f} {peer_rate:>15.0f} {rate / peer_rate:>7.2f}{note}")


if __name__ == "__main__":
    main()
