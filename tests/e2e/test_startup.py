"""Start-up of printsrvd on a simulated board: counters, crash dump, options, LEDs, signals."""
import signal
import unittest

from daemon import Board, Daemon, Namespace, wait_until


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.namespace = Namespace()
        self.daemons = []
        self.addCleanup(self.board.remove)
        self.addCleanup(self.namespace.remove)

    def tearDown(self):
        for daemon in self.daemons:
            daemon.stop()

    def start(self, *arguments):
        daemon = Daemon(self.board, self.namespace, *arguments)
        self.daemons.append(daemon)
        return daemon

    def test_first_start_counts_and_runs_the_led_test(self):
        daemon = self.start()
        daemon.wait_for_output("S T A R T")
        wait_until(lambda: "write mask=00010002 value=00000000" in self.board.read("/dev/gpio"),
                   20, "the LED test")
        self.assertEqual(self.board.read("/etc/life"), "1")
        self.assertEqual(self.board.read("/tmp/alive"), "1")
        self.assertFalse(self.board.exists("/etc/crash"))
        gpio = self.board.read("/dev/gpio").splitlines()
        # Enable mask, all outputs on, then each present output (LED 0 with its second
        # LED 0x100, LED 1 with 0x10000 on this model) on and off in turn.
        self.assertEqual(gpio[:6], [
            "enable 3",
            "write mask=ffffffff value=00000001 steps=00000000 repeat=0 time=0",
            "write mask=00000101 value=00000001 steps=00000001 repeat=0 time=0",
            "write mask=00000101 value=00000000 steps=00000001 repeat=0 time=0",
            "write mask=00010002 value=00000001 steps=00000001 repeat=0 time=0",
            "write mask=00010002 value=00000000 steps=00000001 repeat=0 time=0",
        ])

    def test_crash_prints_the_dump_and_the_next_start_counts_it(self):
        daemon = self.start()
        daemon.wait_for_output("S T A R T")
        # The run marker is written before the crash handler is installed; the LED enable
        # comes after it, so only then does the signal meet the daemon's own handler.
        wait_until(lambda: "enable 3" in self.board.read("/dev/gpio"), 10, "the LED enable")
        daemon.signal(signal.SIGSEGV)
        self.assertEqual(daemon.wait(), 0)
        text = daemon.text()
        self.assertIn("Signal 11, errno ", text)
        for label in ("trap_no   =", "rip       =", "fault_addr=", "\nStack: "):
            self.assertIn(label, text)
        self.assertIn("[stack]", text)  # the memory map follows the dump

        again = self.start()
        again.wait_for_output("S T A R T")
        # (Each counter file is written anew: wait for its text, not only for the file.)
        wait_until(lambda: self.board.exists("/etc/crash") and
                   self.board.read("/etc/crash") == "1", 10, "the crash counter 1")
        self.assertEqual(self.board.read("/etc/life"), "2")
        wait_until(lambda: self.board.read("/tmp/alive") == "2", 10, "the run marker")

    def test_unknown_options_print_the_usage_and_exit_255(self):
        for arguments in (["-x", "1"], ["-h"], ["-S"]):
            with self.subTest(arguments=arguments):
                daemon = self.start(*arguments)
                self.assertEqual(daemon.wait(), 255)
                text = daemon.text()
                self.assertIn("usage: ", text)
                self.assertIn("[-i interface] default:eth0", text)
                self.assertIn("[-P <https-port, default:443>]", text)

    def test_accepted_options_do_not_stop_the_daemon(self):
        daemon = self.start("-d", "7", "-i", "eth0", "-p", "8080", "-P", "8443", "-I", "10.1.2")
        daemon.wait_for_output("S T A R T")
        wait_until(lambda: "enable 3" in self.board.read("/dev/gpio"), 10, "the LED enable")
        self.assertIsNone(daemon.poll())
        self.assertNotIn("ip_setaddr", daemon.text())  # 10.1.2 is not an address

    def test_sigint_asks_for_a_restart(self):
        daemon = self.start()
        daemon.wait_for_output("S T A R T")
        wait_until(lambda: "enable 3" in self.board.read("/dev/gpio"), 10, "the LED enable")
        daemon.signal(signal.SIGINT)
        self.assertEqual(daemon.wait(), 1)  # a restart: the surrounding system starts it again
        self.assertIn("###### SIGINT ########", daemon.text())
        self.assertTrue(self.board.exists("/var/warmstart"))


if __name__ == "__main__":
    unittest.main()
