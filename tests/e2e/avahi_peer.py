"""avahi-daemon as a second mDNS responder on the LAN, for the conflict tests and the
benchmark: in the foreground in a network namespace of the test, with its own
configuration (host name, allow-interfaces), without dropping root or chrooting, a private
dbus-daemon (named to it and to avahi-publish, avahi-resolve and avahi-browse by
DBUS_SYSTEM_BUS_ADDRESS) and a tmpfs over its runtime directory in a mount namespace of its
own. Nothing of the machine's own avahi or D-Bus is used."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

from daemon import wait_until

DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={bus}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="org.freedesktop.Avahi"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
host-name={host_name}
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces={interface}
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
[reflector]
enable-reflector=no
"""

# The runtime directory (/run/avahi-daemon) gets a tmpfs of its own: /run is covered in the
# daemon's private mount namespace and the directory made inside.
START = ("mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && "
         "exec avahi-daemon -f \"$1\" --no-drop-root --no-chroot --no-rlimits --no-proc-title")


class AvahiPeer:
    def __init__(self, popen, host_name="lanpeer", interface="lan0"):
        """popen runs a command in the namespace (TestNet.lan_popen, for example)."""
        self.popen_in_namespace = popen
        self.directory = tempfile.mkdtemp(prefix="psav", dir="/tmp")
        self.bus = os.path.join(self.directory, "bus")
        self.environment = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={self.bus}")
        self.processes = []
        self.log_path = os.path.join(self.directory, "avahi.log")
        try:
            self._start(host_name, interface)
        except BaseException:
            self.stop()
            raise

    def _write(self, name, text):
        path = os.path.join(self.directory, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def _start(self, host_name, interface):
        dbus_config = self._write("dbus.conf", DBUS_CONFIG.format(bus=self.bus))
        avahi_config = self._write("avahi-daemon.conf",
                                   AVAHI_CONFIG.format(host_name=host_name, interface=interface))
        self.dbus = self.popen_in_namespace(
            ["dbus-daemon", "--config-file", dbus_config, "--nofork", "--nopidfile"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(self.dbus)
        wait_until(lambda: os.path.exists(self.bus), 10, "the private D-Bus")
        self.log = open(self.log_path, "w")
        self.avahi = self.popen_in_namespace(
            ["unshare", "-m", "--propagation", "private", "sh", "-c", START, "avahi",
             avahi_config],
            env=self.environment, stdout=self.log, stderr=subprocess.STDOUT)
        self.processes.append(self.avahi)
        wait_until(lambda: "Server startup complete" in self.text(), 20, "avahi-daemon")

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def run(self, *command, timeout=30):
        """An avahi client to its end: its completed process (text output)."""
        return subprocess.run(command, env=self.environment, capture_output=True, text=True,
                              timeout=timeout)

    def start(self, *command):
        """A long-running avahi client (avahi-publish): its process, output in a file."""
        output = tempfile.NamedTemporaryFile("w+", dir=self.directory, delete=False)
        process = subprocess.Popen(command, env=self.environment, stdout=output,
                                   stderr=subprocess.STDOUT, text=True)
        process.output_path = output.name
        output.close()
        self.processes.append(process)
        return process

    @staticmethod
    def output(process):
        with open(process.output_path, errors="replace") as f:
            return f.read()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.directory, ignore_errors=True)
