"""Printers that speak IEEE 1284.4 and PJL for end-to-end tests: the simulated printer's
arguments for each kind, and a case that runs the USB fixture against one of them."""
import os
import unittest

from daemon import Namespace
from netup_support import board_with
from simprinter import SIMPRINTER, USB_FIXTURE, SimPrinter, UsbFixture

UEL = b"\x1b%-12345X"

HP_DEVICE_ID = ("MFG:hp;MDL:LaserJet Sim;CMD:PJL,PCL,POSTSCRIPT;CLS:PRINTER;"
                "1284.4DL:4d,4e;")
# An HP printer (its vendor request exchange) with the 1284.4 alternate setting.
HP_DOT4 = ["--vendor", "03f0", "--product", "1234", "--protocols", "2,3",
           "--device-id", HP_DEVICE_ID]
EPSON_D4 = ["--vendor", "04b8", "--product", "0005", "--protocols", "2",
            "--device-id", "MFG:EPSON;MDL:Sim D4;CMD:ESCPL2,BDC,D4,D4PX;CLS:PRINTER;"]
QAMP = ["--protocols", "2,3", "--device-id", "MFG:BRAVILL;MDL:Sim Label;CMD:ZPL,QAMP;CLS:PRINTER;"]
PJL_ONLY = ["--device-id", "MFG:Simulated;MDL:PJL Printer;CMD:PJL,PCL;CLS:PRINTER;"]

JOB_COMPLETED = 9
JOB_ABORTED = 8
JOB_STOPPED = 6


def printable_data(size):
    """Random print data without form feeds (each would be a page)."""
    return os.urandom(size).replace(b"\f", b"\n")


def pjl_job(job_id, data):
    """What the printer receives of a job on a port with a PJL parser."""
    name = f'NAME="JoBiD: {job_id}"\r\n'.encode()
    return (UEL + b"@PJL\r\n@PJL JOB " + name + data + UEL + b"@PJL\r\n@PJL EOJ " + name)


class FixtureCase(unittest.TestCase):
    """The USB fixture on a board with the given settings, the simulated printer with the
    given arguments, and the port attached as the attached line says."""

    printer_arguments = HP_DOT4
    settings = [("pp1_pjl", "on")]
    attached = "port connected=1 status=0000 kind=4 serial=SIM0001"

    def setUp(self):
        if not (SIMPRINTER and USB_FIXTURE):
            self.skipTest("SIMPRINTER and USB_FIXTURE name the programs")
        self.board = board_with(self.settings)
        self.addCleanup(self.board.remove)
        self.namespace = Namespace("ps4")
        self.addCleanup(self.namespace.remove)
        self.printer = SimPrinter(self.board, *self.printer_arguments)
        self.addCleanup(self.printer.stop)
        self.before_fixture()
        self.fixture = UsbFixture(self.board, self.namespace)
        self.addCleanup(self.fixture.stop)
        self.fixture.wait_for("fixture ready")
        self.fixture.wait_for(self.attached, 60)
        self.jobs = 0

    def before_fixture(self):
        """Settings of the printer that must hold before the port is probed."""

    def start_job(self, data):
        self.jobs += 1
        path = os.path.join(self.board.root, f"job-{self.jobs}.bin")
        with open(path, "wb") as f:
            f.write(data)
        self.fixture.command(f"job {path} 4096")
        # The first state of a new job is pending (3); earlier jobs' lines are passed by.
        while True:
            words = self.fixture.wait_for("job-state ", 10).split()
            if words[2] == "3":
                return int(words[1])

    def job_end(self, job_id, timeout=60):
        line = self.fixture.wait_for(f"job-end {job_id} ", timeout)
        state, count = line.split()[2:4]
        return int(state), int(count)

    def log_after(self, mark, text):
        return [line for line in self.printer.lines()[mark:] if text in line]

    def violations(self):
        return [line for line in self.printer.lines() if line.startswith("dot4 violation")]
