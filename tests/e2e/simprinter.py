"""The simulated printer (board/simprinter) and the USB fixture (tests/usb_fixture.cpp) for
end-to-end tests.

SimPrinter serves the simulated USB device files of a board root; its event log, its
captures (one file per job) and its control socket are what a test looks at and pokes.
UsbFixture runs the printer ports the way the daemon does, in a network and a mount
namespace of its own, and reports port and job events as lines.
"""
import glob
import os
import socket
import subprocess
import unittest

from daemon import Board, Namespace, terminate, wait_until
from fixture_process import FixtureProcess

SIMPRINTER = os.environ.get("SIMPRINTER")
USB_FIXTURE = os.environ.get("USB_FIXTURE")

DEVICE_ID = ("MFG:Simulated;MDL:USB Printer;CMD:PCL,POSTSCRIPT;CLS:PRINTER;"
             "DES:Simulated USB printer;")


class SimPrinter:
    """simprinter on a board; stopped (and its files left on the board) by stop()."""

    def __init__(self, board, *arguments, job_gap_ms=1000):
        self.board = board
        self.directory = board.path("/sim")
        self.output = open(board.root + "/simprinter.out", "w")
        self.process = subprocess.Popen(
            [SIMPRINTER, "--root", board.root, "--job-gap", str(job_gap_ms), *arguments],
            stdout=self.output, stderr=subprocess.STDOUT)
        wait_until(lambda: "ready" in self.lines(), 10, "the simulated printer")

    def lines(self):
        try:
            with open(os.path.join(self.directory, "events.log"), errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def mark(self):
        """A position in the event log; wait_log looks only at what comes after it."""
        return len(self.lines())

    def wait_log(self, prefix, timeout=30, after=0):
        """The first event line at or after the mark that begins with prefix."""
        found = []

        def seen():
            found[:] = [line for line in self.lines()[after:] if line.startswith(prefix)]
            return bool(found)
        wait_until(seen, timeout, f"simulator event {prefix!r}")
        return found[0]

    def command(self, text):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as control:
            control.settimeout(10)
            control.connect(os.path.join(self.directory, "control"))
            control.sendall(text.encode() + b"\n")
            answer = b""
            while not answer.endswith(b"\n"):
                piece = control.recv(256)
                if not piece:
                    break
                answer += piece
        answer = answer.decode().strip()
        if not answer.startswith("ok"):
            raise AssertionError(f"simulator command {text!r}: {answer}")
        return answer

    def captures(self, name="p1"):
        return sorted(glob.glob(os.path.join(self.directory, "capture", f"{name}-job-*.prn")))

    def capture(self, number, name="p1"):
        path = os.path.join(self.directory, "capture", f"{name}-job-{number:04d}.prn")
        with open(path, "rb") as f:
            return f.read()

    def stop(self):
        terminate(self.process)
        self.output.close()


class UsbFixture(FixtureProcess):
    """usb_fixture in the namespace, with a private mount namespace."""

    def __init__(self, board, namespace):
        environment = dict(os.environ, PRINTSRV_ROOT=board.root, ASAN_OPTIONS="detect_leaks=0")
        super().__init__(["ip", "netns", "exec", namespace.name, "unshare", "-m",
                          "--propagation", "private", USB_FIXTURE], environment,
                         timeout=30, stop_timeout=20)


class UsbCase(unittest.TestCase):
    """A board with the simulated printer and the USB fixture, the port attached."""

    hw_project = 303

    def setUp(self):
        if not (SIMPRINTER and USB_FIXTURE):
            self.skipTest("SIMPRINTER and USB_FIXTURE name the programs")
        self.board = Board(self.hw_project)
        self.addCleanup(self.board.remove)
        self.namespace = Namespace("psu")
        self.addCleanup(self.namespace.remove)
        self.printer = SimPrinter(self.board)
        self.addCleanup(self.printer.stop)
        self.fixture = UsbFixture(self.board, self.namespace)
        self.addCleanup(self.fixture.stop)
        self.fixture.wait_for("fixture ready")
        self.attached = self.fixture.wait_for("port connected=1", 30)
        self.jobs = 0
        self.job_ids = set()

    def start_job(self, data, block=4096):
        """Prints data through logical printer 1; the job's id."""
        self.jobs += 1
        path = os.path.join(self.board.root, f"job-{self.jobs}.bin")
        with open(path, "wb") as f:
            f.write(data)
        self.fixture.command(f"job {path} {block}")
        # The last state of an earlier job may be told after its end: the new job is the
        # first one not seen before.
        while True:
            line = self.fixture.wait_for("job-state ", 10)
            job_id, state = line.split()[1:3]
            if int(job_id) not in self.job_ids:
                break
        self.job_ids.add(int(job_id))
        self.assertEqual(state, "3", "a new job is pending first")
        return int(job_id)

    def job_end(self, job_id, timeout=60):
        """The job's final state and byte count, once its task ended it."""
        line = self.fixture.wait_for(f"job-end {job_id} ", timeout)
        state, count = line.split()[2:4]
        return int(state), int(count)
