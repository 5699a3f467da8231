"""Helpers of the network bring-up tests: stored settings for a board, the daemon in the
device namespace of a test network, and the LAN's own tools (tcpdump, radvd)."""
import os
import signal
import subprocess
import tempfile
import time

from daemon import Board, Daemon, wait_until
from testnet import LAN_INTERFACE, TestNet

PARTITION_SIZE = 8192
LAN_IPV6 = "2001:db8:1::1"
DEVICE_IPV6 = "2001:db8:1::10"
IPV6_PREFIX = "2001:db8:1::"


def partition(records):
    """A parameter partition holding the records, free space 0xFF behind them."""
    data = b"".join(name.encode() + b"\0" + value.encode() + b"\0" for name, value in records)
    return data + b"\xff" * (PARTITION_SIZE - len(data))


def link_local_candidates(mac_text, count):
    """The link-local candidates of a MAC address in order, computed independently."""
    def signed8(value):
        return value - 256 if value > 127 else value

    def signed32(value):
        value &= 0xFFFFFFFF
        return value - (1 << 32) if value >= 1 << 31 else value

    def remainder(value, divisor):  # takes the sign of the dividend, as C does
        result = abs(value) % divisor
        return -result if value < 0 else result

    m = [None] + [signed8(int(part, 16)) for part in mac_text.split(":")]
    x = y = 0
    found = []
    while len(found) < count:
        a, b = signed32(~x ^ y), x
        for k in range(1, 6):
            a = signed32(m[k + 1] ^ signed32((a + m[k + 1]) << 1))
            b = signed32(m[7 - k] ^ signed32((b + m[7 - k]) << 1))
        x = (remainder(a, 253) + 1) & 0xFF
        y = (remainder(b, 253) + 1) & 0xFF
        if x not in (0, 255):
            found.append(f"169.254.{x}.{y}")
    return found


def records_of(board):
    """The records of the board's parameter partition, last value of each name."""
    with open(board.path("/etc/params.dat"), "rb") as f:
        data = f.read()
    values = {}
    position = 0
    while position < len(data) and data[position] not in (0, 0xFF):
        name_end = data.index(b"\0", position)
        value_end = data.index(b"\0", name_end + 1)
        values[data[position:name_end].decode()] = data[name_end + 1:value_end].decode()
        position = value_end + 1
    return values


def stored(board, key):
    """The last value stored for a key in a board's parameter partition, None when none."""
    return records_of(board).get(key)


def dotted(text):
    """An IPv4 address as stored ("192.000.002.050" or not) in its usual form."""
    return ".".join(str(int(part)) for part in text.split(".")) if text else text


def board_with(records, hw_project=303, ports="U"):
    """A fresh board whose stored settings are the records."""
    board = Board(hw_project, ports)
    with open(board.path("/etc/params.dat"), "wb") as f:
        f.write(partition(records))
    return board


STATIC_IPV4 = [("ip_addr", "192.0.2.10"), ("ip_mask", "255.255.255.0"),
               ("ip_gate", "192.0.2.1"), ("ip_dhcp", "off"), ("ip_bootp", "off")]


class DeviceNamespace:
    """The device namespace of a test network, in the form Daemon takes."""

    def __init__(self, net):
        net._check_device_namespace()
        self.name = net.device


def start_daemon(net, board, *arguments, **options):
    return Daemon(board, DeviceNamespace(net), *arguments, **options)


def output(net, *command, lan=False):
    run = net.lan_run if lan else net.device_run
    return run(list(command), capture_output=True, text=True, timeout=20).stdout


class Capture:
    """tcpdump on the LAN interface; the lines it printed so far."""

    def __init__(self, net, *expression):
        self.file = tempfile.NamedTemporaryFile("w", prefix="psdump", dir="/tmp", delete=False)
        self.path = self.file.name
        self.process = net.lan_popen(["tcpdump", "-n", "-l", "-tt", "-i", LAN_INTERFACE,
                                      *expression],
                                     stdout=self.file, stderr=subprocess.PIPE)
        # tcpdump says on standard error once it listens.
        deadline = time.monotonic() + 10
        line = b""
        while b"listening" not in line and time.monotonic() < deadline:
            line = self.process.stderr.readline()

    def lines(self):
        with open(self.path) as f:
            return f.read().splitlines()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        self.process.stderr.close()
        self.file.close()
        os.unlink(self.path)


class RouterAdvertiser:
    """radvd in the LAN namespace, in the foreground with a configuration of its own,
    advertising 2001:db8:1::/64 for stateless autoconfiguration."""

    def __init__(self, net):
        self.directory = tempfile.mkdtemp(prefix="psra", dir="/tmp")
        config = os.path.join(self.directory, "radvd.conf")
        with open(config, "w") as f:
            f.write("interface %s {\n"
                    "  AdvSendAdvert on;\n"
                    "  MinRtrAdvInterval 3;\n"
                    "  MaxRtrAdvInterval 4;\n"
                    "  prefix %s/64 { AdvOnLink on; AdvAutonomous on; };\n"
                    "};\n" % (LAN_INTERFACE, IPV6_PREFIX))
        net.lan_run(["sysctl", "-qw", "net.ipv6.conf.all.forwarding=1"], check=True)
        net.lan_run(["ip", "-6", "addr", "add", f"{LAN_IPV6}/64", "dev", LAN_INTERFACE,
                     "nodad"], check=True)
        self.log = open(os.path.join(self.directory, "radvd.log"), "w")
        self.process = net.lan_popen(["radvd", "-n", "-C", config, "-p",
                                      os.path.join(self.directory, "radvd.pid"),
                                      "-m", "stderr"],
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        for name in os.listdir(self.directory):
            os.unlink(os.path.join(self.directory, name))
        os.rmdir(self.directory)


def global_ipv6_addresses(net):
    """The device's global IPv6 addresses on eth0 as 'address/length flags...' lines."""
    text = output(net, "ip", "-6", "-o", "addr", "show", "dev", "eth0", "scope", "global")
    return [line.split(" inet6 ")[1].strip() for line in text.splitlines() if " inet6 " in line]


__all__ = ["Board", "TestNet", "wait_until", "board_with", "records_of", "stored", "dotted", "link_local_candidates", "start_daemon", "output", "Capture",
           "RouterAdvertiser", "global_ipv6_addresses", "STATIC_IPV4", "LAN_IPV6",
           "DEVICE_IPV6", "IPV6_PREFIX"]
