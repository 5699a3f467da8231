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


def start_daemon(net, board, *arguments):
    return Daemon(board, DeviceNamespace(net), *arguments)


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


__all__ = ["Board", "TestNet", "wait_until", "board_with", "start_daemon", "output", "Capture",
           "RouterAdvertiser", "global_ipv6_addresses", "STATIC_IPV4", "LAN_IPV6",
           "DEVICE_IPV6", "IPV6_PREFIX"]
