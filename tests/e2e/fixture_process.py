"""A test program run in a namespace whose report lines the test reads as they come.

The programs of tests/ (the connection manager, TLS, bring-up and USB fixtures) print one
line per event and take commands, one per line, on their standard input; "quit" ends them.
"""
import queue
import subprocess
import threading
import time

from daemon import event_deadline
from exit_status import ExitStatus


def starts_with(line, text):
    return line.startswith(text)


def contains(line, text):
    return text in line


class FixtureProcess:
    def __init__(self, command, environment, timeout=10, stop_timeout=10, matches=starts_with):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1,
                                        env=environment)
        self.timeout = timeout
        self.stop_timeout = stop_timeout
        self.matches = matches
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, text, timeout=None):
        """The next line that matches text (earlier ones are kept in seen); the timeout is
        stretched for a loaded machine (daemon.event_deadline)."""
        return self._next(text, event_deadline(self.timeout if timeout is None else timeout))

    def _next(self, text, deadline):
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line {text!r}; seen: {self.seen[-30:]}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            self.seen.append(line)
            if self.matches(line, text):
                return line

    def exit_status(self, timeout=None):
        """The program's exit status with every line it printed, once it has ended (a wait
        for an event, stretched as wait_for's)."""
        status = self.process.wait(event_deadline(self.timeout if timeout is None else timeout)
                                   - time.monotonic())
        # The reader has the last lines once the pipe has ended (a child of the program
        # that keeps it open would hold it back: the lines read by then do).
        self.reader.join(10)
        return ExitStatus(status, "\n".join(self.seen + list(self.lines.queue)))

    def quiet_for(self, text, seconds):
        """True when no line matching text comes within the time."""
        try:
            self._next(text, time.monotonic() + seconds)
            return False
        except AssertionError:
            return True

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            try:
                self.command("quit")
                self.process.wait(self.stop_timeout)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass
