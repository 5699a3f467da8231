#!/usr/bin/python3
"""Legacy unicast query latency: printsrv's mDNS responder against avahi-daemon, side by side.

The daemon printsrvd runs in the device namespace of a test network; avahi-daemon runs in a
namespace of its own on the same LAN (the LAN namespace bridges the two links), in the
foreground with its own configuration, a private D-Bus and a service published with
avahi-publish (tests/e2e/avahi_peer.py). A querier in the LAN namespace sends the same legacy
unicast query, an SRV question for the responder's own instance from a port other than 5353,
alternately to each responder's address, one outstanding at a time, and times each answer.
It prints the median and 99th percentile latency of each and the ratio of the medians
(avahi's over the device's). The device answers one address at most 20 times a second (its
limit on answers to datagrams, whose source anyone can forge): the querier asks no faster.
Run as root from the source tree:

    bench/mdns_legacy_bench.py [--build build-release] [--queries 600]

The build is an optimised one (build-release of tools/test) holding printsrvd/printsrvd.
Not a test: it prints its figures and exits.
"""
import argparse
import json
import os
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", SOURCE)

import daemon as daemon_program  # noqa: E402
from avahi_peer import AvahiPeer  # noqa: E402
from daemon import wait_until  # noqa: E402
from mdns_peer import instance, message  # noqa: E402
from netup_support import STATIC_IPV4, board_with, start_daemon  # noqa: E402
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet, unique_name  # noqa: E402

PEER_ADDRESS = "192.0.2.20"
DEVICE_NAME = "Bench Printer"
AVAHI_NAME = "Avahi Printer"

# The querier, run in the LAN namespace: argv = queries; targets as JSON on standard input.
QUERIER = r"""
import json, socket, statistics, sys, time
queries = int(sys.argv[1])
targets = json.load(sys.stdin)  # [[address, packet hex], ...]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("", 0))
s.settimeout(1.0)
times = [[] for _ in targets]
lost = [0 for _ in targets]
for n in range(queries):
    round_start = time.perf_counter()
    for index, (address, packet) in enumerate(targets):
        data = bytearray(bytes.fromhex(packet))
        data[0:2] = (n & 0xFFFF).to_bytes(2, "big")
        start = time.perf_counter()
        s.sendto(data, (address, 5353))
        while True:
            try:
                reply, source = s.recvfrom(9000)
            except socket.timeout:
                lost[index] += 1
                break
            if source[0] == address and reply[0:2] == data[0:2]:
                times[index].append(time.perf_counter() - start)
                break
    # At most 18 questions a second to each address.
    time.sleep(max(0.0, 1 / 18 - (time.perf_counter() - round_start)))
print(json.dumps({"times": times, "lost": lost}))
"""


class Bridge:
    """A third namespace on the test network's LAN: the LAN namespace bridges lan0 and a
    veth to it, and takes its own address on the bridge."""

    def __init__(self, net, address):
        self.namespace = f"{net.name}-peer"
        self.net = net
        run = lambda *command: net.lan_run(list(command), check=True)
        os.system(f"ip netns add {self.namespace}")
        os.system(f"ip -n {self.namespace} link set lo up")
        os.system(f"ip link add eth0 netns {self.namespace} type veth peer name lan1 "
                  f"netns {net.lan}")
        run("ip", "link", "add", "br0", "type", "bridge")
        run("ip", "addr", "del", f"{LAN_ADDRESS}/24", "dev", "lan0")
        run("ip", "link", "set", "lan0", "master", "br0")
        run("ip", "link", "set", "lan1", "master", "br0")
        run("ip", "addr", "add", f"{LAN_ADDRESS}/24", "dev", "br0")
        for link in ("br0", "lan1"):
            run("ip", "link", "set", link, "up")
        os.system(f"ip -n {self.namespace} addr add {address}/24 dev eth0")
        os.system(f"ip -n {self.namespace} link set eth0 up")

    def popen(self, command, **options):
        import subprocess
        return subprocess.Popen(["ip", "netns", "exec", self.namespace, *command], **options)

    def remove(self):
        os.system(f"ip netns del {self.namespace} 2>/dev/null")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build-release"))
    parser.add_argument("--queries", type=int, default=600)
    arguments = parser.parse_args()
    daemon_program.PRINTSRVD = os.path.join(arguments.build, "printsrvd", "printsrvd")

    board = board_with(STATIC_IPV4 + [("pp1_rdzv_name", DEVICE_NAME)])
    net = TestNet(unique_name("psb"))
    net.up()
    bridge = daemon = avahi = None
    try:
        bridge = Bridge(net, PEER_ADDRESS)
        avahi = AvahiPeer(bridge.popen, host_name="benchpeer", interface="eth0")
        publisher = avahi.start("avahi-publish", "-s", AVAHI_NAME, "_http._tcp", "80")
        wait_until(lambda: "Established" in AvahiPeer.output(publisher), 20, "avahi-publish")
        daemon = start_daemon(net, board)
        # Probing and the announcement take about a second once the services are up.
        device_query = message([(instance(DEVICE_NAME, "_http"), "SRV")])
        avahi_query = message([(instance(AVAHI_NAME, "_http"), "SRV")])

        def answers(address, query):
            result = net.lan_run(["/usr/bin/python3", "-c", QUERIER, "1"], capture_output=True,
                                 text=True, input=json.dumps([[address, query.hex()]]),
                                 timeout=30)
            return result.returncode == 0 and json.loads(result.stdout)["times"][0]
        wait_until(lambda: answers(DEVICE_ADDRESS, device_query), 30, "the device's answer")
        wait_until(lambda: answers(PEER_ADDRESS, avahi_query), 30, "avahi's answer")

        result = net.lan_run(["/usr/bin/python3", "-c", QUERIER, str(arguments.queries)],
                             capture_output=True, text=True, timeout=600,
                             input=json.dumps([[DEVICE_ADDRESS, device_query.hex()],
                                               [PEER_ADDRESS, avahi_query.hex()]]))
        figures = json.loads(result.stdout)
    finally:
        if daemon:
            daemon.stop()
        if avahi:
            avahi.stop()
        if bridge:
            bridge.remove()
        net.down()
        board.remove()

    medians = []
    print(f"legacy unicast SRV query, {arguments.queries} times each, alternating")
    for name, times, lost in zip(("printsrvd", "avahi-daemon"), figures["times"],
                                 figures["lost"]):
        median = percentile(times, 0.5)
        medians.append(median)
        print(f"  {name:13} median {median * 1e6:8.1f} us   99th percentile "
              f"{percentile(times, 0.99) * 1e6:8.1f} us   answered {len(times)}, lost {lost}")
    print(f"  ratio of the medians (avahi-daemon / printsrvd): {medians[1] / medians[0]:.2f}")


if __name__ == "__main__":
    main()
