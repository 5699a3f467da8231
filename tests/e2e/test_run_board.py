"""tools/run-board's Wi-Fi roads as the README gives them, on one board root of the test's own
and namespaces of their own (PRINTSRV_BOARD, PRINTSRV_NETNS): PRINTSRV_WIFI=station joins the
scripted access point, then PRINTSRV_WIFI=ap on the same board runs the Wi-Fi Direct group
owner, whatever the station run stored; a phone joins the group with its pass phrase
(join_group.py) and the LAN prints through it. run-board prints the supplicant's connection
and group events as they come, with its "ready" lines. It runs the programs of the tree that
PRINTSRVD comes from (PRINTSRV_BUILD), as they are: the test builds nothing.

A device on Wi-Fi comes back after each restart, twice in a row for the web's Restart and
twice for a password set (which stores and restarts), as a station and as a group owner that
the phone joins again: run-board restarts the process, not the kernel, so what the run before
left on the cable-less eth0 is still there. Each restart prints how long it took until
"printsrvd ready" and until the LAN's job was in the printer's capture.

On a station board the supplicant's control socket makes wlan0 an access point (a network of
mode 2), which a laptop joins with join_group.py and its pass phrase, as the README shows.

A start of run-board is the board's power-up, on a wired board: the crash counter and the
cold start tell a power-up from a restart and from a crash."""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from daemon import PRINTSRVD, SOURCE, event_deadline, terminate, wait_until
from exit_status import ExitStatus
from testnet import DEVICE_ADDRESS, LOADED_MACHINE_SECONDS, unique_name

RUN_BOARD = os.path.join(SOURCE, "tools", "run-board")
JOIN_GROUP = os.path.join(SOURCE, "tests", "e2e", "join_group.py")
# The build tree of PRINTSRVD (BUILD/printsrvd/printsrvd), whose programs run-board runs.
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(PRINTSRVD)))
# run-board checks the packages before it starts anything.
START_SECONDS = 600
JOIN_SECONDS = 120
READY = "printsrvd ready: the LAN reaches http://192.0.2.10/"
GROUP_READY = "Wi-Fi ready: the group 'DIRECT-"
PASSWORD_PAGE = f"https://{DEVICE_ADDRESS}/cgibin/configure_en"
RESTART_PAGE = f"http://{DEVICE_ADDRESS}/cgibin/restart_en"


class RunBoard:
    """One run of tools/run-board with the Wi-Fi kind ("" a wired board), its output in a file
    of the board's."""

    runs = 0

    def __init__(self, board, netns, wifi):
        RunBoard.runs += 1
        self.path = os.path.join(board, f"run-board-{wifi or 'wired'}-{RunBoard.runs}.out")
        self.output = open(self.path, "w")
        self.process = subprocess.Popen(
            [RUN_BOARD], stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
            env=dict(os.environ, PRINTSRV_BOARD=board, PRINTSRV_NETNS=netns, PRINTSRV_WIFI=wifi,
                     PRINTSRV_BUILD=BUILD, ASAN_OPTIONS="detect_leaks=0"))

    def text(self):
        with open(self.path, errors="replace") as output:
            return output.read()

    def lines(self, line_start):
        return [line for line in self.text().splitlines() if line.startswith(line_start)]

    def wait_for(self, line_start, timeout, count=1):
        """The first line of the output that starts with the text, once count such lines
        have come."""
        def found():
            if self.process.poll() is not None:
                raise AssertionError(f"run-board ended: {self.text()[-3000:]}")
            return len(self.lines(line_start)) >= count
        try:
            wait_until(found, timeout, f"{line_start!r} ({count})")
        except AssertionError as error:
            raise AssertionError(f"{error}: {self.text()[-3000:]}") from None
        return self.lines(line_start)[0]

    def stop(self):
        """SIGTERM, as `kill PID` does: everything it started ends and the namespaces go.
        Its exit status with its output."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(event_deadline(60) - time.monotonic())
            except subprocess.TimeoutExpired:
                terminate(self.process)
        self.output.close()
        return ExitStatus(self.process.returncode, self.text())


@unittest.skipUnless(os.path.exists(RUN_BOARD) and os.path.exists(PRINTSRVD),
                     "PRINTSRV_SOURCE names the source tree, PRINTSRVD the daemon")
class RunBoardTestCase(unittest.TestCase):
    """A board root of the test's own and namespaces of their own for run-board."""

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


class PowerUpTest(RunBoardTestCase):
    """A start of run-board is the board's power-up: the device's RAM file systems (/tmp and
    /var) start empty, so the run marker and the warm-start marker of the run before are gone.
    A restart the daemon asks for, or a crash, restarts the process alone and keeps them."""

    def counters(self):
        """The start counter, the crash counter (0 while its file is missing) and the run
        marker's count, as stored on the board."""
        def read(path):
            try:
                with open(os.path.join(self.board, path)) as counter:
                    return int(counter.read())
            except FileNotFoundError:
                return 0
        return read("etc/life"), read("etc/crash"), read("tmp/alive")

    def info_counters(self):
        """The start and crash counters of the information page's "Life/Crash counter" row."""
        page = self.lan(["curl", "-s", "-m", "30", f"http://{DEVICE_ADDRESS}/info"], text=True)
        self.assertEqual(page.returncode, 0, page.stderr)
        row = re.search(r"Life/Crash counter <TD> (\d+)/(\d+) ", page.stdout)
        self.assertIsNotNone(row, page.stdout[-2000:])
        return tuple(int(number) for number in row.groups())

    def daemon_pid(self):
        """The daemon's process in the device namespace."""
        pids = subprocess.run(["ip", "netns", "pids", f"{self.netns}-dev"], capture_output=True,
                              text=True, timeout=LOADED_MACHINE_SECONDS).stdout.split()
        for pid in pids:
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().strip() == "printsrvd":
                        return int(pid)
            except FileNotFoundError:
                pass
        self.fail(f"no printsrvd among {pids}")

    def test_a_start_of_the_board_is_a_power_up(self):
        run = self.run_board("")
        run.wait_for(READY, START_SECONDS)
        run.wait_for("iscoldStart", JOIN_SECONDS)
        self.assertEqual(self.counters(), (1, 0, 1))
        self.assertEqual(run.stop(), 143)

        # Stopped and started again: a power-up, neither a crash nor a warm start.
        run = self.run_board("")
        run.wait_for(READY, START_SECONDS)
        run.wait_for("iscoldStart", JOIN_SECONDS)
        self.assertEqual(self.counters(), (2, 0, 1))
        self.assertEqual(self.info_counters(), (2, 0))

        # The web's Restart: the process starts again on the board as it is, warm.
        answer = self.lan(["curl", "-s", "-m", "30", "-o", "/dev/null", "-w", "%{http_code}",
                           RESTART_PAGE], text=True)
        self.assertEqual(answer.stdout, "200", answer.stderr)
        run.wait_for("iswarmStart", JOIN_SECONDS)
        run.wait_for(READY, JOIN_SECONDS, 2)
        self.assertEqual(self.counters(), (3, 0, 1))

        # The daemon killed while the board stays up: the next start counts a crash.
        os.kill(self.daemon_pid(), signal.SIGKILL)
        run.wait_for("printsrvd ended with status 137", JOIN_SECONDS)
        run.wait_for("iswarmStart", JOIN_SECONDS, 2)
        run.wait_for(READY, JOIN_SECONDS, 3)
        self.assertEqual(self.counters(), (4, 1, 2))
        self.assertEqual(self.info_counters(), (4, 1))
        self.assertEqual(run.stop(), 143)

        # A power-up keeps the crash counter and starts cold.
        run = self.run_board("")
        run.wait_for(READY, START_SECONDS)
        run.wait_for("iscoldStart", JOIN_SECONDS)
        self.assertNotIn("iswarmStart", run.text())
        self.assertEqual(self.counters(), (5, 1, 1))
        self.assertEqual(run.stop(), 143)


class WifiRoadsTest(RunBoardTestCase):

    def print_from_lan(self, job):
        """Sends the job to the raw port from the LAN and waits until the printer has it."""
        sent = self.lan(["nc", "-N", "-w", "30", DEVICE_ADDRESS, "9100"], input=job)
        self.assertEqual(sent.returncode, 0, sent.stderr)

        def printed():
            for name in glob.glob(os.path.join(self.board, "sim", "capture", "p1-job-*.prn")):
                with open(name, "rb") as capture:
                    if capture.read() == job:
                        return True
            return False
        wait_until(printed, JOIN_SECONDS, "the job in the printer's capture")

    def join_group(self):
        joined = self.lan(["/usr/bin/python3", JOIN_GROUP, self.board], text=True)
        self.assertEqual(joined.returncode, 0, joined.stdout + joined.stderr)
        self.assertEqual(joined.stdout.splitlines()[-1], "joined", joined.stdout)

    def comes_back_after_each_restart(self, kind):
        """run-board of the Wi-Fi kind, then the web's Restart twice and a password set twice
        (the second with the first password, which every change needs from then on): each
        brings "printsrvd ready" again and a print from the LAN. A group owner's group, new
        at each start, is joined first."""
        run = self.run_board(kind)

        def back(starts):
            # The first start checks the packages first.
            seconds = START_SECONDS if starts == 1 else JOIN_SECONDS
            if kind == "ap":
                run.wait_for(GROUP_READY, seconds, starts)
                self.join_group()
            run.wait_for(READY, seconds, starts)
        back(1)
        self.print_from_lan(f"{kind}: before the restarts\n".encode() * 50)
        requests = [
            ("restart", [RESTART_PAGE]),
            ("restart", [RESTART_PAGE]),
            ("password set", ["-d", "page=82&passwd=first-secret", PASSWORD_PAGE]),
            ("password set", ["-u", "admin:first-secret", "-d", "page=82&passwd=second-secret",
                              PASSWORD_PAGE]),
        ]
        for number, (what, request) in enumerate(requests, 1):
            started = time.monotonic()
            answer = self.lan(["curl", "-sk", "-m", "30", "-o", "/dev/null", "-w", "%{http_code}",
                               *request], text=True)
            self.assertEqual(answer.stdout, "200", f"{what} {number}: {answer.stderr}")
            back(number + 1)
            ready = time.monotonic() - started
            self.print_from_lan(f"{kind}: after {what} {number}\n".encode() * 50)
            printed = time.monotonic() - started
            print(f"{kind}, {what} {number}: ready after {ready:.1f} s, printed after "
                  f"{printed:.1f} s", file=sys.stderr)
        self.assertEqual(run.stop(), 143)

    def test_station_comes_back_after_each_restart(self):
        self.comes_back_after_each_restart("station")

    def test_group_owner_comes_back_after_each_restart(self):
        self.comes_back_after_each_restart("ap")

    def test_station_then_group_owner_on_one_board(self):
        station = self.run_board("station")
        station.wait_for("Wi-Fi ready: wlan0 is connected to 'Print Net'", START_SECONDS)
        self.assertIn("wlan0: CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:52:00 completed",
                      station.text())
        station.wait_for(READY, JOIN_SECONDS)
        self.assertEqual(station.stop(), 143)

        # The mode asked for is the mode that runs: the station's stored wifi_mode gives way.
        group = self.run_board("ap")
        group.wait_for(GROUP_READY, START_SECONDS)
        self.join_group()
        group.wait_for("wlan0: AP-STA-CONNECTED ", JOIN_SECONDS)
        group.wait_for(READY, JOIN_SECONDS)

        # The LAN prints through the group.
        self.print_from_lan(b"through the group\n" * 100)
        # The pass phrase is told by P2P_GET_PASSPHRASE alone.
        self.assertNotIn('passphrase="', group.text())
        self.assertEqual(group.stop(), 143)

    def access_point_on_a_station_board(self, security, join):
        """The README's road to the access point (a network of mode 2): on a station board,
        the supplicant's control socket makes wlan0 an access point "Print AP" with the
        security requests, a laptop on lan0's address joins it with join_group.py's
        arguments and the LAN prints through it. The radio was a station first: its
        station's state must not keep the access point from hearing Authentication frames,
        and its first station is no Wi-Fi Direct group's."""
        run = self.run_board("station")
        run.wait_for(READY, START_SECONDS)
        control = (f'ctl() {{ rm -f {self.board}/tmp/me; echo -n "$*" | socat - '
                   f'UNIX-SENDTO:{self.board}/var/wifi/wlan0,bind={self.board}/tmp/me; echo; }}\n')
        requests = ["ADD_NETWORK", "SET_NETWORK 1 mode 2", "SET_NETWORK 1 ssid '\"Print AP\"'",
                    *security, "SET_NETWORK 1 frequency 2437", "AP_SCAN 2", "SELECT_NETWORK 1"]
        answers = subprocess.run(["sh", "-c", control + "\n".join(f"ctl {request}"
                                                                  for request in requests)],
                                 capture_output=True, text=True, timeout=LOADED_MACHINE_SECONDS)
        self.assertEqual(answers.stdout.split(), ["1"] + ["OK"] * (len(requests) - 1),
                         answers.stderr)
        run.wait_for("wlan0: AP-ENABLED", JOIN_SECONDS)
        # run-board says what runs: the access point, not a connection to it.
        run.wait_for("Wi-Fi ready: wlan0 runs the access point 'Print AP' (2437 MHz)",
                     JOIN_SECONDS)
        self.assertNotIn("Wi-Fi ready: wlan0 is connected to 'Print AP'", run.text())

        joined = self.lan(["/usr/bin/python3", JOIN_GROUP, self.board, join], text=True)
        self.assertEqual(joined.returncode, 0, joined.stdout + joined.stderr)
        self.assertEqual(joined.stdout.splitlines()[-1], "joined", joined.stdout)
        run.wait_for("wlan0: AP-STA-CONNECTED ", JOIN_SECONDS)
        self.print_from_lan(b"through the access point\n" * 100)
        self.assertNotIn("P2P-GROUP-STARTED", run.text())
        self.assertEqual(run.stop(), 143)

    def test_station_board_runs_an_access_point(self):
        self.access_point_on_a_station_board(
            ["SET_NETWORK 1 key_mgmt WPA-PSK", "SET_NETWORK 1 proto RSN",
             "SET_NETWORK 1 pairwise CCMP", "SET_NETWORK 1 psk '\"print-ap-secret\"'"],
            "print-ap-secret")

    def test_station_board_runs_an_open_access_point(self):
        self.access_point_on_a_station_board(["SET_NETWORK 1 key_mgmt NONE"], "--open")

if __name__ == "__main__":
    unittest.main()
