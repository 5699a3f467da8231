"""USB printer faults on the simulated board: unplugging mid-job, transfers held back by
the printer, a stalled endpoint and a USB protocol error."""
import os
import unittest

from simprinter import UsbCase

JOB_PENDING, JOB_PROCESSING, JOB_STOPPED = 3, 5, 6
JOB_ABORTED, JOB_COMPLETED = 8, 9


class UsbFaultTest(UsbCase):
    def test_unplug_mid_job_aborts_it_and_replug_attaches_again(self):
        self.printer.command("hold on")
        mark = self.printer.mark()
        job = self.start_job(os.urandom(64 * 4096))
        self.printer.wait_log("out-held p1", 10, mark)
        self.printer.command("unplug")
        state, _ = self.job_end(job, 20)
        self.assertEqual(state, JOB_ABORTED)
        self.fixture.wait_for("port connected=0 status=0200 kind=1 serial= id=", 20)
        self.printer.command("hold off")
        self.printer.command("plug")
        self.fixture.wait_for("port connected=1 status=0000 kind=1 serial= id=", 30)
        self.assertEqual(self.printer.wait_log("plug p1", after=mark), "plug p1 3")

        job = self.start_job(b"after the replug\n")
        self.assertEqual(self.job_end(job), (JOB_COMPLETED, 17))

    def test_held_transfers_show_processing_stopped_and_clear(self):
        self.printer.command("hold on")
        data = os.urandom(60 * 4096)
        job = self.start_job(data)
        self.fixture.wait_for(f"job-state {job} {JOB_PROCESSING}", 10)
        # 500 ticks with a write waiting for room: processing-stopped.
        self.fixture.wait_for(f"job-state {job} {JOB_STOPPED}", 15)
        self.printer.command("hold off")
        self.fixture.wait_for(f"job-state {job} {JOB_PROCESSING}", 15)
        self.assertEqual(self.job_end(job), (JOB_COMPLETED, len(data)))
        self.printer.wait_log("job-end p1 1 ")
        self.assertEqual(self.printer.capture(1), data)

    def test_a_stalled_endpoint_aborts_the_job_and_the_port_carries_on(self):
        mark = self.printer.mark()
        self.printer.command("stall on")
        job = self.start_job(os.urandom(40 * 4096))
        state, _ = self.job_end(job)
        self.assertEqual(state, JOB_ABORTED, "data the printer stalled on is not printed")
        self.printer.wait_log("out-stalled p1", 10, mark)
        self.printer.wait_log("clear-halt p1 01", 10, mark)
        job = self.start_job(b"next job\n")
        self.assertEqual(self.job_end(job), (JOB_COMPLETED, 9))

    def test_a_protocol_error_aborts_the_job_and_the_port_attaches_again(self):
        mark = self.printer.mark()
        self.printer.command("fail-next -71")
        job = self.start_job(os.urandom(20 * 4096))
        state, _ = self.job_end(job)
        self.assertEqual(state, JOB_ABORTED)
        self.printer.wait_log("reset p1", 10, mark)
        self.printer.wait_log("release p1 0", 10, mark)
        self.fixture.wait_for("port connected=0", 10)
        self.fixture.wait_for("port connected=1", 30)


if __name__ == "__main__":
    unittest.main()
