"""Runs printsrvd on a simulated board for end-to-end tests.

Every daemon runs inside a network namespace of its own (never in the machine's own: the
daemon reconfigures eth0, routes and the firewall) with a fresh board root. Everything is
removed again when the test ends, also when it fails.
"""
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time

from exit_status import ExitStatus
from testnet import LOADED_MACHINE_SECONDS

SOURCE = os.environ.get("PRINTSRV_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
PRINTSRVD = os.environ.get("PRINTSRVD", "printsrvd")


def run(*command, check=True):
    return subprocess.run(command, check=check, capture_output=True, text=True)


class Namespace:
    """A bare network namespace with a name of its own."""

    counter = 0

    def __init__(self, prefix="psd"):
        Namespace.counter += 1
        self.name = f"{prefix}{os.getpid() % 100000}x{Namespace.counter}"
        run("ip", "netns", "add", self.name)
        run("ip", "-n", self.name, "link", "set", "lo", "up")

    def remove(self):
        run("ip", "netns", "del", self.name, check=False)


class Board:
    """A board root laid out by board/mkboard, in a short path; ports as mkboard's --ports."""

    def __init__(self, hw_project=303, ports="U"):
        self.root = tempfile.mkdtemp(prefix="psb", dir="/tmp")
        run(os.path.join(SOURCE, "board", "mkboard"), self.root, str(hw_project), "--ports", ports)

    def path(self, device_path):
        return self.root + device_path

    def read(self, device_path):
        with open(self.path(device_path)) as f:
            return f.read()

    def exists(self, device_path):
        return os.path.exists(self.path(device_path))

    def button_unread(self):
        """The bytes (presses) the daemon has not read from the button device yet."""
        fd = os.open(self.path("/dev/button0"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
        finally:
            os.close(fd)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Daemon:
    """One run of printsrvd in a namespace on a board; output goes to a file.

    With private_mounts the daemon also gets a mount namespace of its own with private
    propagation, so that nothing it mounts or unmounts can reach the machine's."""

    def __init__(self, board, namespace, *arguments, private_mounts=False, program=None,
                 environment=None):
        """program: another build of the daemon (printsrvd-air); environment: variables
        added to (or replacing) the daemon's own."""
        self.board = board
        self.namespace = namespace
        self.output_path = board.root + f"/printsrvd.{time.monotonic_ns()}.out"
        self.output = open(self.output_path, "w")
        variables = dict(os.environ, PRINTSRV_ROOT=board.root, ASAN_OPTIONS="detect_leaks=0")
        variables.update(environment or {})
        mounts = ["unshare", "-m", "--propagation", "private"] if private_mounts else []
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace.name, *mounts, program or PRINTSRVD, *arguments],
            stdout=self.output, stderr=subprocess.STDOUT, env=variables)

    def text(self):
        with open(self.output_path, errors="replace") as f:
            return f.read()

    def wait_for_output(self, text, timeout=20):
        wait_until(lambda: text in self.text(), timeout, f"output {text!r}")

    def poll(self):
        """None while the daemon runs; once it has ended, its exit status with its
        output."""
        status = self.process.poll()
        return None if status is None else ExitStatus(status, self.text())

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self, timeout=20):
        """The daemon's exit status with its output, once it has ended (a wait for an
        event)."""
        try:
            status = self.process.wait(event_deadline(timeout) - time.monotonic())
        finally:
            self.output.close()
        return ExitStatus(status, self.text())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        self.output.close()


# A wait for an event gives up at its deadline. Deadlines are written for what the event
# needs; a loaded machine (the whole suite at twice the cores beside other builds, under the
# sanitizers) can take many times that, so no wait for an event gives up before
# LOADED_MACHINE_SECONDS (testnet.py's, the same for commands). A wait returns as soon as its
# event has come: the allowance costs a passing test nothing. (Waits that expect nothing to
# happen keep their own time.)


def event_deadline(timeout):
    """The monotonic time at which a wait for an event with this timeout gives up."""
    return time.monotonic() + max(timeout, LOADED_MACHINE_SECONDS)


def wait_until(predicate, timeout, what):
    """Returns once predicate() holds; fails when it does not by the event deadline. Many
    predicates start a program in a namespace (nc, curl, ip): the pause between two tries
    grows from 50 to 400 ms, so that a long wait does not cost a process every 50 ms."""
    deadline = event_deadline(timeout)
    pause = 0.05
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(min(pause, max(0.0, deadline - time.monotonic())))
        pause = min(pause * 1.5, 0.4)
    if predicate():
        return
    raise AssertionError(f"timed out waiting for {what}")


def terminate(process, timeout=10):
    """Ends a peer process: SIGTERM, then SIGKILL when it has not ended within timeout."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
