"""The SNMP agent in the test network, and net-snmp's tools in the LAN as its peer.

SnmpAgent runs snmp_agentd (the agent as the daemon runs it) in the device namespace of a
TestNet, on a board root of its own with a stored partition the test chooses. The tools are
used with numeric OIDs only (-m '' -On): the standard MIB files are not on the machine.
"""
import atexit
import os
import shutil
import subprocess
import tempfile

from daemon import SOURCE, terminate, wait_until
from testnet import DEVICE_ADDRESS, TestNet

AGENT = os.environ.get("SNMP_AGENTD")
PARTITION_SIZE = 8192


def partition_image(settings):
    """The stored partition: "name\\0value\\0" records, the rest 0xFF."""
    image = b"".join(f"{name}\0{value}\0".encode() for name, value in settings)
    return image + b"\xff" * (PARTITION_SIZE - len(image))


def partition_records(image):
    records = []
    position = 0
    while position < len(image) and image[position] not in (0, 0xFF):
        name_end = image.index(b"\0", position)
        value_end = image.index(b"\0", name_end + 1)
        records.append((image[position:name_end].decode(),
                        image[name_end + 1:value_end].decode(errors="replace")))
        position = value_end + 1
    return records


class SnmpAgent:
    """snmp_agentd on a fresh board in the device namespace of net."""

    def __init__(self, net, settings=(), hw_project=303):
        self.net = net
        self.root = tempfile.mkdtemp(prefix="pss", dir="/tmp")
        subprocess.run([os.path.join(SOURCE, "board", "mkboard"), self.root, str(hw_project)],
                       check=True, capture_output=True)
        # The agent waits for an address from DHCP or BOOTP unless both are off.
        stored = [("ip_dhcp", "off"), ("ip_bootp", "off"), *settings]
        with open(self.partition_path(), "wb") as f:
            f.write(partition_image(stored))
        self.output_path = os.path.join(self.root, "agent.out")
        self.process = None
        self.start()

    def partition_path(self):
        return os.path.join(self.root, "etc", "params.dat")

    def start(self):
        environment = dict(os.environ, PRINTSRV_ROOT=self.root, ASAN_OPTIONS="detect_leaks=0")
        self.output = open(self.output_path, "a")
        self.process = self.net.device_popen([AGENT, DEVICE_ADDRESS], stdout=self.output,
                                             stderr=subprocess.STDOUT, env=environment)
        wait_until(lambda: "snmp agent ready" in self.text() or self.process.poll() is not None,
                   20, "the agent to open its service")
        if self.process.poll() is not None:
            raise AssertionError(f"snmp_agentd ended: {self.text()}")

    def stop(self):
        if self.process:
            terminate(self.process)
            self.output.close()
        self.process = None

    def remove(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def text(self):
        with open(self.output_path, errors="replace") as f:
            return f.read()

    def records(self):
        with open(self.partition_path(), "rb") as f:
            return partition_records(f.read())


_tool_directory = None


def tool_environment():
    """The tools read no configuration and keep their persistent files in a directory of the
    test run's own (removed at exit), never in the machine's /var/lib/snmp."""
    global _tool_directory
    if _tool_directory is None:
        _tool_directory = tempfile.mkdtemp(prefix="pssnmp", dir="/tmp")
        atexit.register(shutil.rmtree, _tool_directory, True)
    return dict(os.environ, MIBS="", MIBDIRS=_tool_directory, SNMPCONFPATH=_tool_directory,
                SNMP_PERSISTENT_DIR=_tool_directory)


def tool(net, name, *arguments, community="public", version="1", timeout=2, retries=0):
    """Runs an SNMP tool in the LAN namespace against the device: (returncode, output)."""
    command = [name, f"-v{version}", "-c", community, "-m", "", "-On", "-t", str(timeout),
               "-r", str(retries), DEVICE_ADDRESS, *arguments]
    result = net.lan_run(command, capture_output=True, text=True, env=tool_environment())
    return result.returncode, result.stdout + result.stderr


def values(output):
    """OID -> "TYPE: value" of the lines a tool printed with -On."""
    found = {}
    for line in output.splitlines():
        if " = " in line and line.startswith("."):
            name, value = line.split(" = ", 1)
            found[name] = value
    return found


def ber(tag, content):
    """One BER element with a definite length."""
    if len(content) < 128:
        length = bytes([len(content)])
    else:
        size = (len(content).bit_length() + 7) // 8
        length = bytes([0x80 | size]) + len(content).to_bytes(size, "big")
    return bytes([tag]) + length + content


def oid_content(dotted):
    arcs = [int(arc) for arc in dotted.strip(".").split(".")]
    content = bytes([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        content += bytes(chunk)
    return content


_RAW_CLIENT = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(2)
s.sendto(bytes.fromhex(sys.argv[2]), (sys.argv[1], 161))
try:
    print(s.recv(2000).hex())
except socket.timeout:
    print("timeout")
"""


def set_message(varbinds, community="public"):
    """An SNMPv1 SetRequest (request id 7) whose varbinds are (dotted OID, value tag, value
    bytes)."""
    encoded = b"".join(ber(0x30, ber(0x06, oid_content(name)) + ber(tag, value))
                       for name, tag, value in varbinds)
    pdu = ber(0xA3, b"\x02\x01\x07\x02\x01\x00\x02\x01\x00" + ber(0x30, encoded))
    return ber(0x30, b"\x02\x01\x00" + ber(0x04, community.encode()) + pdu)


def raw_set(net, varbinds, community="public"):
    """Sends a SetRequest whose varbinds are (dotted OID, value tag, value bytes), built by
    hand so that values no tool would send can be sent; returns (error status, error index),
    or None without an answer."""
    message = set_message(varbinds, community)
    result = net.lan_run(["/usr/bin/python3", "-c", _RAW_CLIENT, DEVICE_ADDRESS, message.hex()],
                         capture_output=True, text=True, timeout=20)
    answer = result.stdout.strip()
    if answer == "timeout" or not answer:
        return None
    data = bytes.fromhex(answer)

    def element(at):
        tag, length, at = data[at], data[at + 1], at + 2
        if length & 0x80:
            size = length & 0x7F
            length, at = int.from_bytes(data[at:at + size], "big"), at + size
        return tag, at, at + length

    _, at, _ = element(0)                  # the message
    for _ in range(2):                     # version, community
        _, _, at = element(at)
    _, at, _ = element(at)                 # the PDU
    _, _, at = element(at)                 # request id
    _, start, end = element(at)            # error status
    status = int.from_bytes(data[start:end], "big")
    _, start, end = element(end)           # error index
    return status, int.from_bytes(data[start:end], "big")
