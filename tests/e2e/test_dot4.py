"""The IEEE 1284.4 engine against the simulated printer, driven by the USB fixture: the
attach with its service scan and channels, jobs under the credit rules, every way the link
can fail, the echo service, EPSON's D4 form and a QAMP printer's web pages."""
import subprocess

from dot4_support import (EPSON_D4, JOB_ABORTED, JOB_COMPLETED, JOB_STOPPED, QAMP,
                          FixtureCase, pjl_job, printable_data)
from daemon import wait_until


class HpPrinterTest(FixtureCase):
    # The printer's packets reach the port cut at any byte.
    printer_arguments = FixtureCase.printer_arguments + ["--cut-packets", "on"]

    def print_intact(self, data):
        mark = self.printer.mark()
        job = self.start_job(data)
        self.assertEqual(self.job_end(job), (JOB_COMPLETED, len(data)))
        line = self.printer.wait_log("job-end p1 ", 20, mark)
        number = int(line.split()[2])
        self.assertEqual(self.printer.capture(number), pjl_job(job, data))

    def parser_done(self, mark):
        """Waits until the PJL parser attached after the mark has sent its last requests
        and let the print channel go (credit withheld then would hold them)."""
        line = self.printer.wait_log("pjl answer INQUIRE KTONERCAPACITY", 30, mark)
        after = self.printer.lines().index(line, mark)
        self.printer.wait_log("dot4 host CloseChannel", 10, after)

    def test_attach_scans_the_services_and_a_job_counts_its_pages(self):
        lines = self.printer.lines()
        self.assertIn("dot4 host Init p1 revision 20", lines)
        scanned = [line.split()[-1] for line in lines if line.startswith("dot4 host GetServiceName")]
        # PRINT, HP-MESSAGE, ECHO and HP-SCAN, each found by asking from socket 1 up.
        self.assertEqual(scanned, ["1", "2", "1", "2", "3", "1", "2", "3", "4", "5", "6",
                                   "1", "2", "3", "4"])
        opened = [line for line in lines if line.startswith("dot4 host OpenChannel")]
        self.assertTrue(opened[0].endswith(" 2 PRINT"), opened)
        self.assertTrue(opened[1].endswith(" 3 HP-MESSAGE"), opened)
        self.assertEqual(self.violations(), [])

        data = b"one\ftwo\fthree\ffour\ffive\f" + printable_data(60000)
        mark = self.printer.mark()
        self.print_intact(data)
        self.printer.wait_log("pjl job end JoBiD: 1 pages 5", 10, mark)
        self.assertEqual(self.violations(), [])

    def test_withheld_credit_stops_the_job_and_returned_credit_completes_it(self):
        self.parser_done(0)
        self.printer.command("dot4 credit withhold")
        data = printable_data(200000)
        job = self.start_job(data)
        self.fixture.wait_for(f"job-state {job} {JOB_STOPPED}", 20)
        mark = self.printer.mark()
        self.printer.wait_log("dot4 host keep-alive", 10, mark)
        self.printer.command("dot4 credit return")
        self.assertEqual(self.job_end(job), (JOB_COMPLETED, len(data)))
        self.assertEqual(self.printer.capture(1), pjl_job(job, data))
        self.assertEqual(self.violations(), [])

    def test_every_link_fault_aborts_the_job_and_the_port_prints_again(self):
        cases = [
            ("exit", "dot4 exit", None),
            ("error", "dot4 error 8c", None),
            ("header of length 3", "dot4 malformed", None),
            ("unknown socket pair", "dot4 stray", None),
            ("unplug", "unplug", "plug"),
            # The keep-alive finds the printer silent; it speaks again before the next Init.
            ("silence", "dot4 silent on", "dot4 silent off"),
        ]
        attached = 0
        for name, fault, recovery in cases:
            with self.subTest(name):
                self.parser_done(attached)
                mark = self.printer.mark()
                self.printer.command("dot4 credit withhold")
                job = self.start_job(printable_data(100000))
                self.fixture.wait_for(f"job-state {job} 5", 10)
                self.printer.command(fault)
                state, _ = self.job_end(job, 40)
                self.assertEqual(state, JOB_ABORTED)
                if name == "unknown socket pair":
                    self.printer.wait_log("dot4 host Error p1 99 99 84", 10, mark)
                self.printer.command("dot4 credit return")
                if recovery:
                    self.printer.command(recovery)
                attached = self.printer.mark()
                self.fixture.wait_for("port connected=1 status=0000 kind=4", 60)
                data = printable_data(30000)
                job = self.start_job(data)
                self.assertEqual(self.job_end(job), (JOB_COMPLETED, len(data)))

    def test_exchanges_of_several_tasks_take_the_link_in_turns(self):
        """Two keep-alives (the port daemon's, as another task once ran one beside it) and a
        status query over the printer's own SNMP, started at once: each gets its answer and
        the link stays up."""
        self.parser_done(0)
        before = len(self.fixture.seen)
        for _ in range(3):
            self.fixture.command("exchanges 3")
            results = {}
            while len(results) < 3:
                words = self.fixture.wait_for("exchange ", 60).split()
                results[int(words[1])] = (words[2], words[3])
            self.assertEqual(results, {0: ("keep-alive", "1"), 1: ("status", "0"),
                                       2: ("keep-alive", "1")})
        self.assertFalse([line for line in self.fixture.seen[before:]
                          if line.startswith("port connected=0")])
        self.print_intact(printable_data(20000))

    def test_echo_service_returns_the_printers_bytes(self):
        mark = self.printer.mark()
        self.printer.command("dot4 echo hello from the printer")
        self.printer.wait_log("dot4 echo ok p1 hello from the printer", 10, mark)
        self.printer.wait_log("dot4 host reply 82", 10, mark)

    def test_shutdown_closes_the_kept_channel_and_sends_exit(self):
        self.parser_done(0)
        mark = self.printer.mark()
        self.fixture.command("quit")
        self.fixture.wait_for("fixture done", 90)
        self.printer.wait_log("dot4 host Exit p1", 30, mark)
        commands = [line for line in self.printer.lines()[mark:] if line.startswith("dot4 host")]
        self.assertTrue(commands[0].startswith("dot4 host CloseChannel p1 ") and
                        commands[0].endswith(" 3"), commands)
        self.assertIn("dot4 host Exit p1", commands)


class EpsonD4Test(FixtureCase):
    printer_arguments = EPSON_D4
    settings = []
    attached = "port connected=1 status=0000 kind=4"

    def before_fixture(self):
        # The first open of the print channel is answered "busy".
        self.printer.command("dot4 busy 1")

    def test_d4_printer_answering_busy_attaches_and_prints(self):
        # The printer may log its busy answer after the port has taken it: wait for the line.
        self.printer.wait_log("dot4 printer OpenChannelReply 4 ", 20)
        lines = self.printer.lines()
        self.assertIn("epson-entry p1", lines)
        self.assertIn("dot4 host Init p1 revision 10", lines)
        data = printable_data(80000)
        job = self.start_job(data)
        self.assertEqual(self.job_end(job), (JOB_COMPLETED, len(data)))
        self.printer.wait_log("job-end p1 1 ", 10)
        self.assertEqual(self.printer.capture(1), data)
        self.assertEqual(self.violations(), [])


class QampPrinterTest(FixtureCase):
    printer_arguments = QAMP
    settings = []
    attached = "port connected=1 status=0000 kind=4"

    def test_web_relay_reaches_the_printers_web_service(self):
        result = subprocess.run(["ip", "netns", "exec", self.namespace.name, "curl", "-s", "-m",
                                 "20", "http://127.0.0.1:9137/"],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Simulated label printer", result.stdout)
        self.fixture.wait_for("relay 1", 10)
        data = printable_data(20000)
        job = self.start_job(data)
        self.assertEqual(self.job_end(job), (JOB_COMPLETED, len(data)))
        self.assertEqual(self.violations(), [])
        wait_until(lambda: self.printer.captures(), 10, "the capture")


if __name__ == "__main__":
    import unittest
    unittest.main()
