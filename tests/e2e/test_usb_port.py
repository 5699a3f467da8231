"""USB printers on the simulated board: the port attaches to the simulated printer, jobs
arrive byte for byte, the printer's status shows in the status word, and the daemon itself
claims the printer and releases it at shutdown."""
import os
import signal
import unittest

from daemon import Board, Daemon, Namespace, wait_until
from simprinter import DEVICE_ID, SIMPRINTER, SimPrinter, UsbCase

JOB_COMPLETED = 9


class UsbPortTest(UsbCase):
    def test_port_attaches_with_the_device_id_and_status(self):
        self.assertEqual(self.attached, f"port connected=1 status=0000 kind=1 serial= id={DEVICE_ID}")
        events = self.printer.lines()
        for expected in ("open p1", "claim p1 0", "set-configuration p1 1",
                         "set-interface p1 0 0", "get-device-id p1"):
            self.assertTrue(any(line.startswith(expected) for line in events), expected)
        self.fixture.command("text")
        text = self.fixture.wait_for("text ")
        usb_path = self.board.path("/dev/bus/usb/002/002")
        self.assertTrue(text.startswith(f"text USB1.1:  {usb_path}, devnum: 2, fd: "), text)
        # The printer's LED goes on when the port reads its device ID.
        self.assertIn("write mask=00000100 value=00000001", self.board.read("/dev/gpio"))

    def test_job_arrives_byte_for_byte_with_its_framing(self):
        self.fixture.command("param lp1_job_start <<BEGIN>>")
        self.fixture.wait_for("param lp1_job_start 0")
        self.fixture.command("param lp1_job_end <<END>>")
        self.fixture.wait_for("param lp1_job_end 0")
        data = os.urandom(300 * 1024 + 123)
        job = self.start_job(data, block=8192)
        state, count = self.job_end(job)
        self.assertEqual((state, count), (JOB_COMPLETED, len(data)))
        expected = b"<<BEGIN>>" + data + b"<<END>>"
        line = self.printer.wait_log("job-end p1 1 ")
        self.assertEqual(line, f"job-end p1 1 {len(expected)} idle")
        self.assertEqual(self.printer.capture(1), expected)

    def test_paper_out_and_offline_show_in_the_status_word_within_a_poll(self):
        # The USB task polls the port status every 500 ticks.
        self.printer.command("paper-out on")
        self.fixture.wait_for("port connected=1 status=0002", 12)
        self.printer.command("paper-out off")
        self.printer.command("offline on")
        self.fixture.wait_for("port connected=1 status=0200", 12)
        self.printer.command("offline off")
        self.fixture.wait_for("port connected=1 status=0000", 12)

    def test_shutdown_releases_the_printer(self):
        mark = self.printer.mark()
        self.fixture.command("quit")
        self.fixture.wait_for("fixture done", 20)
        self.printer.wait_log("release p1 0", 10, mark)
        self.printer.wait_log("close p1", 10, mark)


@unittest.skipUnless(SIMPRINTER, "SIMPRINTER names the simulated printer")
class DaemonUsbTest(unittest.TestCase):
    def test_daemon_claims_the_printer_and_releases_it_at_shutdown(self):
        board = Board()
        self.addCleanup(board.remove)
        namespace = Namespace("psv")
        self.addCleanup(namespace.remove)
        printer = SimPrinter(board)
        self.addCleanup(printer.stop)
        daemon = Daemon(board, namespace, private_mounts=True)
        self.addCleanup(daemon.stop)
        daemon.wait_for_output("S T A R T")
        printer.wait_log("claim p1 0", 30)
        printer.wait_log("get-device-id p1", 10)
        wait_until(lambda: "write mask=00000100 value=00000001" in board.read("/dev/gpio"), 10,
                   "the port LED")
        mark = printer.mark()
        daemon.signal(signal.SIGINT)  # a restart: the shutdown task stops the ports first
        self.assertEqual(daemon.wait(30), 1)
        printer.wait_log("release p1 0", 10, mark)


if __name__ == "__main__":
    unittest.main()
