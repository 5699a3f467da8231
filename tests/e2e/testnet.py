"""The test network: the device's network namespace and a LAN namespace, joined by a veth pair.

The device's end is named eth0 (the daemon hard-codes it), the LAN end lan0. eth0 takes the
MAC address of the board's product description (board/mkboard's), as the device's kernel
gives its interface, so frames and replies carry one MAC. Both sit in 192.0.2.0/24, a
documentation range; neither namespace has a route anywhere else, and nothing
is bridged or forwarded to the machine's own interfaces. Every TestNet takes names of its
own, so tests run in parallel, and removes both namespaces (and with them the veth pair)
when it is closed, also after a failure.

Programs for the device side run only through device_popen/device_run, which always enter
the device namespace: the daemon reconfigures eth0, its addresses, routes and firewall, and
must never run in the machine's own namespace.

In the Wi-Fi variant (TestNet(wifi=True)) the LAN is reached through the device's wlan0, a veth
into the LAN namespace standing in for the radio link, while eth0 is a veth whose other end
stays down: the wired port has no carrier, so the daemon's bring-up chooses Wi-Fi. The veth is
open until simair runs on the network (its --netns or --gate): from then on the air decides
what crosses it, EAPOL once the device's radio is associated and everything once the join is
keyed (board/simair/data_gate.h), with filters on lan0 of the LAN namespace only.

In the 802.1X variant (TestNet(dot1x=True)) a switch namespace NAME-sw stands between the
device's eth0 and the LAN: eth0's peer there is sw-dev, lan0's peer sw-lan, and the bridge
sw-br holds sw-lan. The authenticator of the test (radius_relay.py, with freeradius on the
switch's loopback) puts sw-dev into the bridge when it authenticates the device and takes it
out again, so the LAN is reached only through an authorised port.

Usable as a module (with TestNet(...) as net: ...) and from the command line:
    testnet.py up NAME [MAC] [--wifi | --dot1x]
                              create NAME-dev and NAME-lan and print their names
    testnet.py down NAME      remove them
    testnet.py run NAME -- COMMAND...
                              create, run COMMAND in the device namespace, remove
"""
import ctypes
import itertools
import os
import signal
import socket
import subprocess
import sys

from exit_status import with_output

SUBNET_PREFIX = 24
DEVICE_ADDRESS = "192.0.2.10"
LAN_ADDRESS = "192.0.2.1"
DEVICE_INTERFACE = "eth0"
WIFI_INTERFACE = "wlan0"
UNPLUGGED_PEER = "eth0peer"
SWITCH_DEVICE_PORT = "sw-dev"
SWITCH_LAN_PORT = "sw-lan"
SWITCH_BRIDGE = "sw-br"
LAN_INTERFACE = "lan0"
DEVICE_MAC = "02:00:5e:10:00:01"  # ethaddr0 of board/mkboard's product description
NETNS_DIRECTORY = "/run/netns"

_counter = itertools.count(1)


def _ip_batch(namespace, commands, check=True):
    """Runs ip's commands (one per line, without "ip") in one start of ip, inside the named
    namespace (None: this process's own)."""
    inside = ["-n", namespace] if namespace else []
    force = [] if check else ["-force"]
    result = subprocess.run(["ip", *inside, *force, "-batch", "-"],
                            input="".join(command + "\n" for command in commands),
                            capture_output=True, text=True)
    if check and result.returncode != 0:
        raise subprocess.CalledProcessError(result.returncode, result.args, result.stdout,
                                            result.stderr)
    return result


def _namespace_inode(path):
    status = os.stat(path)
    return status.st_dev, status.st_ino


# A command run to its end in a namespace (a client, a tool) gets its timeout as an upper
# bound only: on a loaded machine even starting Python with scapy can take half a minute, so
# none is cut off before LOADED_MACHINE_SECONDS.
LOADED_MACHINE_SECONDS = 120


def _stretched(options):
    if options.get("timeout") is not None:
        options = dict(options, timeout=max(options["timeout"], LOADED_MACHINE_SECONDS))
    return options


class Process(subprocess.Popen):
    """A program started in a namespace: a wait for its end is stretched the same way."""

    def wait(self, timeout=None):
        if timeout is not None:
            timeout = max(timeout, LOADED_MACHINE_SECONDS)
        return super().wait(timeout)


CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)
_setns = _libc.setns


def _enter(descriptor, what):
    if _setns(descriptor, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), f"setns {what}")


def socket_in(namespace, *arguments):
    """A socket (socket.socket's arguments) made inside the named namespace, where it stays;
    the calling thread comes back to its own."""
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    target = os.open(os.path.join(NETNS_DIRECTORY, namespace), os.O_RDONLY)
    try:
        _enter(target, namespace)
        try:
            return socket.socket(*arguments)
        finally:
            _enter(own, "back")
    finally:
        os.close(own)
        os.close(target)


# Clients that need nothing of a namespace but its network enter it through nsenter, which
# only joins the namespace and runs them, instead of through ip netns exec (a start of ip,
# and a mount of the namespace's own /sys, for every request a test sends); a child that
# ran code between fork and exec would make the test's process fork whole instead of vfork
# (a request from a test's process of 50 MB: 40 ms of a core so, 25 through nsenter).
# Everything else (daemons, capture tools, the Python helpers) keeps ip netns exec; ip
# itself is given the namespace (ip -n).
NETWORK_CLIENTS = frozenset({"curl", "nc", "snmpget", "snmpset", "snmpwalk", "ss"})


def _run_in(namespace, command, options, start=None):
    """start (a Popen class), or subprocess.run, with command inside the named namespace; a
    run's exit status carries what it captured (exit_status.py)."""
    if command[0] == "ip":
        full = ["ip", "-n", namespace, *command[1:]]
    elif command[0] not in NETWORK_CLIENTS:
        full = ["ip", "netns", "exec", namespace, *command]
    else:
        full = ["nsenter", f"--net={os.path.join(NETNS_DIRECTORY, namespace)}", "--", *command]
    if start:
        return start(full, **options)
    return with_output(subprocess.run(full, **options))


def connects(namespace, address, port, source=None, timeout=1.0):
    """Whether a TCP connection from the named namespace (from the source address, when
    given) to address:port opens within timeout seconds; closed again at once, as nc -z
    does, without starting a program for each try of a wait."""
    with socket_in(namespace, socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(timeout)
        try:
            if source:
                probe.bind((source, 0))
            probe.connect((address, int(port)))
        except OSError:
            return False
        return True


def unique_name(prefix="tn"):
    """A name no other test of this machine uses at the same time."""
    return f"{prefix}{os.getpid()}x{next(_counter)}"


class TestNet:
    """Two namespaces joined by a veth pair; a context manager that cleans up after itself."""

    def __init__(self, name=None, device_address=True, device_mac=DEVICE_MAC, wifi=False,
                 dot1x=False):
        self.name = name or unique_name()
        self.device_mac = device_mac
        self.device = f"{self.name}-dev"
        self.lan = f"{self.name}-lan"
        self.switch = f"{self.name}-sw"
        self.device_address = device_address
        self.wifi = wifi
        self.dot1x = dot1x
        # The device's interface on the LAN.
        self.device_interface = WIFI_INTERFACE if wifi else DEVICE_INTERFACE
        self._created = []

    def __enter__(self):
        self.up()
        return self

    def __exit__(self, *exception):
        self.down()
        return False

    def up(self):
        """Creates the namespaces, the veth pairs and the addresses; undoes it all on failure.
        One batch of ip commands for the machine's namespace and one for each namespace
        inside: a test network is set up by every test, and every start of ip costs."""
        namespaces = [self.device, self.lan] + ([self.switch] if self.dot1x else [])
        try:
            links = []
            mac = f"address {self.device_mac}"
            if self.dot1x:
                links += [f"link add {DEVICE_INTERFACE} {mac} netns {self.device} type veth"
                          f" peer name {SWITCH_DEVICE_PORT} netns {self.switch}",
                          f"link add {SWITCH_LAN_PORT} netns {self.switch} type veth"
                          f" peer name {LAN_INTERFACE} netns {self.lan}"]
            elif self.wifi:
                links += [f"link add {WIFI_INTERFACE} netns {self.device} type veth"
                          f" peer name {LAN_INTERFACE} netns {self.lan}",
                          f"link add {DEVICE_INTERFACE} {mac} netns {self.device} type veth"
                          f" peer name {UNPLUGGED_PEER} netns {self.device}"]
            else:
                links += [f"link add {DEVICE_INTERFACE} {mac} netns {self.device} type veth"
                          f" peer name {LAN_INTERFACE} netns {self.lan}"]
            self._created = list(namespaces)
            _ip_batch(None, [f"netns add {namespace}" for namespace in namespaces] + links)
            device = ["link set lo up"]
            if self.device_address:
                device.append(f"addr add {DEVICE_ADDRESS}/{SUBNET_PREFIX}"
                              f" dev {self.device_interface}")
            device.append(f"link set {self.device_interface} up")
            _ip_batch(self.device, device)
            _ip_batch(self.lan, ["link set lo up",
                                 f"addr add {LAN_ADDRESS}/{SUBNET_PREFIX} dev {LAN_INTERFACE}",
                                 f"link set {LAN_INTERFACE} up"])
            if self.dot1x:
                _ip_batch(self.switch, [
                    "link set lo up",
                    f"link add {SWITCH_BRIDGE} type bridge",
                    f"link set {SWITCH_LAN_PORT} master {SWITCH_BRIDGE}",
                    *(f"link set {link} up"
                      for link in (SWITCH_BRIDGE, SWITCH_LAN_PORT, SWITCH_DEVICE_PORT))])
        except BaseException:
            self.down()
            raise
        return self

    def down(self):
        """Removes the namespaces this object made; the veth pairs go with them."""
        if self._created:
            # -force: on with the others when one is gone already.
            _ip_batch(None, [f"netns del {namespace}" for namespace in reversed(self._created)],
                      check=False)
        self._created = []

    def _check_device_namespace(self):
        path = os.path.join(NETNS_DIRECTORY, self.device)
        if self.device not in self._created or not os.path.exists(path):
            raise RuntimeError(f"test network {self.name} is not up: refusing to start "
                               "anything for the device")
        if _namespace_inode(path) == _namespace_inode("/proc/self/ns/net"):
            raise RuntimeError("the device namespace is this process's own: refusing")

    def device_command(self, command):
        """The command line that runs command inside the device namespace."""
        self._check_device_namespace()
        return ["ip", "netns", "exec", self.device, *command]

    def lan_command(self, command):
        return ["ip", "netns", "exec", self.lan, *command]

    def switch_command(self, command):
        return ["ip", "netns", "exec", self.switch, *command]

    def switch_popen(self, command, **options):
        return subprocess.Popen(self.switch_command(command), **options)

    def device_popen(self, command, **options):
        self._check_device_namespace()
        return _run_in(self.device, command, options, Process)

    def device_run(self, command, **options):
        self._check_device_namespace()
        return _run_in(self.device, command, _stretched(options))

    def lan_connects(self, address, port, source=None, timeout=1.0):
        """Whether a TCP connection from the LAN namespace to address:port opens."""
        return connects(self.lan, address, port, source, timeout)

    def lan_popen(self, command, **options):
        return _run_in(self.lan, command, options, Process)

    def lan_run(self, command, **options):
        return _run_in(self.lan, command, _stretched(options))


def main(arguments):
    if len(arguments) < 2 or arguments[0] not in ("up", "down", "run"):
        print(__doc__, file=sys.stderr)
        return 2
    action, name = arguments[0], arguments[1]
    options = arguments[2:] if action == "up" else []
    net = TestNet(name, wifi="--wifi" in options, dot1x="--dot1x" in options)
    macs = [option for option in options if option not in ("--wifi", "--dot1x")]
    if macs:
        net.device_mac = macs[0]
    if action == "up":
        net.up()
        print(net.device, net.lan, *([net.switch] if net.dot1x else []))
        return 0
    if action == "down":
        net._created = [net.device, net.lan]
        if os.path.exists(os.path.join(NETNS_DIRECTORY, net.switch)):
            net._created.append(net.switch)
        net.down()
        return 0
    command = arguments[2:]
    if command and command[0] == "--":
        command = command[1:]
    if not command:
        print("testnet run: no command", file=sys.stderr)
        return 2
    with net:
        process = net.device_popen(command)
        try:
            return process.wait()
        except KeyboardInterrupt:
            process.send_signal(signal.SIGINT)
            return process.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
