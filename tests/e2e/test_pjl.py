"""The PJL status parser on a printer without IEEE 1284.4, driven by the USB fixture: its
requests go out in order and in blocks, none of them is printed, and the printer's status
messages show in the port's status word."""
import re

from dot4_support import (JOB_COMPLETED, PJL_ONLY, FixtureCase, pjl_job, printable_data)
from daemon import wait_until


class PlainPjlTest(FixtureCase):
    printer_arguments = PJL_ONLY
    attached = "port connected=1 status=0000 kind=1 serial=SIM0001"

    def test_requests_go_out_in_order_in_blocks_and_are_never_printed(self):
        expected = ["@PJL INFO CONFIG", "@PJL INFO STATUS", "@PJL INFO PAGECOUNT",
                    "@PJL INFO KINTRAYSTATUS", "@PJL INFO VARIABLES", "@PJL INFO KVARIABLES",
                    "@PJL USTATUS DEVICE = ON", "@PJL USTATUS PAGE = ON",
                    "@PJL USTATUS JOB = ON", "@PJL INFO KCONFIG", "@PJL DINQUIRE KASSETNUM",
                    "@PJL INQUIRE KTONERCAPACITY"]

        def requests():
            return [line[4:] for line in self.printer.lines() if line.startswith("pjl @PJL")]
        wait_until(lambda: len(requests()) >= len(expected), 30, "the parser's requests")
        self.assertEqual(requests(), expected)
        blocks = [int(line.split()[2]) for line in self.printer.lines()
                  if line.startswith("pjl block")]
        self.assertEqual(len(blocks), 2)
        # A block grows past 128 bytes by its last line at most: both close below 128 + 40.
        for size in blocks:
            self.assertLess(size, 128 + 40)
        self.assertGreater(blocks[1], 128)
        self.assertEqual(self.printer.captures(), [], "requests are never printed")

    def test_device_status_shows_in_the_status_word_while_a_job_is_held(self):
        self.printer.wait_log("pjl USTATUS DEVICE 10001", 30)
        self.printer.command("hold on")
        data = printable_data(100000)
        job = self.start_job(data)
        self.printer.command("pjl status 40022")
        self.fixture.wait_for("port connected=1 status=0001 ", 10)
        self.printer.command("pjl status 10001")
        self.fixture.wait_for("port connected=1 status=0000 ", 10)
        self.printer.command("hold off")
        self.assertEqual(self.job_end(job), (JOB_COMPLETED, len(data)))
        self.printer.wait_log("job-end p1 1 ", 10)
        self.assertEqual(self.printer.capture(1), pjl_job(job, data))

        for command, status in (("pjl online off", "0080"), ("pjl online on", "0000"),
                                ("pjl status 10006", "0004"), ("pjl status 10001", "0000")):
            self.printer.command(command)
            self.fixture.wait_for(f"port connected=1 status={status} ", 10)
        self.assertFalse([line for line in self.printer.lines()
                          if re.match(r"job-start p1 [2-9]", line)])


if __name__ == "__main__":
    import unittest
    unittest.main()
