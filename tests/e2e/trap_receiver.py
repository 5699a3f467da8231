"""snmptrapd in the LAN namespace as the receiver of the device's traps: in the foreground,
with a configuration of its own, listening on the LAN's IPv4 and IPv6 addresses, logging
every trap numerically to a file the test reads."""
import os
import shutil
import subprocess
import tempfile
import time

from daemon import terminate
from testnet import LAN_ADDRESS

# One trap per log record: snmptrapd's -Lf log with this format line.
TRAP_FORMAT = "TRAP %B|%a|%w|%q|%P|%v\\n"


class TrapReceiver:
    def __init__(self, net, ipv6=None):
        self.directory = tempfile.mkdtemp(prefix="pstrap", dir="/tmp")
        self.config = os.path.join(self.directory, "snmptrapd.conf")
        self.log_path = os.path.join(self.directory, "traps.log")
        addresses = [f"udp:{LAN_ADDRESS}:162"] + ([f"udp6:[{ipv6}]:162"] if ipv6 else [])
        with open(self.config, "w") as f:
            f.write("disableAuthorization yes\n")
            f.write(f"snmpTrapdAddr {','.join(addresses)}\n")
            f.write(f"format1 {TRAP_FORMAT}\nformat2 {TRAP_FORMAT}\n")
        environment = dict(os.environ, SNMP_PERSISTENT_DIR=self.directory, MIBS="",
                           MIBDIRS=self.directory, SNMPCONFPATH=self.directory)
        self.process = net.lan_popen(
            ["snmptrapd", "-f", "-n", "-C", "-c", self.config, "-m", "", "-On",
             "-Lf", self.log_path], env=environment, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not os.path.exists(self.log_path):
            time.sleep(0.1)

    def traps(self):
        """Each trap as a dict: source, agent, generic, specific, community, varbinds."""
        try:
            with open(self.log_path, errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        found = []
        for line in text.split("TRAP ")[1:]:
            fields = line.rstrip("\n").split("|")
            if len(fields) < 6:
                continue
            found.append({"source": fields[0], "agent": fields[1], "generic": int(fields[2]),
                          "specific": int(fields[3].split(".")[-1]), "community": fields[4].rsplit("community ", 1)[-1],
                          "varbinds": "|".join(fields[5:])})
        return found

    def stop(self):
        terminate(self.process)
        shutil.rmtree(self.directory, True)
