"""The SNMP agent end to end: net-snmp's tools in the LAN namespace against the agent in the
device namespace, and the MIB-II values compared with what the device namespace's own tools
show.
"""
import re
import socket
import subprocess
import time
import unittest

from daemon import wait_until
from snmp_peer import AGENT, ANSWER_SECONDS, NO_ANSWER_SECONDS, SnmpAgent, tool, values
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet

SYS_DESCR = ".1.3.6.1.2.1.1.1.0"
SYS_NAME = ".1.3.6.1.2.1.1.5.0"
SNMP_GROUP = ".1.3.6.1.2.1.11"
IN_BAD_COMMUNITY_NAMES = ".1.3.6.1.2.1.11.4.0"
IN_ASN_PARSE_ERRS = ".1.3.6.1.2.1.11.6.0"


def number(text):
    """The number of a tool's value text ("Counter32: 5", "INTEGER: 2", "Timeticks: (7) ...")."""
    match = re.search(r"-?\d+", text.split(":", 1)[1])
    return int(match.group(0))


def dotted(text):
    return text.split(":", 1)[1].strip()


@unittest.skipUnless(AGENT, "SNMP_AGENTD names the agent program")
class SnmpReadTest(unittest.TestCase):
    """One agent for the tests that only read."""

    @classmethod
    def setUpClass(cls):
        cls.net = TestNet()
        cls.net.up()
        try:
            cls.agent = SnmpAgent(cls.net)
        except BaseException:
            cls.net.down()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.agent.remove()
        cls.net.down()

    def device(self, *command):
        return self.net.device_run(list(command), capture_output=True, text=True,
                                   check=True).stdout

    def get(self, *names, community="public"):
        code, output = tool(self.net, "snmpget", *names, community=community)
        self.assertEqual(code, 0, output)
        return values(output)

    def walk(self, start):
        code, output = tool(self.net, "snmpwalk", start, retries=1)
        self.assertEqual(code, 0, output)
        self.assertNotIn("not increasing", output)
        return values(output)

    def test_walk_of_the_whole_tree_ends_in_order(self):
        code, output = tool(self.net, "snmpwalk", ".1", retries=1)
        self.assertEqual(code, 0, output)
        self.assertNotIn("not increasing", output)
        self.assertNotIn("Error", output)
        found = values(output)
        self.assertIn(SYS_DESCR, found)
        self.assertIn(".1.3.6.1.2.1.2.1.0", found)
        self.assertIn(".1.3.6.1.2.1.11.30.0", found)
        names = list(found)
        self.assertEqual(len(names), len(set(names)))

    def test_system_group(self):
        found = self.walk(".1.3.6.1.2.1.1")
        self.assertEqual([name.rsplit(".", 2)[1] for name in found],
                         ["1", "2", "3", "4", "5", "6", "7"])
        self.assertRegex(found[SYS_DESCR], r'STRING: "ORV PS-1101 USB Print Server; SN 303\d+, '
                                           r'HW 2\.0, SYS \d+"')
        self.assertEqual(found[".1.3.6.1.2.1.1.2.0"], "OID: .1.3.6.1.4.1.4417.2.1.1.0")
        self.assertEqual(found[".1.3.6.1.2.1.1.7.0"], "INTEGER: 72")
        first = number(found[".1.3.6.1.2.1.1.3.0"])
        time.sleep(1.1)
        later = number(self.get(".1.3.6.1.2.1.1.3.0")[".1.3.6.1.2.1.1.3.0"])
        self.assertGreaterEqual(later - first, 100)
        self.assertLess(later, 10 * 60 * 100)  # since the agent started, not the machine

    def test_interfaces_match_ip_link(self):
        found = self.walk(".1.3.6.1.2.1.2")
        links = {}
        for line in self.device("ip", "-o", "link").splitlines():
            match = re.match(r"\d+: ([^:@]+)[@:].*mtu (\d+).*state (\S+)", line)
            address = re.search(r"link/\S+ ([0-9a-f:]{17})", line)
            links[match.group(1)] = (int(match.group(2)), address.group(1) if address else None)
        count = number(found[".1.3.6.1.2.1.2.1.0"])
        self.assertEqual(count, len(links))
        described = {}
        for index in range(1, count + 1):
            name = found[f".1.3.6.1.2.1.2.2.1.2.{index}"].split('"')[1]
            described[name] = index
            mtu, address = links[name]
            self.assertEqual(number(found[f".1.3.6.1.2.1.2.2.1.4.{index}"]), mtu)
            physical = found[f".1.3.6.1.2.1.2.2.1.6.{index}"]
            if address and address != "00:00:00:00:00:00":
                self.assertEqual(physical.split(":", 1)[1].strip().lower().replace(" ", ":"),
                                 address)
        self.assertEqual(set(described), set(links))
        eth0 = described["eth0"]
        self.assertEqual(found[f".1.3.6.1.2.1.2.2.1.3.{eth0}"], "INTEGER: 6")
        self.assertEqual(found[f".1.3.6.1.2.1.2.2.1.8.{eth0}"], "INTEGER: 1")
        self.assertEqual(found[f".1.3.6.1.2.1.2.2.1.3.{described['lo']}"], "INTEGER: 24")

        # Counters lie between what ip -s link shows before and after the request. The agent
        # answers from copies of the kernel files at most one tick (10 ms) old: let the walk's
        # tick pass first.
        time.sleep(0.02)

        def statistics():
            text = self.device("ip", "-s", "-o", "link", "show", "eth0")
            fields = re.search(r"RX:.*?\\\s+(\d+)\s+(\d+).*TX:.*?\\\s+(\d+)\s+(\d+)", text)
            return [int(fields.group(i)) for i in range(1, 5)]

        before = statistics()
        counters = self.get(*(f".1.3.6.1.2.1.2.2.1.{column}.{eth0}" for column in (10, 11, 16, 17)))
        after = statistics()
        for position, column in enumerate((10, 11, 16, 17)):
            value = number(counters[f".1.3.6.1.2.1.2.2.1.{column}.{eth0}"])
            self.assertLessEqual(before[position], value, column)
            self.assertLessEqual(value, after[position], column)

    def test_routes_match_ip_route(self):
        self.device("ip", "route", "add", "198.51.100.0/24", "via", LAN_ADDRESS)
        try:
            found = self.walk(".1.3.6.1.2.1.4.21")
            shown = self.device("ip", "-4", "route", "show", "table", "main")
        finally:
            self.device("ip", "route", "del", "198.51.100.0/24")
        destinations = {name.split(".1.3.6.1.2.1.4.21.1.1.", 1)[1] for name in found
                        if name.startswith(".1.3.6.1.2.1.4.21.1.1.")}
        self.assertEqual(destinations,
                         {line.split()[0].split("/")[0] for line in shown.splitlines()})
        self.assertEqual(found[".1.3.6.1.2.1.4.21.1.8.198.51.100.0"], "INTEGER: 4")
        self.assertEqual(found[".1.3.6.1.2.1.4.21.1.7.198.51.100.0"], f"IpAddress: {LAN_ADDRESS}")
        self.assertEqual(found[".1.3.6.1.2.1.4.21.1.11.198.51.100.0"], "IpAddress: 255.255.255.0")
        self.assertEqual(found[".1.3.6.1.2.1.4.21.1.3.198.51.100.0"], "INTEGER: 1")
        self.assertEqual(found[".1.3.6.1.2.1.4.21.1.8.192.0.2.0"], "INTEGER: 3")
        self.assertEqual(found[".1.3.6.1.2.1.4.21.1.9.192.0.2.0"], "INTEGER: 2")

    def test_connections_match_ss(self):
        listener = self.net.device_popen(
            ["socat", f"TCP-LISTEN:8123,bind={DEVICE_ADDRESS},reuseaddr,fork", "SYSTEM:cat"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        client = None
        try:
            wait_until(lambda: f"{DEVICE_ADDRESS}:8123 " in self.device("ss", "-tln4"), 30,
                       "the listener")
            client = self.net.lan_popen(["socat", "-", f"TCP:{DEVICE_ADDRESS}:8123"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
            wait_until(lambda: [line for line in self.device("ss", "-tan4").splitlines()
                                if line.startswith("ESTAB") and f"{DEVICE_ADDRESS}:8123 " in line],
                       30, "the connection")
            found = self.walk(".1.3.6.1.2.1.6.13")
            shown = self.device("ss", "-tan4")
        finally:
            for process in (client, listener):
                if process:
                    process.kill()
                    process.wait()
                    if process.stdin:
                        process.stdin.close()
        states = {"LISTEN": 2, "ESTAB": 5, "TIME-WAIT": 11, "SYN-SENT": 3, "CLOSE-WAIT": 8}
        expected = set()
        for line in shown.splitlines()[1:]:
            state, _, _, local, remote = line.split()[:5]
            local_address, local_port = local.rsplit(":", 1)
            remote_address, remote_port = remote.rsplit(":", 1)
            if local_address == "*":
                local_address = "0.0.0.0"
            if remote_address == "*":
                remote_address = "0.0.0.0"
            if remote_port == "*":
                remote_port = "0"
            expected.add((f"{local_address}.{local_port}.{remote_address}.{remote_port}",
                          states[state]))
        served = {(name.split(".1.3.6.1.2.1.6.13.1.1.", 1)[1], number(value))
                  for name, value in found.items() if name.startswith(".1.3.6.1.2.1.6.13.1.1.")}
        self.assertEqual(served, expected)
        self.assertIn((f"{DEVICE_ADDRESS}.8123.0.0.0.0.0", 2), served)

    def test_udp_table_shows_the_agent(self):
        found = self.walk(".1.3.6.1.2.1.7.5")
        self.assertEqual(found[".1.3.6.1.2.1.7.5.1.2.0.0.0.0.161"], "INTEGER: 161")

    def test_neighbours_and_addresses(self):
        self.device("ip", "neigh", "replace", "192.0.2.77", "lladdr", "02:00:00:00:00:77",
                    "dev", "eth0", "nud", "permanent")
        try:
            found = self.walk(".1.3.6.1.2.1.4.22")
            at = self.walk(".1.3.6.1.2.1.3")
        finally:
            self.device("ip", "neigh", "del", "192.0.2.77", "dev", "eth0")
        eth0 = [name for name, value in self.walk(".1.3.6.1.2.1.2.2.1.2").items()
                if "eth0" in value][0].rsplit(".", 1)[1]
        self.assertEqual(found[f".1.3.6.1.2.1.4.22.1.4.{eth0}.192.0.2.77"], "INTEGER: 4")
        self.assertIn("02 00 00 00 00 77", at[f".1.3.6.1.2.1.3.1.1.2.{eth0}.192.0.2.77"])
        addresses = self.walk(".1.3.6.1.2.1.4.20")
        self.assertEqual(addresses[f".1.3.6.1.2.1.4.20.1.1.{DEVICE_ADDRESS}"],
                         f"IpAddress: {DEVICE_ADDRESS}")
        self.assertEqual(addresses[f".1.3.6.1.2.1.4.20.1.3.{DEVICE_ADDRESS}"],
                         "IpAddress: 255.255.255.0")

    def test_icmp_counters_by_their_names(self):
        # Three echo requests, and two datagrams to a closed port (destination unreachable).
        script = (
            "import socket,struct,sys,time\n"
            "def checksum(data):\n"
            "    total = sum(struct.unpack('!%dH' % (len(data) // 2), data))\n"
            "    total = (total >> 16) + (total & 0xffff)\n"
            "    return ~(total + (total >> 16)) & 0xffff\n"
            "raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)\n"
            "for sequence in range(3):\n"
            "    header = struct.pack('!BBHHH', 8, 0, 0, 7, sequence) + b'printsrv'\n"
            "    packet = header[:2] + struct.pack('!H', checksum(header)) + header[4:]\n"
            "    raw.sendto(packet, (sys.argv[1], 0))\n"
            "udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "for _ in range(2):\n"
            "    udp.sendto(b'x', (sys.argv[1], 9))\n"
            "    time.sleep(1.1)\n")
        self.net.lan_run(["/usr/bin/python3", "-c", script, DEVICE_ADDRESS], check=True,
                         capture_output=True, timeout=20)
        time.sleep(0.2)
        found = self.walk(".1.3.6.1.2.1.5")
        lines = self.device("cat", "/proc/net/snmp").splitlines()
        heading, counts = [line.split()[1:] for line in lines if line.startswith("Icmp:")]
        kernel = dict(zip(heading, map(int, counts)))
        self.assertGreaterEqual(kernel["InEchos"], 3)
        self.assertGreaterEqual(kernel["OutDestUnreachs"], 1)
        for object_number, name in ((1, "InMsgs"), (3, "InDestUnreachs"), (8, "InEchos"),
                                    (14, "OutMsgs"), (16, "OutDestUnreachs"),
                                    (22, "OutEchoReps")):
            self.assertEqual(number(found[f".1.3.6.1.2.1.5.{object_number}.0"]), kernel[name],
                             name)

    def test_a_strict_decoder_reads_the_whole_tree(self):
        # pysnmp (pyasn1) refuses BER that net-snmp would tolerate.
        script = (
            "import sys\n"
            "from pysnmp.hlapi import *\n"
            "count = 0\n"
            "for indication, status, index, varbinds in nextCmd(\n"
            "        SnmpEngine(), CommunityData('public', mpModel=0),\n"
            "        UdpTransportTarget((sys.argv[1], 161), timeout=2, retries=1),\n"
            "        ContextData(), ObjectType(ObjectIdentity('1.3.6.1')),\n"
            "        lexicographicMode=True, lookupMib=False):\n"
            "    if indication or status:\n"
            "        print('ERROR', indication, status.prettyPrint() if status else '')\n"
            "        break\n"
            "    count += len(varbinds)\n"
            "print('objects', count)\n")
        result = self.net.lan_run(["/usr/bin/python3", "-c", script, DEVICE_ADDRESS],
                                  capture_output=True, text=True, timeout=120)
        self.assertNotIn("ERROR", result.stdout, result.stdout + result.stderr)
        match = re.search(r"objects (\d+)", result.stdout)
        self.assertIsNotNone(match, result.stdout + result.stderr)
        self.assertGreater(int(match.group(1)), 100)

    def test_missing_oid_fails_with_its_index(self):
        code, output = tool(self.net, "snmpget", "-Cf", SYS_DESCR, ".1.3.6.1.9.9", SYS_NAME)
        self.assertNotEqual(code, 0)
        self.assertIn("noSuchName", output)
        self.assertIn("Failed object: .1.3.6.1.9.9", output)

    def test_wrong_community_and_v2c_get_no_answer(self):
        before = self.get(IN_BAD_COMMUNITY_NAMES, IN_ASN_PARSE_ERRS)
        code, output = tool(self.net, "snmpget", SYS_NAME, community="private",
                            timeout=NO_ANSWER_SECONDS)
        self.assertIn("Timeout", output)
        code, output = tool(self.net, "snmpget", SYS_NAME, version="2c", timeout=NO_ANSWER_SECONDS)
        self.assertIn("Timeout", output)
        after = self.get(IN_BAD_COMMUNITY_NAMES, IN_ASN_PARSE_ERRS)
        self.assertEqual(number(after[IN_BAD_COMMUNITY_NAMES]),
                         number(before[IN_BAD_COMMUNITY_NAMES]) + 1)
        self.assertEqual(number(after[IN_ASN_PARSE_ERRS]), number(before[IN_ASN_PARSE_ERRS]) + 1)

    def test_malformed_datagrams_are_dropped(self):
        good = bytes.fromhex("302602010004067075626c6963a019020101020100020100300e300c06082b"
                             "060102010105000500")
        def tlv(tag, content):
            length = bytes([len(content)]) if len(content) < 128 else bytes([0x81, len(content)])
            return bytes([tag]) + length + content

        varbinds = tlv(0x30, tlv(0x30, tlv(0x06, bytes([0x2B] + [0x05] * 199)) + b"\x05\x00"))
        pdu = tlv(0xA0, b"\x02\x01\x01\x02\x01\x00\x02\x01\x00" + varbinds)
        huge = tlv(0x30, b"\x02\x01\x00" + tlv(0x04, b"public") + pdu)
        cases = [good[:-4], good[:1] + b"\x7f" + good[2:], good + b"\x00", huge,
                 b"\x30\x84\xff\xff\xff\xff", b"\x30\x80" + good[2:], b"\x30", b"",
                 good.replace(b"\x30\x0e\x30\x0c", b"\x30\x0e\x30\x7f")]
        script = (
            "import socket,sys\n"
            "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
            "s.settimeout(0.5)\n"
            "for payload in sys.stdin.read().split('\\n'):\n"
            "    s.sendto(bytes.fromhex(payload),(sys.argv[1],161))\n"
            "    try:\n"
            "        s.recv(2000); print('answered')\n"
            "    except socket.timeout:\n"
            "        print('none')\n")
        payloads = "\n".join(case.hex() for case in cases + [good])
        result = self.net.lan_run(["/usr/bin/python3", "-c", script, DEVICE_ADDRESS],
                                  input=payloads, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.stdout.split(), ["none"] * len(cases) + ["answered"],
                         result.stderr)


@unittest.skipUnless(AGENT, "SNMP_AGENTD names the agent program")
class SnmpSetTest(unittest.TestCase):
    def setUp(self):
        self.net = TestNet()
        self.net.up()
        self.addCleanup(self.net.down)

    def agent(self, settings=()):
        agent = SnmpAgent(self.net, settings)
        self.addCleanup(agent.remove)
        return agent

    def set(self, name, kind, value, community, **options):
        return tool(self.net, "snmpset", name, kind, value, community=community, **options)

    def test_set_without_a_password_stores_the_key(self):
        agent = self.agent()
        code, output = self.set(SYS_NAME, "s", "Room-12", "public")
        self.assertEqual(code, 0, output)
        self.assertIn('STRING: "Room-12"', output)
        code, output = tool(self.net, "snmpget", SYS_NAME)
        self.assertIn('STRING: "Room-12"', output)
        self.assertEqual(agent.records()[-1], ("sys_name", "Room-12"))
        # A value the key refuses answers an error and stores nothing.
        code, output = self.set(SYS_NAME, "s", "x" * 70, "public")
        self.assertNotEqual(code, 0)
        self.assertIn("badValue", output)
        self.assertEqual(agent.records()[-1], ("sys_name", "Room-12"))
        code, output = self.set(".1.3.6.1.2.1.1.7.0", "i", "1", "public")
        self.assertIn("readOnly", output)

    def test_with_a_password_only_its_community_sets(self):
        agent = self.agent([("passwd", "geheim"), ("access_control", "on")])
        code, output = self.set(SYS_NAME, "s", "nope", "public", timeout=NO_ANSWER_SECONDS)
        self.assertIn("Timeout", output)
        code, output = tool(self.net, "snmpget", SYS_NAME, timeout=NO_ANSWER_SECONDS)
        self.assertIn("Timeout", output)
        code, output = self.set(SYS_NAME, "s", "by-password", "geheim.1")
        self.assertEqual(code, 0, output)
        self.assertEqual(agent.records()[-1], ("sys_name", "by-password"))
        code, output = tool(self.net, "snmpget", SYS_NAME, community="geheim")
        self.assertIn('STRING: "by-password"', output)

    def test_second_read_community_is_set_by_the_write_community_and_turned_off(self):
        community2 = ".1.3.6.1.4.1.4417.2.7.10.0"
        agent = self.agent([("passwd", "geheim")])

        def reads(community, timeout=ANSWER_SECONDS):
            code, output = tool(self.net, "snmpget", SYS_NAME, community=community,
                                timeout=timeout)
            return code == 0 and "STRING" in output

        self.assertTrue(reads("quorbest"))
        code, output = tool(self.net, "snmpget", community2, community="quorbest")
        self.assertIn('STRING: "*****"', output)
        # Only the write community sets it.
        for community in ("public", "quorbest"):
            code, output = tool(self.net, "snmpset", community2, "s", "lobby",
                                community=community, timeout=NO_ANSWER_SECONDS)
            self.assertIn("Timeout", output, community)
        code, output = self.set(community2, "s", "lobby", "geheim")
        self.assertEqual(code, 0, output)
        self.assertIn('STRING: "*****"', output)
        self.assertEqual(agent.records()[-1], ("read_community2", "lobby"))
        self.assertTrue(reads("lobby"))
        self.assertFalse(reads("quorbest", NO_ANSWER_SECONDS))
        # Empty: off.
        code, output = self.set(community2, "s", "", "geheim")
        self.assertEqual(code, 0, output)
        self.assertEqual(agent.records()[-1], ("read_community2", ""))
        self.assertFalse(reads("lobby", NO_ANSWER_SECONDS))
        self.assertFalse(reads("quorbest", NO_ANSWER_SECONDS))
        self.assertTrue(reads("public"))
        code, output = tool(self.net, "snmpget", community2, community="geheim")
        self.assertIn(f'{community2} = ""', output)  # net-snmp's form of an empty string

    def test_access_control_off_reads_with_public_but_does_not_set(self):
        self.agent([("passwd", "geheim")])
        code, output = tool(self.net, "snmpget", SYS_NAME)
        self.assertEqual(code, 0, output)
        code, output = self.set(SYS_NAME, "s", "nope", "public", timeout=NO_ANSWER_SECONDS)
        self.assertIn("Timeout", output)


if __name__ == "__main__":
    unittest.main()
