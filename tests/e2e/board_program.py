"""A test program on a simulated board that prints "ready" once it serves (ctrl-iface-test,
simair); its output goes to a file on the board."""
import os
import signal
import socket
import subprocess
import time

from daemon import event_deadline, wait_until
from exit_status import ExitStatus
from testnet import LOADED_MACHINE_SECONDS


class BoardProgram:
    def __init__(self, board, name, command, environment=None):
        self.board = board
        self.output_path = board.path(f"/{name}.{time.monotonic_ns()}.out")
        self.output = open(self.output_path, "w")
        self.process = subprocess.Popen(
            command, stdout=self.output, stderr=subprocess.STDOUT,
            env=dict(os.environ, PRINTSRV_ROOT=board.root, **(environment or {})))
        self.name = name

    def text(self):
        with open(self.output_path, errors="replace") as output:
            return output.read()

    def wait_ready(self, timeout=10):
        wait_until(lambda: "ready" in self.text().split(), timeout, f"{self.name} to serve")

    def wait(self, timeout=10):
        """The program's exit status with its output, once it has ended (a wait for an
        event)."""
        status = self.process.wait(event_deadline(timeout) - time.monotonic())
        return ExitStatus(status, self.text())

    def stop(self, signal_number=signal.SIGTERM):
        """Ends the program with the signal (SIGKILL when that has not ended it within ten
        seconds); its exit status with its output."""
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()
        # A stop among a test's cleanups may come after the board's removal.
        output = self.text() if os.path.exists(self.output_path) else ""
        return ExitStatus(self.process.returncode, output)


class DatagramClient:
    """A UNIX datagram client bound under the board's /tmp, for the programs' sockets."""

    count = 0

    def __init__(self, board):
        DatagramClient.count += 1
        self.board = board
        self.path = board.path(f"/tmp/client-{os.getpid()}-{DatagramClient.count}")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)

    def send(self, where, data):
        """Sends to a device path of the board."""
        self.socket.sendto(data if isinstance(data, bytes) else data.encode(),
                           self.board.path(where))

    def receive(self, timeout=None):
        """The next datagram as text, or None when nothing comes within the time. Without a
        time the datagram is expected: the wait ends when it comes, at the latest after
        what a loaded machine may need (a test that expects nothing gives its own time)."""
        self.socket.settimeout(LOADED_MACHINE_SECONDS if timeout is None else timeout)
        try:
            return self.socket.recv(70000).decode(errors="replace")
        except socket.timeout:
            return None

    def request(self, where, text):
        self.send(where, text)
        return self.receive()

    def close(self):
        self.socket.close()
        if os.path.exists(self.path):
            os.unlink(self.path)
