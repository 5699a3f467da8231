"""tools/run-board's Wi-Fi roads as the README gives them, on one board root of the test's own
and namespaces of their own (PRINTSRV_BOARD, PRINTSRV_NETNS): PRINTSRV_WIFI=station joins the
scripted access point, then PRINTSRV_WIFI=ap on the same board runs the Wi-Fi Direct group
owner, whatever the station run stored; a phone joins the group with its pass phrase
(join_group.py) and the LAN prints through it. run-board prints the supplicant's connection
and group events as they come, with its "ready" lines. It runs the programs of the tree that
PRINTSRVD comes from (PRINTSRV_BUILD), as they are: the test builds nothing."""
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from daemon import PRINTSRVD, SOURCE, event_deadline, terminate, wait_until
from testnet import DEVICE_ADDRESS, LOADED_MACHINE_SECONDS, unique_name

RUN_BOARD = os.path.join(SOURCE, "tools", "run-board")
JOIN_GROUP = os.path.join(SOURCE, "tests", "e2e", "join_group.py")
# The build tree of PRINTSRVD (BUILD/printsrvd/printsrvd), whose programs run-board runs.
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(PRINTSRVD)))
# run-board checks the packages before it starts anything.
START_SECONDS = 600
JOIN_SECONDS = 120


class RunBoard:
    """One run of tools/run-board with the Wi-Fi kind, its output in a file of the board's."""

    def __init__(self, board, netns, wifi):
        self.path = os.path.join(board, f"run-board-{wifi}.out")
        self.output = open(self.path, "w")
        self.process = subprocess.Popen(
            [RUN_BOARD], stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
            env=dict(os.environ, PRINTSRV_BOARD=board, PRINTSRV_NETNS=netns, PRINTSRV_WIFI=wifi,
                     PRINTSRV_BUILD=BUILD))

    def text(self):
        with open(self.path, errors="replace") as output:
            return output.read()

    def wait_for(self, line_start, timeout):
        """The first line of the output that starts with the text, once it has come."""
        def found():
            if self.process.poll() is not None:
                raise AssertionError(f"run-board ended: {self.text()[-3000:]}")
            return [line for line in self.text().splitlines() if line.startswith(line_start)]
        try:
            wait_until(found, timeout, repr(line_start))
        except AssertionError as error:
            raise AssertionError(f"{error}: {self.text()[-3000:]}") from None
        return found()[0]

    def stop(self):
        """SIGTERM, as `kill PID` does: everything it started ends and the namespaces go."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(event_deadline(60) - time.monotonic())
            except subprocess.TimeoutExpired:
                terminate(self.process)
        self.output.close()
        return self.process.returncode


@unittest.skipUnless(os.path.exists(RUN_BOARD) and os.path.exists(PRINTSRVD),
                     "PRINTSRV_SOURCE names the source tree, PRINTSRVD the daemon")
class WifiRoadsTest(unittest.TestCase):
    def setUp(self):
        self.board = tempfile.mkdtemp(prefix="psrb", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.board, ignore_errors=True)
        self.netns = unique_name("psrb")
        self.addCleanup(subprocess.run, [os.path.join(SOURCE, "tools", "testnet"), "down",
                                         self.netns], capture_output=True)

    def run_board(self, wifi):
        run = RunBoard(self.board, self.netns, wifi)
        self.addCleanup(run.stop)
        return run

    def lan(self, command, **options):
        return subprocess.run(["ip", "netns", "exec", f"{self.netns}-lan", *command],
                              capture_output=True, timeout=LOADED_MACHINE_SECONDS, **options)

    def test_station_then_group_owner_on_one_board(self):
        station = self.run_board("station")
        station.wait_for("Wi-Fi ready: wlan0 is connected to 'Print Net'", START_SECONDS)
        self.assertIn("wlan0: CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:52:00 completed",
                      station.text())
        station.wait_for("printsrvd ready: the LAN reaches http://192.0.2.10/", JOIN_SECONDS)
        self.assertEqual(station.stop(), 143, station.text()[-3000:])

        # The mode asked for is the mode that runs: the station's stored wifi_mode gives way.
        group = self.run_board("ap")
        group.wait_for("Wi-Fi ready: the group 'DIRECT-", START_SECONDS)
        joined = self.lan(["/usr/bin/python3", JOIN_GROUP, self.board], text=True)
        self.assertEqual(joined.returncode, 0, joined.stdout + joined.stderr)
        self.assertEqual(joined.stdout.splitlines()[-1], "joined", joined.stdout)
        group.wait_for("wlan0: AP-STA-CONNECTED ", JOIN_SECONDS)
        group.wait_for("printsrvd ready: the LAN reaches http://192.0.2.10/", JOIN_SECONDS)

        # The LAN prints through the group.
        job = os.path.join(self.board, "job.txt")
        with open(job, "wb") as f:
            f.write(b"through the group\n" * 100)
        with open(job, "rb") as data:
            sent = self.lan(["nc", "-N", "-w", "30", DEVICE_ADDRESS, "9100"], stdin=data)
        self.assertEqual(sent.returncode, 0, sent.stderr)

        def printed():
            for name in glob.glob(os.path.join(self.board, "sim", "capture", "p1-job-*.prn")):
                with open(name, "rb") as capture:
                    if capture.read() == b"through the group\n" * 100:
                        return True
            return False
        wait_until(printed, JOIN_SECONDS, "the job in the printer's capture")
        # The pass phrase is told by P2P_GET_PASSPHRASE alone.
        self.assertNotIn('passphrase="', group.text())
        self.assertEqual(group.stop(), 143, group.text()[-3000:])


if __name__ == "__main__":
    unittest.main()
