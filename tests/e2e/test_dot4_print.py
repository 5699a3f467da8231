"""Printing through the IEEE 1284.4 engine end to end: the daemon in the test network, an HP
printer that speaks 1284.4 and PJL, and nc, rlpr and socat in the LAN namespace."""
import os
import signal

from dot4_support import HP_DOT4, pjl_job, printable_data
from held_input import HeldInput, read_until_seen
from print_support import PrintCase
from testnet import DEVICE_ADDRESS

JOB_ABORTED = 8
JOB_COMPLETED = 9


class Dot4PrintTest(PrintCase):
    settings = [("pp1_pjl", "on")]
    printer_arguments = HP_DOT4
    # Attached once the PJL parser asked its last question.
    attached_event = "pjl answer INQUIRE KTONERCAPACITY"

    def nc(self, path):
        return self.lan(["sh", "-c", f"nc -N -w 30 {DEVICE_ADDRESS} 9100 < {path}"], timeout=120)

    def test_nc_and_rlpr_print_byte_for_byte_inside_the_pjl_job(self):
        data = printable_data(1024 * 1024)
        self.assertEqual(self.nc(self.file("raw.bin", data)).returncode, 0)
        # The printed stream, not the simulator's captures: a busy machine may pause a job
        # longer than the simulator's job gap, which splits it over two captures.
        first = pjl_job(1, data)
        self.assertEqual(self.printed(len(first)), first)
        queued = printable_data(300000)
        path = self.file("queued.bin", queued)
        result = self.lan(["rlpr", "-N", "-H", DEVICE_ADDRESS, "-P", "lp1", "queued.bin"],
                          timeout=120, cwd=os.path.dirname(path))
        self.assertEqual(result.returncode, 0, result.stderr)
        both = first + pjl_job(2, queued)
        self.assertEqual(self.printed(len(both)), both)
        self.assertFalse([line for line in self.printer.lines() if "violation" in line])

    def test_socat_hears_the_job_message_and_the_back_channel(self):
        held = HeldInput(self.scratch)
        client = self.lan_popen(["sh", "-c", held.pipe("printf 'data of the job'",
                                                       f"socat -t 5 - TCP:{DEVICE_ADDRESS}:9100")])
        self.printer.wait_log("pjl job start JoBiD: 1", 20)
        self.printer.command("back-channel text from the printer")
        output = read_until_seen(client.stdout, b"text from the printer")
        held.release()
        rest, errors = client.communicate(timeout=60)
        output += rest
        self.assertIn(b'@PJL USTATUS JOB\r\nSTART\r\nNAME="JoBiD: 1"\r\n\f', output, errors)
        self.assertIn(b"text from the printer", output)
        # The client's pause is longer than the printer's job gap: the job may come in two.
        expected = pjl_job(1, b"data of the job")
        self.assertEqual(self.printed(len(expected)), expected)

    def test_pages_reach_the_record_and_a_restart_closes_the_link_first(self):
        data = b"1\f2\f3\f4\f5\f" + printable_data(50000)
        self.assertEqual(self.nc(self.file("pages.bin", data)).returncode, 0)
        self.printer.wait_log("pjl job end JoBiD: 1 pages 5", 20)
        mark = self.printer.mark()
        jobs = self.stored_jobs()
        self.assertEqual([(job["state"], job["pages"]) for job in jobs], [(JOB_COMPLETED, 5)])
        commands = [line for line in self.printer.lines()[mark:] if line.startswith("dot4 host")]
        # A credit for the print channel may still be on its way; the channel is closed
        # before the link's Exit.
        closes = [n for n, line in enumerate(commands)
                  if line.startswith("dot4 host CloseChannel p1 ") and line.endswith(" 3")]
        self.assertIn("dot4 host Exit p1", commands)
        self.assertTrue(closes, commands)
        self.assertLess(closes[0], commands.index("dot4 host Exit p1"), commands)
        self.assertFalse([line for line in commands[:closes[0]]
                          if not line.startswith("dot4 host Credit p1 ")], commands)

    def test_exit_mid_job_aborts_it_and_the_services_go_on(self):
        self.printer.command("dot4 credit withhold")
        held = self.lan_popen(["sh", "-c", f"nc -N -w 30 {DEVICE_ADDRESS} 9100 < "
                               f"{self.file('held.bin', printable_data(200000))}"])
        self.printer.wait_log("dot4 host CreditRequest", 20)
        mark = self.printer.mark()
        self.printer.command("dot4 exit")
        self.printer.command("dot4 credit return")
        held.wait(60)
        self.printer.wait_log("dot4 link up", 30, mark)
        self.assertEqual(self.lan(["nc", "-z", "-w", "5", DEVICE_ADDRESS, "515"]).returncode, 0)
        data = printable_data(200000)
        self.assertEqual(self.nc(self.file("after.bin", data)).returncode, 0)
        self.assertEqual(self.job_end(len(self.printer.captures())), pjl_job(2, data))
        self.assertEqual([job["state"] for job in self.stored_jobs()], [JOB_ABORTED, JOB_COMPLETED])


if __name__ == "__main__":
    import unittest
    unittest.main()
