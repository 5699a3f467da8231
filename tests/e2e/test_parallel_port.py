"""The parallel port end to end: the daemon with one parallel port on the simulated board,
whose /dev/parport0 the simulated parallel printer serves over the ppdev wire; nc and socat
are the peers, the web pages show the port's state."""
import time

from daemon import event_deadline
from line_port_support import LinePortCase, random_data

DEVICE_ID = "MFG:Simulated;MDL:Parallel Printer;CMD:PCL,POSTSCRIPT;CLS:PRINTER;"
HP_DOT4 = "MFG:hp;MDL:LaserJet Sim;CMD:PCL,POSTSCRIPT;CLS:PRINTER;1284.4DL:4d,4e;"


class ParallelPortTest(LinePortCase):
    ports = "C"

    def printer_page(self):
        return self.page("/info/printer.html")

    def test_device_id_status_table_and_a_job_in_compatibility_mode(self):
        page = self.printer_page()
        for field in DEVICE_ID.rstrip(";").split(";"):
            self.assertIn(field, page)
        # The status table names the lines, the mode and the phase.
        self.assertIn("<tr><td>PPGETMODE<td>100<td>(COMPAT)", page)
        self.assertIn("<tr><td>PPGETPHASE<td>1<td>(FWD_IDLE)", page)
        self.assertIn("<tr><td>compliant1284<td>yes</table>", page)
        self.printer.wait_log("device-id-read parallel")
        data = random_data(200000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)

    def test_status_lines_give_the_status_word(self):
        # Paper out, offline and fault are the status words 0x0002, 0x0200 and 0x8000.
        self.assertEqual(self.port_status_text(), "OK")
        for condition, text in (("paper-out", "Paper empty"), ("offline", "No select"),
                                ("error", "Miscellaneous error")):
            self.printer.command(f"{condition} on")
            self.wait_for(lambda: self.port_status_text() == text, f"{condition}: {text}")
            self.printer.command(f"{condition} off")
            self.wait_for(lambda: self.port_status_text() == "OK", f"{condition} cleared")

    def test_an_absent_printer_stays_unconnected_until_it_returns(self):
        self.printer.command("unplug")
        self.wait_for(lambda: "PPRSTATUS<td>78" in self.printer_page() and
                      not self.port_connected(), "the port detached")
        time.sleep(8)  # probes come and go
        self.assertFalse(self.port_connected())
        self.printer.command("plug")
        self.wait_attached()
        data = random_data(20000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)

    def test_a_printer_without_ieee_1284_prints_without_an_id(self):
        self.printer.command("unplug")
        self.wait_for(lambda: not self.port_connected(), "the port detached")
        self.printer.command("ieee1284 off")
        self.printer.command("plug")
        self.wait_attached()
        page = self.printer_page()
        self.assertNotIn("MFG:", page)
        self.assertIn("<tr><td>compliant1284<td>no</table>", page)
        data = random_data(50000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)

    def test_nibble_back_channel_reaches_the_client(self):
        self.assertIn(b"text in nibble mode", self.back_channel_during_a_job("text in nibble mode"))

    def test_a_write_error_aborts_its_job_and_the_next_prints(self):
        self.printer.command("fail-next")
        self.nc(random_data(100000), "failed.bin")
        self.printer.wait_log("out-failed parallel")
        self.wait_for(lambda: self.job_states().get(1) == "aborted", "the job aborted")
        self.wait_attached()
        data = random_data(100000)
        self.assertEqual(self.nc(data).returncode, 0)
        number = len(self.printer.captures(self.printer_name))
        self.assertEqual(self.job_end(number), data)
        self.assertEqual(self.job_states().get(2), "completed")

    def wait_for(self, condition, what, timeout=20):
        deadline = event_deadline(timeout)
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.2)


class ParallelDot4Test(LinePortCase):
    """An HP printer that names "1284.4DL:" on hardware project 298, the one with _ecp on."""
    ports = "C"
    hw_project = 298
    printer_arguments = ["--device-id", HP_DOT4]

    def wait_attached(self):
        self.printer.wait_log("dot4 host keep-alive parallel", 60)

    def test_attaches_in_1284_4_over_ecp_and_prints_intact(self):
        steps = [line for line in self.printer.lines()
                 if line.startswith(("ecp-address", "ecp-data", "ecp-link", "dot4 link up"))]
        self.assertEqual(steps[:6], ["ecp-address parallel cd", "ecp-address parallel ce",
                                     "ecp-data parallel 00", "ecp-address parallel cd",
                                     "ecp-link parallel", "dot4 link up parallel standard"])
        data = random_data(300000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)
        self.assertFalse([line for line in self.printer.lines() if "violation" in line])


if __name__ == "__main__":
    import unittest
    unittest.main()
