"""What the end-to-end tests of the serial, parallel and LUVO ports share: the daemon on a
board whose one printer port is of that kind, the simulated printer on its line, the
port's state and the job list as the web pages show them, and the daemon's CPU time."""
import os
import re
import signal

from daemon import wait_until
from held_input import HeldInput, read_until_seen
from netup_support import partition, start_daemon
from print_support import PrintCase
from testnet import DEVICE_ADDRESS

# The simulated printer's option for each port letter, and the printer's name.
LINES = {
    "S": ("--serial-line", "/dev/ttyS1", "serial"),
    "C": ("--parallel", "/dev/parport0", "parallel"),
    "R": ("--luvo", "/dev/dot4/luvo", "luvo"),
    "B": ("--typeb", "/dev", "typeb"),
}


# How long a client listens for back-channel text that must not come to it.
QUIET_SECONDS = 10


def random_data(size):
    return os.urandom(size)


class LinePortCase(PrintCase):
    ports = "S"

    @property
    def printer_name(self):
        return LINES[self.ports][2]

    def printer_options(self):
        option, path, name = LINES[self.ports]
        return [option, f"{self.board.path(path)}={name}", *self.printer_arguments]

    def wait_attached(self):
        wait_until(self.port_connected, 40, "the port attached")

    def page(self, path):
        result = self.lan(["curl", "-s", "-m", "10", f"http://{DEVICE_ADDRESS}{path}"])
        return result.stdout.decode(errors="replace")

    def port_connected(self):
        return "Device state:<TD>connected" in self.page("/info/printer.html")

    def port_status_text(self):
        """The printer port's line of the status page (its status texts)."""
        text = re.sub(r"<[^>]*>", " ", self.page("/status/pport.html"))
        found = re.search(r"Printer port\s+(.*?)\s+Printer emulation", text, re.S)
        return found.group(1) if found else ""

    def job_states(self):
        """{job id: state text} of the job history page."""
        rows = re.findall(r"<TR ALIGN=CENTER><TD>(\d+)<TD>([^<]*)", self.page("/status/jobs.html"))
        return {int(number): state for number, state in rows}

    def job_end(self, number, timeout=60):
        self.printer.wait_log(f"job-end {self.printer_name} {number} ", timeout)
        return self.printer.capture(number, self.printer_name)

    def nc(self, data, name="job.bin", port=9100):
        path = self.file(name, data)
        return self.lan(["sh", "-c", f"nc -N -w 30 {DEVICE_ADDRESS} {port} < {path}"], timeout=120)

    def nc_popen(self, data, name="job.bin"):
        path = self.file(name, data)
        return self.lan_popen(["sh", "-c", f"nc -N -w 60 {DEVICE_ADDRESS} 9100 < {path}"])

    def back_channel_during_a_job(self, text, expected=True):
        """What a client got back of the text that the printer sent during its job (a job of
        "data of the job" that socat keeps open until the text has come). Text that is not
        expected back is given QUIET_SECONDS to come (the port daemon passes every 2 s)
        rather than the wait for an event that a loaded machine gets."""
        held = HeldInput(self.scratch)
        client = self.lan_popen(["sh", "-c", held.pipe("printf 'data of the job'",
                                                       f"socat -t 3 - TCP:{DEVICE_ADDRESS}:9100")])
        self.printer.wait_log(f"job-start {self.printer_name} 1", 20)
        self.printer.command("back-channel " + text)
        output = read_until_seen(client.stdout, text.encode(),
                                 quiet=None if expected else QUIET_SECONDS)
        held.release()
        rest, _ = client.communicate(timeout=60)
        self.assertEqual(self.job_end(1), b"data of the job")
        return output + rest

    def cpu_seconds(self):
        with open(f"/proc/{self.daemon.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def restart_with(self, records):
        """Stops the daemon, stores these settings in its place, and starts it again."""
        self.daemon.signal(signal.SIGINT)
        self.assertEqual(self.daemon.wait(30), 1)
        with open(self.board.path("/etc/params.dat"), "r+b") as f:
            stored = f.read()
            used = stored.index(b"\xff")
            added = partition(records).rstrip(b"\xff")
            f.seek(used)
            f.write(added)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        self.wait_attached()
