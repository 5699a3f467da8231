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

from daemon import SOURCE, wait_until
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
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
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
