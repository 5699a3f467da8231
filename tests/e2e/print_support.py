"""The whole road of a print job for end-to-end tests: the daemon on a simulated board in the
device namespace of a test network, with one simulated USB printer, and clients in the LAN
namespace. What the printer received is in the simulator's captures, one file per job."""
import json
import os
import signal
import struct
import subprocess
import tempfile
import unittest

from netup_support import STATIC_IPV4, board_with, start_daemon
from simprinter import SIMPRINTER, SimPrinter
from testnet import DEVICE_ADDRESS, LOADED_MACHINE_SECONDS, TestNet, unique_name
from daemon import wait_until
from exit_status import ExitStatus

HERE = os.path.dirname(os.path.abspath(__file__))
LAN_CLIENT = os.path.join(HERE, "lan_client.py")

# The job list's file form: 16 bytes of head, then 64 records of 368 bytes.
RECORD_BYTES = 368
RECORDS_OFFSET = 16


def job_records(image):
    """The records of a job-list image that are not free, as dictionaries."""
    def text(record, offset, size):
        return record[offset:offset + size].split(b"\0", 1)[0].decode(errors="replace")

    jobs = []
    for n in range(64):
        record = image[RECORDS_OFFSET + n * RECORD_BYTES:RECORDS_OFFSET + (n + 1) * RECORD_BYTES]
        if len(record) < RECORD_BYTES:
            break
        state, = struct.unpack_from("<i", record, 240)
        if state == 1:
            continue
        jobs.append({
            "id": struct.unpack_from("<i", record, 12)[0],
            "name": text(record, 80, 128),
            "user": text(record, 208, 32),
            "state": state,
            "host": text(record, 268, 64),
            "kind": struct.unpack_from("<i", record, 332)[0],
            "bytes": struct.unpack_from("<Q", record, 336)[0],
            "pages": struct.unpack_from("<i", record, 344)[0],
            "printer": struct.unpack_from("<i", record, 356)[0],
        })
    return sorted(jobs, key=lambda job: job["id"])


class PrintCase(unittest.TestCase):
    """A daemon with an address in the test network and the simulated printer attached."""

    settings = []
    job_gap_ms = 1000
    hw_project = 303
    ports = "U"  # the product's printer ports, as board/mkboard takes them
    printer_arguments = []
    attached_event = "get-port-status p1"  # the simulator's line once the port is attached

    def setUp(self):
        if not SIMPRINTER:
            self.skipTest("SIMPRINTER names the simulated printer")
        self.board = board_with(STATIC_IPV4 + self.settings, self.hw_project, self.ports)
        self.addCleanup(self.board.remove)
        self.printer = SimPrinter(self.board, *self.printer_options(), job_gap_ms=self.job_gap_ms)
        self.addCleanup(self.printer.stop)
        self.net = TestNet(unique_name("psp"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        self.scratch = tempfile.mkdtemp(prefix="pspj", dir="/tmp")
        self.addCleanup(self.remove_scratch)
        # LPD answers once the services are open (a probe there leaves no job behind).
        self.wait_attached()
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 515),
                   30, "the print services")

    def printer_options(self):
        """The simulated printer's options for this case."""
        return self.printer_arguments

    def wait_attached(self):
        """Returns once the port has its printer: a USB port polls its status then."""
        self.printer.wait_log(self.attached_event, 40)

    def remove_scratch(self):
        for name in os.listdir(self.scratch):
            os.unlink(os.path.join(self.scratch, name))
        os.rmdir(self.scratch)

    def lan(self, command, timeout=60, **options):
        return self.net.lan_run(command, capture_output=True, timeout=timeout, **options)

    def lan_popen(self, command):
        process = self.net.lan_popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.end_process, process)
        return process

    @staticmethod
    def end_process(process):
        if process.poll() is None:
            process.kill()
            process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()

    @staticmethod
    def exit_status(process, timeout=60):
        """The exit status of a process of lan_popen or client_popen with what it printed,
        once it has ended (a wait for an event)."""
        if process.stdin and process.stdin.closed:
            process.stdin = None  # communicate() would flush it (client_popen closed it)
        output, errors = process.communicate(timeout=max(timeout, LOADED_MACHINE_SECONDS))
        return ExitStatus(process.returncode, output + errors)

    def file(self, name, data):
        path = os.path.join(self.scratch, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def client(self, port, steps):
        """Runs lan_client.py with the steps; its result {"received": bytes, "closed": bool}."""
        result = self.lan(["/usr/bin/python3", LAN_CLIENT, DEVICE_ADDRESS, str(port)],
                          input=json.dumps(steps).encode(), timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        answer = json.loads(result.stdout)
        return {"received": bytes.fromhex(answer["received"]), "closed": answer["closed"]}

    def client_popen(self, port, steps):
        process = self.net.lan_popen(["/usr/bin/python3", LAN_CLIENT, DEVICE_ADDRESS, str(port)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.addCleanup(self.end_process, process)
        process.stdin.write(json.dumps(steps).encode())
        process.stdin.close()
        return process

    def job_end(self, number, timeout=60):
        """Waits until the printer's job number ended; its capture."""
        self.printer.wait_log(f"job-end p1 {number} ", timeout)
        return self.printer.capture(number)

    def printed(self, total, timeout=60):
        """Everything the printer captured, once it holds total bytes (a job that paused
        longer than the simulator's job gap is split over captures)."""
        def size():
            return sum(os.path.getsize(path) for path in self.printer.captures())
        wait_until(lambda: size() >= total, timeout, f"{total} printed bytes")
        data = b""
        for path in self.printer.captures():
            with open(path, "rb") as f:
                data += f.read()
        return data

    def stored_jobs(self):
        """Restarts the daemon (the shutdown writes the job list) and reads its jobs."""
        self.daemon.signal(signal.SIGINT)
        self.assertEqual(self.daemon.wait(30), 1)
        with open(self.board.path("/var/JobList.1"), "rb") as f:
            return job_records(f.read())
