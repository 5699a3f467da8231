"""Address and time servers for the LAN namespace of a test network: dnsmasq (DHCP, BOOTP
and DNS) and chronyd (NTP). Each runs in the foreground with a configuration of its own in a
temporary directory, never as a system service, and never touches the machine's clock
(chronyd runs with -x). stop() ends the process and removes the directory."""
import os
import shutil
import signal
import subprocess
import tempfile

from daemon import wait_until

LAN_INTERFACE = "lan0"


class LanServer:
    def __init__(self, net, command, name):
        self.directory = tempfile.mkdtemp(prefix=f"ps{name}", dir="/tmp")
        self.log_path = os.path.join(self.directory, f"{name}.log")
        self.log_file = open(self.log_path, "w")
        self.process = net.lan_popen(command(self.directory), stdout=self.log_file,
                                     stderr=subprocess.STDOUT)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_for_log(self, text, timeout=20):
        wait_until(lambda: text in self.log(), timeout, f"{text!r} in the server's log")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log_file.close()
        shutil.rmtree(self.directory, ignore_errors=True)


class Dnsmasq(LanServer):
    """dnsmasq on lan0 with the given options (DHCP ranges, hosts, DNS records), logging
    every DHCP exchange and DNS query."""

    def __init__(self, net, *options):
        def command(directory):
            return ["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
                    f"--interface={LAN_INTERFACE}", "--bind-interfaces", "--no-resolv",
                    "--no-hosts", "--user=root", "--group=root", "--log-facility=-",
                    "--log-dhcp", "--log-queries",
                    f"--dhcp-leasefile={directory}/leases", f"--pid-file={directory}/pid",
                    *options]
        super().__init__(net, command, "dnsmasq")
        self.wait_for_log("started, version")


class Chrony(LanServer):
    """chronyd serving its local clock at stratum 8 on 192.0.2.1, with -x so that it never
    sets the machine's clock. With shift (a faketime offset such as "+400d") it serves a
    time that differs from the machine's, so a device that shows it must have taken it
    from the server."""

    def __init__(self, net, shift=None):
        def command(directory):
            configuration = os.path.join(directory, "chrony.conf")
            with open(configuration, "w") as f:
                # No command port and no command socket: the socket's path is shared
                # by every chronyd of the machine.
                f.write("local stratum 8\nallow\nbindaddress 192.0.2.1\ncmdport 0\n"
                        "bindcmdaddress /\n"
                        f"pidfile {directory}/chronyd.pid\ndriftfile {directory}/drift\n")
            prefix = ["faketime", "-f", shift] if shift else []
            return [*prefix, "chronyd", "-x", "-d", "-f", configuration]
        super().__init__(net, command, "chrony")
        self.wait_for_log("Disabled control of system clock")
        self.pid_path = os.path.join(self.directory, "chronyd.pid")
        wait_until(lambda: os.path.exists(self.pid_path), 10, "chronyd's pid file")
        with open(self.pid_path) as f:
            self.chronyd_pid = int(f.read().split()[0])

    def stop(self):
        # faketime runs chronyd as its child and does not pass the signal on: chronyd (this
        # test's own, by its pid file) is stopped first.
        try:
            os.kill(self.chronyd_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(10)  # faketime ends once its child has
        except subprocess.TimeoutExpired:
            pass
        super().stop()
