"""The serial port end to end: the daemon with one serial port on the simulated board, whose
/dev/ttyS1 is a pty that the simulated serial printer holds; nc, socat and stty (coreutils)
are the peers."""
import time

from daemon import wait_until
from line_port_support import LinePortCase, random_data

LINE_SETTINGS = [("pp1_baudrate", "19200"), ("pp1_parity", "odd"), ("pp1_stopbits", "2"),
                 ("pp1_flowcontrol", "xon")]


class SerialPortTest(LinePortCase):
    ports = "S"
    settings = LINE_SETTINGS

    def stty(self):
        result = self.lan(["stty", "-F", self.board.path("/dev/ttyS1"), "-a"])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode().replace(";", " ").split()

    def test_line_settings_and_line_driver(self):
        flags = self.stty()
        self.assertEqual(flags[flags.index("speed") + 1], "19200")
        for flag in ("parodd", "cstopb", "clocal", "cread", "inpck", "istrip", "ixon", "ixoff",
                     "ixany", "-crtscts", "-icrnl", "-opost", "-icanon", "-echo",
                     # What a pty forces; the unit test checks what the port asks for.
                     "cs8", "-parenb"):
            self.assertIn(flag, flags)
        gpio = self.board.read("/dev/gpio")
        self.assertIn("line-driver-query\nline-driver 1\n", gpio)

        self.restart_with([("pp1_baudrate", "14400"), ("mcr_setup", "0")])
        flags = self.stty()
        self.assertEqual(flags[flags.index("speed") + 1], "9600")
        self.assertIn("line-driver-query\nline-driver 0\n", self.board.read("/dev/gpio")[len(gpio):])

    def test_byte_for_byte_and_xoff_stops_the_job_until_xon(self):
        data = random_data(300000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)

        self.printer.command("xoff")
        held = random_data(200000)
        client = self.nc_popen(held, "held.bin")
        # A write that waits 500 ticks shows the job processing-stopped.
        wait_until(lambda: self.job_states().get(2) == "processing stopped", 30,
                   "job 2 processing-stopped")
        self.printer.command("xon")
        client.wait(60)
        self.assertEqual(self.job_end(2), held)
        self.assertEqual(self.job_states().get(2), "completed")

    def test_printer_text_reaches_the_client_during_its_job(self):
        self.assertIn(b"text from the printer",
                      self.back_channel_during_a_job("text from the printer"))

    def test_hang_up_mid_job_aborts_it_and_plug_brings_the_line_back(self):
        self.printer.command("xoff")
        client = self.nc_popen(random_data(200000), "held.bin")
        # The job has begun (the printer holds it back) before the line hangs up.
        wait_until(lambda: 1 in self.job_states(), 30, "job 1 in the list")
        self.printer.command("unplug")
        before = self.cpu_seconds()
        time.sleep(10)
        self.assertLess(self.cpu_seconds() - before, 1.0, "a hung-up line must not keep the "
                        "daemon busy")
        client.wait(60)
        self.assertEqual(self.job_states().get(1), "aborted")

        self.printer.command("plug")
        self.wait_attached()
        number = len(self.printer.captures(self.printer_name)) + 1
        data = random_data(100000)
        self.assertEqual(self.nc(data, "after.bin").returncode, 0)
        self.assertEqual(self.job_end(number), data)
        self.assertEqual(self.job_states().get(2), "completed")

    def test_unasked_back_channel_does_not_stop_the_daemon(self):
        self.printer.command("back-channel " + "n" * 20 * 1024)
        time.sleep(2)
        data = random_data(50000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)


if __name__ == "__main__":
    import unittest
    unittest.main()
