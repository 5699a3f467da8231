"""Raw TCP port printing end to end: nc and socat in the LAN namespace print through port 9100
of the daemon to the simulated USB printer, whose capture must hold every byte."""
import os
import time
import unittest

from held_input import HeldInput, read_until_seen
from print_support import PrintCase
from testnet import DEVICE_ADDRESS



def cpu_and_wakeups(pid):
    """The process's CPU seconds so far (every thread's time on a CPU, in nanoseconds as
    the scheduler counts it) and how often its threads went to sleep by themselves (each
    such sleep ends in a wake-up). A busy machine delays the process but adds to neither
    much: other programs' time is not counted, and a preempted thread did not ask to sleep."""
    seconds = 0.0
    wakeups = 0
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/schedstat") as schedstat:
                seconds += int(schedstat.read().split()[0]) / 1e9
            with open(f"/proc/{pid}/task/{thread}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        wakeups += int(line.split()[1])
        except FileNotFoundError:  # a thread that ended meanwhile
            pass
    return seconds, wakeups


class RawPortTest(PrintCase):
    def nc(self, path):
        return self.lan(["sh", "-c", f"nc -N -w 30 {DEVICE_ADDRESS} 9100 < {path}"], timeout=120)

    def test_nc_prints_a_file_byte_for_byte(self):
        data = os.urandom(3 * 1024 * 1024)
        result = self.nc(self.file("job.bin", data))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.job_end(1), data)

        jobs = self.stored_jobs()
        self.assertEqual(len(jobs), 1)
        self.assertEqual(jobs[0]["kind"], 1)  # TCP/IP
        self.assertEqual(jobs[0]["host"], "192.0.2.1")
        self.assertEqual(jobs[0]["state"], 9)  # completed
        self.assertEqual(jobs[0]["bytes"], len(data))

    def test_socat_hears_the_printers_answers(self):
        # The client keeps its side open until the printer has answered.
        held = HeldInput(self.scratch)
        client = self.lan_popen(["sh", "-c", held.pipe("printf '@PJL INFO STATUS\\r\\n'",
                                                       f"socat -t 5 - TCP:{DEVICE_ADDRESS}:9100")])
        self.printer.wait_log("job-start p1 1", 20)
        # (A control command is one line: the answer has no line ends of its own.)
        self.printer.command("back-channel @PJL INFO STATUS CODE=10001 ONLINE=TRUE\f")
        output = read_until_seen(client.stdout, b"ONLINE=TRUE\f")
        held.release()
        rest, errors = client.communicate(timeout=60)
        output += rest
        self.assertEqual(output, b"@PJL INFO STATUS CODE=10001 ONLINE=TRUE\f", errors)
        self.assertEqual(self.job_end(1), b"@PJL INFO STATUS\r\n")

    def test_second_client_waits_while_the_printer_is_busy_and_prints_after(self):
        first = os.urandom(200000)
        second = os.urandom(300000)
        first_path = self.file("first.bin", first)
        second_path = self.file("second.bin", second)
        # The first client keeps the printer after its data until it is let go.
        held = HeldInput(self.scratch)
        holder = self.lan_popen(["sh", "-c", held.pipe(f"cat {first_path}",
                                                       f"nc -N -w 600 {DEVICE_ADDRESS} 9100")])
        self.printer.wait_log("job-start p1 1", 20)
        waiting = self.lan_popen(["sh", "-c", f"nc -N -w 60 {DEVICE_ADDRESS} 9100 < {second_path}"])
        time.sleep(2)
        self.assertIsNone(waiting.poll(), "the second client is held while the first prints")
        self.assertEqual(self.printer.captures(), [self.printer.directory + "/capture/p1-job-0001.prn"])
        held.release()
        self.assertEqual(self.exit_status(holder), 0)
        self.assertEqual(self.exit_status(waiting), 0)
        self.assertEqual(self.job_end(1), first)
        self.assertEqual(self.job_end(2), second)

    def test_client_that_disconnects_mid_job_ends_its_job_and_the_printer_goes_on(self):
        data = os.urandom(4 * 1024 * 1024)
        path = self.file("big.bin", data)
        answer = self.client(9100, [{"send_file": [path, 0, 1024 * 1024]}, {"sleep": 1},
                                    {"reset": True}])
        self.assertTrue(answer["closed"])
        partial = self.job_end(1)
        self.assertEqual(partial, data[:len(partial)])
        self.assertGreater(len(partial), 0)

        following = os.urandom(100000)
        self.assertEqual(self.nc(self.file("next.bin", following)).returncode, 0)
        self.assertEqual(self.job_end(2), following)

        jobs = self.stored_jobs()
        self.assertEqual([job["state"] for job in jobs], [9, 9])  # both completed
        self.assertEqual(jobs[0]["bytes"], len(partial))

    def assert_quiet(self, what, cpu_limit, wakeup_limit, seconds=10):
        """Over the next seconds of wall time the daemon used less CPU time and woke up less
        often than the limits (per second). The CPU limits hold on a loaded machine (under
        the sanitizers an idle daemon uses some 1.5 %) yet catch a daemon that turns: one
        that spins takes its share of a core however busy the machine is. The wake-ups,
        which a busy machine does not raise, catch one that polls (every 10 ms: 100 more
        a second)."""
        pid = self.daemon.process.pid
        cpu_before, wakeups_before = cpu_and_wakeups(pid)
        start = time.monotonic()
        time.sleep(seconds)
        cpu_after, wakeups_after = cpu_and_wakeups(pid)
        elapsed = time.monotonic() - start
        cpu = (cpu_after - cpu_before) / elapsed
        wakeups = (wakeups_after - wakeups_before) / elapsed
        self.assertLess(cpu, cpu_limit, f"{what}: CPU time per second")
        self.assertLess(wakeups, wakeup_limit, f"{what}: wake-ups per second")

    def test_clients_that_send_little_or_nothing_cost_almost_no_cpu(self):
        # (ip netns exec runs the daemon in its own process.)
        self.assertTrue(os.readlink(f"/proc/{self.daemon.process.pid}/exe").endswith("printsrvd"))
        self.assert_quiet("an idle daemon", 0.05, 80)

        # A client that sends 11 bytes and then nothing holds the printer (no receive
        # timeout by default): the daemon waits for it without turning.
        idle = self.client_popen(9100, [{"send": b"11 bytes...".hex()}, {"sleep": 30}])
        self.printer.wait_log("job-start p1 1", 20)
        self.assert_quiet("a job that waits for data", 0.05, 80)
        self.end_process(idle)
        self.assertEqual(self.job_end(1), b"11 bytes...")
        data = os.urandom(300000)
        self.assertEqual(self.nc(self.file("next.bin", data)).returncode, 0)
        self.assertEqual(self.job_end(2), data)

        # A spooler that trickles 1 KB/s, in eight pieces a second.
        piece = os.urandom(128)
        trickle = self.client_popen(9100, [{"send": piece.hex(), "sleep": 0.125}] * 96 +
                                    [{"shut": True}])
        self.printer.wait_log("job-start p1 3", 20)
        self.assert_quiet("a job that gets 1 KB/s", 0.1, 160)
        self.assertEqual(self.exit_status(trickle), 0)
        self.assertEqual(self.job_end(3), piece * 96)


if __name__ == "__main__":
    unittest.main()
