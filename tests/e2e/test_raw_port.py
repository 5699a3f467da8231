"""Raw TCP port printing end to end: nc and socat in the LAN namespace print through port 9100
of the daemon to the simulated USB printer, whose capture must hold every byte."""
import os
import time
import unittest

from print_support import PrintCase
from testnet import DEVICE_ADDRESS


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
        client = self.lan_popen(["sh", "-c", "(printf '@PJL INFO STATUS\\r\\n'; sleep 6) | "
                                 f"socat -t 5 - TCP:{DEVICE_ADDRESS}:9100"])
        self.printer.wait_log("job-start p1 1", 20)
        # (A control command is one line: the answer has no line ends of its own.)
        self.printer.command("back-channel @PJL INFO STATUS CODE=10001 ONLINE=TRUE\f")
        output, errors = client.communicate(timeout=60)
        self.assertEqual(output, b"@PJL INFO STATUS CODE=10001 ONLINE=TRUE\f", errors)
        self.assertEqual(self.job_end(1), b"@PJL INFO STATUS\r\n")

    def test_second_client_waits_while_the_printer_is_busy_and_prints_after(self):
        first = os.urandom(200000)
        second = os.urandom(300000)
        first_path = self.file("first.bin", first)
        second_path = self.file("second.bin", second)
        # The first client keeps the printer for a few seconds after its data.
        holder = self.lan_popen(["sh", "-c", f"(cat {first_path}; sleep 4) | "
                                 f"nc -N -w 30 {DEVICE_ADDRESS} 9100"])
        self.printer.wait_log("job-start p1 1", 20)
        waiting = self.lan_popen(["sh", "-c", f"nc -N -w 60 {DEVICE_ADDRESS} 9100 < {second_path}"])
        time.sleep(2)
        self.assertIsNone(waiting.poll(), "the second client is held while the first prints")
        self.assertEqual(self.printer.captures(), [self.printer.directory + "/capture/p1-job-0001.prn"])
        self.assertEqual(holder.wait(60), 0)
        self.assertEqual(waiting.wait(60), 0)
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


if __name__ == "__main__":
    unittest.main()
