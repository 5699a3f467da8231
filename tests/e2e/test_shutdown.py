"""Restart and factory reset of printsrvd on a simulated board: the button, SIGINT, the files
each one leaves for the next start."""
import os
import signal
import unittest

from daemon import Board, Daemon, Namespace, wait_until

PARTITION_SIZE = 8192


def partition_with(records):
    """A parameter partition holding the records, free space 0xFF behind them."""
    data = b"".join(name.encode() + b"\0" + value.encode() + b"\0" for name, value in records)
    return data + b"\xff" * (PARTITION_SIZE - len(data))


class ShutdownTest(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.namespace = Namespace()
        self.daemons = []
        self.addCleanup(self.board.remove)
        self.addCleanup(self.namespace.remove)
        self.stored = partition_with([("sys_name", "shutdown-test")])
        self.write("/etc/params.dat", self.stored, 0o600)
        self.write("/etc/life", b"41")
        self.write("/etc/crash", b"5")

    def tearDown(self):
        for daemon in self.daemons:
            daemon.stop()

    def write(self, device_path, data, mode=0o644):
        with open(self.board.path(device_path), "wb") as f:
            f.write(data)
        os.chmod(self.board.path(device_path), mode)

    def read_bytes(self, device_path):
        with open(self.board.path(device_path), "rb") as f:
            return f.read()

    def start(self):
        # The LED device's log holds the runs before this one too: look only at what comes.
        before = len(self.board.read("/dev/gpio")) if self.board.exists("/dev/gpio") else 0
        daemon = Daemon(self.board, self.namespace)
        self.daemons.append(daemon)
        daemon.wait_for_output("S T A R T")
        # The button task is up once its LED test has ended (the last LED off); the start's
        # counters are written before it.
        wait_until(lambda: "write mask=00010002 value=00000000" in
                   self.board.read("/dev/gpio")[before:], 20, "the LED test")
        return daemon

    def press(self, text):
        fd = os.open(self.board.path("/dev/button0"), os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, text)
        finally:
            os.close(fd)

    def test_button_1_resets_to_factory_settings(self):
        daemon = self.start()
        self.assertEqual(self.board.read("/etc/life"), "42")
        self.assertEqual(self.board.read("/etc/crash"), "5")  # no run marker: no crash
        self.press(b"1")
        self.assertEqual(daemon.wait(), 1)

        self.assertEqual(self.read_bytes("/etc/params.dat"), b"\xff" * PARTITION_SIZE)
        self.assertFalse(self.board.exists("/etc/life"))
        self.assertFalse(self.board.exists("/etc/crash"))
        self.assertTrue(self.board.exists("/var/warmstart"))
        self.assertFalse(self.board.exists("/tmp/alive"))
        gpio = self.board.read("/dev/gpio").splitlines()
        # Every output on at the press, then the shutdown's LED pattern (none at its end on
        # this model).
        all_on = "write mask=ffffffff value=00000001 steps=00000001 repeat=0 time=0"
        self.assertIn(all_on, gpio)
        self.assertEqual(gpio[gpio.index(all_on) + 1:], ["pattern -1"])

        # The next start counts from 1 and sees no crash.
        again = self.start()
        self.assertEqual(self.board.read("/etc/life"), "1")
        self.assertFalse(self.board.exists("/etc/crash"))
        self.assertEqual(self.board.read("/tmp/alive"), "1")
        self.assertIsNone(again.poll())

    def test_sigint_restarts_without_a_reset(self):
        daemon = self.start()
        daemon.signal(signal.SIGINT)
        self.assertEqual(daemon.wait(), 1)
        self.assertIn("###### SIGINT ########", daemon.text())

        self.assertEqual(self.read_bytes("/etc/params.dat"), self.stored)
        self.assertEqual(self.board.read("/etc/life"), "42")
        self.assertEqual(self.board.read("/etc/crash"), "5")
        self.assertTrue(self.board.exists("/var/warmstart"))
        self.assertFalse(self.board.exists("/tmp/alive"))

        # A restart is not a crash: the next start leaves the crash counter alone.
        self.start()
        self.assertEqual(self.board.read("/etc/life"), "43")
        self.assertEqual(self.board.read("/etc/crash"), "5")
        self.assertEqual(self.board.read("/tmp/alive"), "1")

    def test_repeated_requests_end_once(self):
        daemon = self.start()
        self.press(b"1")
        wait_until(lambda: "pattern -1" in self.board.read("/dev/gpio"), 10, "the shutdown task")
        daemon.signal(signal.SIGINT)
        daemon.signal(signal.SIGINT)
        self.assertEqual(daemon.wait(), 1)
        # The first request decided: a factory reset.
        self.assertEqual(self.read_bytes("/etc/params.dat"), b"\xff" * PARTITION_SIZE)
        self.assertFalse(self.board.exists("/etc/life"))


if __name__ == "__main__":
    unittest.main()
