"""The LUVO port end to end: the daemon with a LUVO port on the simulated board, whose channel
devices under /dev/dot4/luvo are ptys that the simulated LUVO printer holds; nc and socat
are the peers."""
from daemon import wait_until
from line_port_support import LinePortCase, random_data


class LuvoPortTest(LinePortCase):
    ports = "R"

    def test_raw_port_prints_through_the_print_channel(self):
        # lp1 converts nothing: the direct transfer into the channel device.
        data = random_data(500000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)
        # lp2 adds a CR before every LF: the stream path through the port's queue.
        self.assertEqual(self.nc(b"one\ntwo\n", "text.txt", port=9101).returncode, 0)
        self.assertEqual(self.job_end(2), b"one\r\ntwo\r\n")
        self.assertEqual(self.job_states(), {1: "completed", 2: "completed"})

    def test_printer_text_reaches_the_client(self):
        self.assertIn(b"text on the print channel",
                      self.back_channel_during_a_job("text on the print channel"))

    def test_unplug_detaches_and_replug_attaches(self):
        self.printer.command("unplug")
        # (Within a pass of the port daemon, 2 s, on a machine that is not busy.)
        wait_until(lambda: not self.port_connected(), 30, "the port detached")
        self.printer.command("plug")
        self.wait_attached()
        data = random_data(100000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)


class UnidirectionalLuvoPortTest(LinePortCase):
    ports = "R"
    settings = [("pp1_port_mode", "1")]

    def test_nothing_comes_back(self):
        self.assertEqual(self.back_channel_during_a_job("text nobody reads", expected=False), b"")


if __name__ == "__main__":
    import unittest
    unittest.main()
