"""The time client of printsrvd in the test network: faulty NTP replies (client mode,
another request's originate, stratum 0, leap indicator 3) leave the clock alone, the right
one sets it, and the time shows in the configured zone."""
import os
import subprocess
import unittest

from netup_support import STATIC_IPV4, TestNet, board_with, start_daemon

HERE = os.path.dirname(os.path.abspath(__file__))
NEW_YEAR_2024 = 1704067200


class SntpTest(unittest.TestCase):
    def setUp(self):
        self.net = TestNet(device_address=False)
        self.net.up()
        self.addCleanup(self.net.down)

    def test_only_the_answer_to_the_request_sets_the_clock(self):
        server = subprocess.Popen(
            self.net.lan_command(["/usr/bin/python3", os.path.join(HERE, "fake_ntp_server.py"),
                                  str(NEW_YEAR_2024)]),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close()))
        self.assertEqual(server.stdout.readline().strip(), "listening")
        board = board_with(STATIC_IPV4 + [("sntp", "on"), ("sntp_server", "192.0.2.1"),
                                          ("time_zone", "JST")])
        self.addCleanup(board.remove)
        daemon = start_daemon(self.net, board)
        self.addCleanup(daemon.stop)
        daemon.wait_for_output("ntpd: clock set to ", 30)
        self.assertEqual(server.stdout.readline().strip(), "request")
        lines = [line for line in daemon.text().splitlines() if "ntpd: clock set to" in line]
        self.assertEqual(lines, ["ntpd: clock set to 2024-01-01T09:00:00+0900 JST"])


if __name__ == "__main__":
    unittest.main()
