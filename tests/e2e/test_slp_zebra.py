"""The SLP agent and the Zebra discovery responder in the test network, against requests
built by hand from their wire formats (no Debian peer speaks SLPv1 or Zebra's discovery):
the SLP edge cases and the limited-access case as one table, the address change "via SLP";
the Zebra reply's layout for one, two and six ports, the known-device hold per requester,
the community fields, and the set-address and restart commands."""
import re
import signal
import struct
import time
import unittest

from daemon import wait_until
from mdns_peer import Peer
from netup_support import STATIC_IPV4, board_with, dotted, output, start_daemon, stored
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet, unique_name

SLP_GROUP, SLP_PORT = "224.0.1.22", 427
ZEBRA_GROUP, ZEBRA_PORT = "224.0.1.55", 4201
SECOND_REQUESTER = "192.0.2.2"
MAC_SUFFIX = bytes.fromhex("100001")  # 02:00:5e:10:00:01
SCRAMBLE_ADDEND = 0x2D
URL_TAIL = (";x-orv-name=PS-5E1001;x-orv-mode=prot;x-orv-ver=10.4.17;x-orv-nettype=ETHER;"
            "x-orv-swid=1;x-orv-product=PS-1101 USB Print Server;x-orv-project=012f:2.0")


def srvrqst(predicate, version=1, function=1, xid=0x1234):
    """An SLPv1 service request (RFC 2165): header, no previous responders, the predicate."""
    body = struct.pack("!H", 0) + struct.pack("!H", len(predicate)) + predicate.encode()
    return struct.pack("!BBHBB2sHH", version, function, 12 + len(body), 0, 0, b"en", 3,
                       xid) + body


def srvrply(data):
    """(xid, lifetime, url) of an SLPv1 service reply."""
    version, function, length = struct.unpack_from("!BBH", data)
    assert (version, function, length) == (1, 2, len(data)), data
    xid, error, count, lifetime, url_length = struct.unpack_from("!HHHHH", data, 10)
    assert (error, count) == (0, 1)
    return xid, lifetime, data[20:20 + url_length].decode()


def discover(known=(), count=None):
    known = list(known)
    return (b"\x2e\x2c\x3a\x01" + struct.pack("<H", len(known) if count is None else count) +
            b"".join(known))


def unscramble(field, key):
    plain = bytes([field[0] ^ key]) + bytes(
        field[n] ^ key ^ ((field[n - 1] + SCRAMBLE_ADDEND) & 0xFF) for n in range(1, 32))
    return plain.split(b"\0")[0].decode()


class DiscoveryTest(unittest.TestCase):
    def start(self, records=(), ports=1):
        self.board = board_with(STATIC_IPV4 + list(records))
        self.addCleanup(self.board.remove)
        if ports != 1:
            path = self.board.path("/proc/product_params")
            with open(path) as f:
                text = f.read()
            for key, value in (("printer_ports", ports), ("usb_ports_phy", ports),
                               ("device_types", "U" * ports)):
                text = re.sub(rf"(?m)^{key}=.*$", f"{key}={value}", text)
            with open(path, "w") as f:
                f.write(text)
        self.net = TestNet(unique_name("psd"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.net.lan_run(["ip", "addr", "add", f"{SECOND_REQUESTER}/24", "dev", "lan0"],
                         check=True)
        self.peer = Peer(self.net)
        self.addCleanup(self.peer.stop)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        wait_until(lambda: f":{SLP_PORT} " in output(self.net, "ss", "-H", "-uln") and
                   f":{ZEBRA_PORT} " in output(self.net, "ss", "-H", "-uln"), 30,
                   "the SLP and Zebra sockets")

    def slp(self, packet, wait=0.5, expect=0):
        replies = self.peer.ask(packet, to=SLP_GROUP, port=SLP_PORT, wait=wait, expect=expect)
        for reply, _ in replies:
            self.assertEqual((reply["from"], reply["port"]), (DEVICE_ADDRESS, SLP_PORT))
        return [srvrply(bytes.fromhex(reply["data"])) for reply, _ in replies]

    def zebra(self, packet, source=LAN_ADDRESS, source_port=0, wait=0.5, expect=0):
        replies = self.peer.ask(packet, to=ZEBRA_GROUP, port=ZEBRA_PORT, wait=wait,
                                source=source, source_port=source_port, expect=expect)
        for reply, _ in replies:
            self.assertEqual((reply["from"], reply["port"]), (DEVICE_ADDRESS, ZEBRA_PORT))
        return [bytes.fromhex(reply["data"]) for reply, _ in replies]

    def slp_table(self, limited):
        own = "service:x-orvps://X-ORV-NAME == PS-5E1001"
        tail = URL_TAIL + (";x-limited-access" if limited else "")
        current = f"service:x-orvps://{DEVICE_ADDRESS}{tail}"
        cases = [
            ("another service type", srvrqst("service:printer://"), None),
            ("type, scope and where clause", srvrqst("service:x-orvps://"), current),
            ("the type alone", srvrqst("service:x-orvps:"), None),
            ("another device", srvrqst("service:x-orvps://X-ORV-NAME == PS-5E1002"), None),
            ("the name in other letters", srvrqst("service:x-orvps://x-orv-name==ps-5e1001"),
             current),
            ("an address without the name",
             srvrqst("service:x-orvps://X-ORV-IP == 192.0.2.50"), current),
            ("an address that is no dotted quad", srvrqst(own + ",X-ORV-IP == 192.0.2"), current),
            ("SLP version 2", srvrqst("service:x-orvps://", version=2), None),
            ("cut in the header", srvrqst("service:x-orvps://")[:15], None),
            ("cut in the predicate", srvrqst("service:x-orvps://")[:20], None),
        ]
        if limited:
            cases.append(("a move under access control", srvrqst(own + ",X-ORV-IP == 192.0.2.50"),
                          current))
        for what, packet, url in cases:
            replies = self.slp(packet, expect=0 if url is None else 1)
            if url is None:
                self.assertEqual(replies, [], what)
            else:
                self.assertEqual(replies, [(0x1234, 10800, url)], what)

    def test_slp_and_zebra_without_a_password(self):
        self.start()
        self.slp_table(limited=False)

        # Zebra: the reply's fields.
        replies = self.zebra(discover(), expect=1)
        self.assertEqual(len(replies), 1)
        reply = replies[0]
        self.assertEqual(len(reply), 376)
        text = lambda offset, size: reply[offset:offset + size].split(b"\0")[0].decode()
        self.assertEqual(reply[:4], b"\x3a\x2c\x2e\x03")
        self.assertEqual((text(4, 8), text(12, 20), text(32, 7), text(39, 10), text(49, 5)),
                         ("303", "PS-1101 USB Print Se", "6360A", "10.4.17B", "ZBR"))
        self.assertEqual(reply[54:60], bytes.fromhex("02005e100001"))
        self.assertEqual(text(60, 10), "30301001")
        self.assertEqual(reply[70:72], b"\0\0")
        self.assertEqual(reply[72:84], bytes([192, 0, 2, 10, 255, 255, 255, 0, 192, 0, 2, 1]))
        self.assertTrue(text(84, 128).startswith("PS-5E1001@"), text(84, 128))
        self.assertEqual(unscramble(reply[212:244], 192), "public")
        self.assertEqual(unscramble(reply[244:276], 10), "public")
        self.assertEqual(text(276, 80), "None")
        self.assertEqual(reply[356:359], b"\x01\x01\x01")
        self.assertEqual(reply[375], 0)

        # A requester that knows the device is held, also without the entry; another
        # requester from the same port is answered.
        port = 40123
        self.assertEqual(self.zebra(discover([b"\x10\x00\x02"]), source_port=port + 1,
                                    expect=1)[:1],
                         self.zebra(discover(), source_port=port + 2, expect=1)[:1])
        self.assertEqual(self.zebra(discover([b"\x10\x00\x02", MAC_SUFFIX]), source_port=port), [])
        self.assertEqual(self.zebra(discover(), source_port=port), [])
        self.assertEqual(len(self.zebra(discover(), source=SECOND_REQUESTER, source_port=port,
                                        expect=1)), 1)
        # An entry cut short does not count; a datagram too short gets nothing.
        self.assertEqual(len(self.zebra(discover([MAC_SUFFIX[:2]], count=1),
                                        source_port=port + 3, expect=1)), 1)
        self.assertEqual(self.zebra(b"\x2e\x2c\x3a\x01\x00"), [])

        # Setting the current address changes nothing.
        self.zebra(b"\x2e\x2c\x3a\x02" + MAC_SUFFIX + bytes([192, 0, 2, 10]))
        time.sleep(0.5)
        self.assertIsNone(self.daemon.poll())

        # SLP with the name and an address moves the device there.
        replies = self.slp(srvrqst("service:x-orvps://X-ORV-NAME == PS-5E1001,"
                                   "X-ORV-IP == 192.0.2.50, X-ORV-IPMASK == 255.255.255.0,"
                                   "X-ORV-IPGATE == 192.0.2.1"), expect=1)
        self.assertEqual(replies, [(0x1234, 10800, f"service:x-orvps://192.0.2.50{URL_TAIL}")])
        wait_until(lambda: "inet 192.0.2.50/24" in output(self.net, "ip", "-4", "-o", "addr",
                                                          "show", "dev", "eth0"), 10, "the move")
        wait_until(lambda: stored(self.board, "ip_addr") and
                   dotted(stored(self.board, "ip_addr")) == "192.0.2.50", 10, "the stored address")
        self.assertEqual(stored(self.board, "ip_set_by"), "9")
        self.assertIn("ip_setaddr(192.000.002.050) by:assigned via SLP store:1", self.daemon.text())
        self.assertEqual(dotted(stored(self.board, "ip_mask")), "255.255.255.0")
        self.assertEqual(dotted(stored(self.board, "ip_gate")), "192.0.2.1")

        # Zebra's restart command.
        self.zebra(b"\x2e\x2c\x3a\x03" + MAC_SUFFIX)
        self.assertEqual(self.daemon.wait(30), 1)

    def test_slp_and_zebra_with_access_control_and_a_password(self):
        self.start([("access_control", "on"), ("passwd", "secret")])
        self.slp_table(limited=True)
        reply = self.zebra(discover(), expect=1)[0]
        self.assertEqual(unscramble(reply[244:276], 10), "")
        self.assertEqual(unscramble(reply[212:244], 192), "public")
        for command in (b"\x02" + MAC_SUFFIX + bytes([192, 0, 2, 50]), b"\x03" + MAC_SUFFIX):
            self.zebra(b"\x2e\x2c\x3a" + command)
        time.sleep(1)
        self.assertIsNone(self.daemon.poll())
        self.assertIn(f"inet {DEVICE_ADDRESS}/24",
                      output(self.net, "ip", "-4", "-o", "addr", "show", "dev", "eth0"))

    def test_zebra_reply_length_by_port_count_and_a_move(self):
        for ports, length, entries in ((2, 394, 2), (6, 430, 4)):
            self.start(ports=ports)
            reply = self.zebra(discover(), expect=1)[0]
            self.assertEqual((len(reply), reply[356]), (length, entries), ports)
            if ports == 2:
                # A new address: stored "via Zebra", then a restart.
                self.zebra(b"\x2e\x2c\x3a\x02" + MAC_SUFFIX + bytes([192, 0, 2, 60]))
                self.assertEqual(self.daemon.wait(30), 1)
                self.assertEqual(dotted(stored(self.board, "ip_addr")), "192.0.2.60")
                self.assertEqual(stored(self.board, "ip_set_by"), "13")
            self.doCleanups()


if __name__ == "__main__":
    unittest.main()
