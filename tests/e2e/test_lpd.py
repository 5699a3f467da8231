"""LPD printing end to end: rlpr, rlpq and rlprm (package rlpr) in the LAN namespace against
the daemon's LPD server on port 515, and a scripted client for what no well-behaved client
says. Every job reaches the simulated USB printer as its data file, byte for byte."""
import os
import time
import unittest

from held_input import HeldInput
from print_support import PrintCase
from testnet import DEVICE_ADDRESS

ACK = b"\0"
REFUSE = b"\xff"


def command(text):
    return text.encode("latin-1").hex()


class LpdTest(PrintCase):
    # Queue names other than lp1..lp8 are refused rather than sent to the first printer.
    settings = [("sys_name", "PS-5E1001"), ("lp_redirect", "off")]

    def rlpr(self, path, *options):
        """rlpr with the file's name as the job's name (the client sends the path it got)."""
        return self.lan(["rlpr", "-N", "-H", DEVICE_ADDRESS, "-P", "lp1", *options,
                         os.path.basename(path)], timeout=120, cwd=os.path.dirname(path))

    def finish(self, process):
        output = process.stdout.read()
        errors = process.stderr.read()
        process.wait(60)
        process.stdout.close()
        process.stderr.close()
        self.assertEqual(process.returncode, 0, errors)
        return output

    def test_rlpr_prints_with_the_jobs_name_host_and_user(self):
        data = os.urandom(1024 * 1024)
        path = self.file("report-42.bin", data)
        result = self.rlpr(path, "-U", "alice", "--hostname=lanhost")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.job_end(1), data)

        jobs = self.stored_jobs()
        self.assertEqual(len(jobs), 1)
        self.assertEqual(jobs[0]["name"], "report-42.bin")  # the N line
        self.assertEqual(jobs[0]["user"], "alice")
        self.assertEqual(jobs[0]["host"], "lanhost")
        self.assertEqual(jobs[0]["kind"], 2)  # LPR
        self.assertEqual(jobs[0]["state"], 9)
        self.assertEqual(jobs[0]["bytes"], len(data))

    def hold_printer(self, total, sent):
        """An LPD client that announces a data file of total bytes, sends the first sent of
        them, pauses until self.held is released and then sends the rest; returns
        (process, data)."""
        data = os.urandom(total)
        path = self.file("held.bin", data)
        self.held = HeldInput(self.scratch)
        self.addCleanup(self.held.release)
        process = self.client_popen(515, [
            {"send": command("\x02lp1\n"), "expect": 1},
            {"send": command(f"\x03{total} dfA100holder\n"), "expect": 1},
            {"send_file": [path, 0, sent]},
            {"until_file": self.held.go_ahead},
            {"send_file": [path, sent, total - sent]},
            {"send": "00", "expect": 1},
        ])
        self.printer.wait_log("job-start p1 1", 20)
        return process, data

    def test_rlpq_lists_what_prints_and_rlprm_gets_its_answer(self):
        # (rlpq prints the answer and may then crash on its own; only the answer counts.)
        idle = self.lan(["rlpq", "-N", "-H", DEVICE_ADDRESS, "-P", "lp1"])
        self.assertIn(b"PS-5E1001: lp1 no entries\n", idle.stdout)

        holder, data = self.hold_printer(500000, 100000)
        busy = self.lan(["rlpq", "-N", "-H", DEVICE_ADDRESS, "-P", "lp1"])
        self.assertIn(b"PS-5E1001: lp1 dfA100holder (500000 bytes left)\n", busy.stdout)

        # Nothing is ever removed. The answer is one acknowledgement byte, and the connection
        # stays open for further commands; rlprm, which reads until the server closes, gives
        # up after its time-out. The job prints on.
        removed = self.lan(["rlprm", "--timeout=3", "-N", "-H", DEVICE_ADDRESS, "-P", "lp1",
                            "100"])
        self.assertIn(b"timed out", removed.stderr)
        answer = self.client(515, [{"send": command("\x05lp1 root 100\n"), "expect": 1},
                                   {"send": command("\x03lp1\n"), "expect": 1}])
        self.assertEqual(answer["received"],
                         ACK + b"PS-5E1001: lp1 dfA100holder (500000 bytes left)\n")
        self.assertTrue(answer["closed"])
        self.held.release()
        self.finish(holder)
        self.assertEqual(self.printed(len(data)), data)

    def test_second_client_waits_while_the_printer_is_busy_and_prints_after(self):
        holder, held = self.hold_printer(300000, 50000)
        second = os.urandom(200000)
        waiting = self.lan_popen(["rlpr", "-N", "-H", DEVICE_ADDRESS, "-P", "lp1",
                                  self.file("second.bin", second)])
        time.sleep(2)
        self.assertIsNone(waiting.poll(), "rlpr waits for the printer")
        self.held.release()
        self.finish(holder)
        self.finish(waiting)
        self.assertEqual(self.printed(len(held) + len(second)), held + second)

    def test_client_that_disconnects_mid_file_ends_its_job_and_the_printer_goes_on(self):
        data = os.urandom(2 * 1024 * 1024)
        path = self.file("cut.bin", data)
        answer = self.client(515, [
            {"send": command("\x02lp1\n"), "expect": 1},
            {"send": command(f"\x03{len(data)} dfA200gone\n"), "expect": 1},
            {"send_file": [path, 0, 700000]},
            {"sleep": 1},
            {"reset": True},
        ])
        self.assertEqual(answer["received"], ACK + ACK)
        partial = self.job_end(1)
        self.assertEqual(partial, data[:len(partial)])

        following = os.urandom(50000)
        self.assertEqual(self.rlpr(self.file("after.bin", following)).returncode, 0)
        self.assertEqual(self.job_end(2), following)
        states = [job["state"] for job in self.stored_jobs()]
        self.assertEqual(states, [9, 9])

    def test_bad_input_gets_exactly_its_answer_and_the_daemon_keeps_serving(self):
        cases = [
            ("an unknown command", [{"send": command("\x07lp1\n")}], b"", b""),
            ("garbage", [{"send": "fffe00676172626167650a"}], b"", b""),
            ("a queue that names no printer",
             [{"send": command("\x02nosuchqueue\n"), "expect": 1}, {"shut": True}], REFUSE, b""),
            ("an unknown sub-command",
             [{"send": command("\x02lp1\n"), "expect": 1}, {"send": command("\x09junk\n")}],
             ACK, b""),
            ("a data file longer than announced",
             [{"send": command("\x02lp1\n"), "expect": 1},
              {"send": command("\x03" "5 dfA300long\n"), "expect": 1},
              {"send": b"helloEXTRA".hex()}],
             ACK + ACK, b"hello"),
            ("a control file without a data file",
             [{"send": command("\x02lp1\n"), "expect": 1},
              {"send": command("\x02" "24 cfA300nodata\n"), "expect": 1},
              {"send": command("Hnodata\nPmallory\nNnone\n\0"), "expect": 1}, {"shut": True}],
             ACK + ACK + ACK, b""),
        ]
        printed = 0
        for name, steps, replies, data in cases:
            with self.subTest(name):
                answer = self.client(515, steps)
                self.assertEqual(answer["received"], replies)
                self.assertTrue(answer["closed"], "the connection ends")
                if data:
                    printed += 1
                    self.assertEqual(self.job_end(printed), data)
        following = os.urandom(10000)
        self.assertEqual(self.rlpr(self.file("after.bin", following)).returncode, 0)
        self.assertEqual(self.job_end(printed + 1), following)

        jobs = self.stored_jobs()
        # The control file without a data file left no job; the cut one printed its five.
        self.assertEqual([(job["state"], job["bytes"]) for job in jobs],
                         [(9, 5), (9, len(following))])


if __name__ == "__main__":
    unittest.main()
