"""The input of a LAN client that holds its connection open until the test lets it go.

A client that holds the printer, or waits for what the printer says during its job, must not
let go after a fixed pause: on a busy machine the test may not have done its part by then.
Its input is a shell group that writes the job's data and then waits for a go-ahead file,
which the test creates (release()) once what it waited for has happened:

    held = HeldInput(scratch_directory)
    client = lan_popen(["sh", "-c", held.pipe("printf data", f"nc -N {DEVICE_ADDRESS} 9100")])
    ...
    held.release()
"""
import itertools
import os
import select
import time

from daemon import event_deadline

_numbers = itertools.count(1)

# How long a held client waits for its go-ahead at most, so that no client outlives a test
# that failed before releasing it (the test's clean-up usually ends it long before).
LONGEST_HOLD_SECONDS = 600


class HeldInput:
    def __init__(self, directory):
        self.go_ahead = os.path.join(directory, f"go-ahead-{os.getpid()}-{next(_numbers)}")

    def pipe(self, first, client):
        """The shell pipeline: first's output, then the wait for the go-ahead, into client."""
        rounds = LONGEST_HOLD_SECONDS * 10
        return (f"({first}; n=0; until [ -e {self.go_ahead} ] || [ $n -ge {rounds} ]; do "
                f"sleep 0.1; n=$((n + 1)); done) | {client}")

    def release(self):
        with open(self.go_ahead, "w"):
            pass


def read_until_seen(stream, text, timeout=60, quiet=None):
    """Reads a process's output pipe until text has come (or the pipe ended); all it read.
    Text that should not come is read for `quiet` seconds instead of an event's wait."""
    output = b""
    deadline = event_deadline(timeout) if quiet is None else time.monotonic() + quiet
    while text not in output:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([stream], [], [], left)
        if not ready:
            break
        piece = os.read(stream.fileno(), 65536)
        if not piece:
            break
        output += piece
    return output
