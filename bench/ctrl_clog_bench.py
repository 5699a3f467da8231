#!/usr/bin/python3
"""The supplicant's control sockets beside clients that leave what they are sent unread:
ctrl-iface-test (the real event loop and transport with a test dispatcher) in a network
namespace of its own, and for each clogging shape a reading client's reply times.

    /usr/bin/python3 bench/ctrl_clog_bench.py CTRL_IFACE_TEST [--rounds 60] [--shapes a,b]
        [--storm-seconds 10]

Shapes (each on a fresh ctrl-iface-test; events flow in every round, ten a round, so that
monitors fill):
  none            nothing else
  own-monitors    8 monitors that never read, in the reading client's own process
  processes       60 processes, each sending 40 PINGs and never reading
  monitors        300 monitors that never read (one process), beside a reading monitor
  forged-pid      30 sockets whose credentials name ctrl-iface-test's own pid, each sending
                  40 PINGs and never reading
  other-netns     in another network namespace 20 sockets sending 40 PINGs and 20 monitors,
                  none reading, beside a monitor there that reads and a client there that
                  asks PING
  slow-reader     a monitor that reads one datagram every 100 ms
  rebind          one process that every 150 ms unlinks each of its 20 paths and binds a new
                  socket there, keeping the old ones open, and sends 10 PINGs from each new
                  one, never reading (--rebind-seconds, default 20)
  rebind-4x50     the same from 4 processes of 50 paths each
  namespaces      250 processes (--namespaces), each in a network namespace of its own,
                  asking PING every 50 ms for 5 s (--namespace-seconds) and never reading:
                  how many threads ctrl-iface-test started (strace counts its clone calls),
                  beside a reader's replies
For each: requests answered of those asked (one second's wait each), the median and the
longest reply time, and whether one more PING after the rounds is answered; a reading
monitor's events received of those sent where there is one. The rebind shapes run for a
time instead of rounds and tell how often the socket was made anew (a socket new to
ctrl-iface-test's descriptors, looked for every round) and what a monitor connected to it,
reading as it comes, got.

The storm: 8,000 idle UNIX sockets in the namespace (bound, or connected pairs) and one
client that never reads asking PING 1,000 times a second (--storm-rate); ctrl-iface-test's
processor time over the storm, as a share of one core, beside the same without the idle
sockets and with a client that reads.

Runs as root; the reading client of the main namespace is connected to the socket, as the
supplicant's own clients are."""
import argparse
import json
import os
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

IFACE = "/var/wifi/test0"
GLOBAL = "/var/wpactrl"
EVENT_TEXT = "EMIT 3 0 CTRL-EVENT-BENCH " + "e" * 200
REPLY_WAIT = 1.0


def board_root():
    """A board root of its own, with /var and /tmp."""
    root = tempfile.mkdtemp(prefix="psc", dir="/tmp")
    os.makedirs(root + "/var")
    os.makedirs(root + "/tmp")
    return root


def unix_socket(root, name):
    path = f"{root}/tmp/{name}-{os.getpid()}"
    if os.path.exists(path):
        os.unlink(path)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    return sock


class Server:
    def __init__(self, program, root, prefix=()):
        self.root = root
        self.output = open(f"{root}/server.out", "w")
        self.process = subprocess.Popen([*prefix, program, "/var/wifi", "test0", GLOBAL],
                                        stdout=subprocess.PIPE,
                                        stderr=self.output, env=dict(os.environ, PRINTSRV_ROOT=root))
        line = self.process.stdout.readline()
        assert line.strip() == b"ready", line

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.output.close()

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Reader:
    """A client that reads every reply; connected to the interface socket unless told."""

    def __init__(self, root, name, connected=True):
        self.root = root
        self.sock = unix_socket(root, name)
        if connected:
            self.sock.connect(root + IFACE)

    def ask(self, text="PING", where=IFACE):
        """The reply time in seconds, or None when no reply came within the wait."""
        start = time.monotonic()
        try:
            # The request waits while ctrl-iface-test's queue is full, as a blocking client's.
            self.sock.settimeout(None)
            self.sock.sendto(text.encode(), self.root + where)
        except OSError:
            return None
        deadline = start + REPLY_WAIT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(8192)
            except (socket.timeout, OSError):
                return None
            if not data.startswith(b"<"):
                return time.monotonic() - start


class Monitor:
    """A monitor that reads what it is sent and counts the bench's events."""

    def __init__(self, root, name):
        self.reader = Reader(root, name)
        self.events = 0
        assert self.reader.ask("ATTACH") is not None

    def drain(self, wait=0.0):
        deadline = time.monotonic() + wait
        while True:
            self.reader.sock.settimeout(max(deadline - time.monotonic(), 0.0001))
            try:
                data = self.reader.sock.recv(8192)
            except (socket.timeout, OSError):
                return
            if b"CTRL-EVENT-BENCH" in data:
                self.events += 1


def emit(emitter, count):
    """Raises count events; their "OK" replies are read, for at most a fifth of a second.
    The events asked for (none while the socket is being made anew)."""
    emitter.sock.settimeout(None)
    asked = 0
    for _ in range(count):
        try:
            emitter.sock.sendto(EVENT_TEXT.encode(), emitter.root + IFACE)
            asked += 1
        except OSError:
            pass
    deadline = time.monotonic() + 0.2
    for _ in range(count):
        left = deadline - time.monotonic()
        if left <= 0:
            return asked
        emitter.sock.settimeout(left)
        try:
            emitter.sock.recv(8192)
        except (socket.timeout, OSError):
            return asked
    return asked


def summary(times):
    answered = [t for t in times if t is not None]
    text = f"{len(answered)}/{len(times)} answered"
    if answered:
        text += (f", median {statistics.median(answered) * 1000:.2f} ms, "
                 f"longest {max(answered) * 1000:.2f} ms")
    return text


CLOGGER = r"""
import json, os, socket, struct, sys, time
root, count, requests, monitors, forged, reader_rounds = sys.argv[1], *map(int, sys.argv[2:7])
IFACE = root + "/var/wifi/test0"
socks = []
def client(n):
    path = f"{root}/tmp/clog-{os.getpid()}-{n}"
    if os.path.exists(path): os.unlink(path)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.bind(path); s.settimeout(5)
    socks.append(s); return s
for n in range(count):
    s = client(n)
    for _ in range(requests):
        try:
            if forged:
                s.sendmsg([b"PING"], [(socket.SOL_SOCKET, socket.SCM_CREDENTIALS,
                                        struct.pack("3i", forged, 0, 0))], 0, IFACE)
            else:
                s.sendto(b"PING", IFACE)
        except OSError:
            pass
for n in range(monitors):
    try: client(count + n).sendto(b"ATTACH", IFACE)
    except OSError: pass
if reader_rounds:
    # In this namespace a monitor that reads as it comes (a thread of its own, as a watcher
    # does) and a client that asks PING on each line of standard input.
    import threading
    watcher = client(count + monitors); watcher.connect(IFACE); watcher.send(b"ATTACH")
    try:
        watcher.recv(8192)  # "OK"
    except OSError:
        pass
    events = [0]
    def watch():
        watcher.settimeout(None)
        while True:
            try: data = watcher.recv(8192)
            except OSError: return
            if data.startswith(b"<"): events[0] += 1
    threading.Thread(target=watch, daemon=True).start()
    asker = client(count + monitors + 1); asker.connect(IFACE)
print("clogging", flush=True)
if reader_rounds:
    times = []
    for line in sys.stdin:
        if line.strip() == "end": break
        start = time.monotonic(); asker.send(b"PING"); got = None
        asker.settimeout(1)
        try:
            asker.recv(8192); got = time.monotonic() - start
        except OSError: pass
        times.append(got)
        print("asked", flush=True)
    time.sleep(1)
    print(json.dumps([times, events[0]]), flush=True)
sys.stdin.read()
"""


def clogger(root, count, requests, monitors=0, forged=0, reader_rounds=0, netns=False):
    command = [sys.executable, "-c", CLOGGER, root, str(count), str(requests), str(monitors),
               str(forged), str(reader_rounds)]
    if netns:
        command = ["unshare", "--net", "--"] + command
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert process.stdout.readline().strip() == "clogging"
    return process


def end(processes):
    for process in processes:
        try:
            process.stdin.close()
        except OSError:
            pass
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run_shape(program, shape, rounds):
    root = board_root()
    server = Server(program, root)
    processes = []
    results = {}
    try:
        emitter = Reader(root, "emitter")
        reader = Reader(root, "reader")
        watcher = None
        outside = None
        held = []
        if shape == "own-monitors":
            for n in range(8):
                monitor = unix_socket(root, f"own{n}")
                monitor.connect(root + IFACE)
                monitor.send(b"ATTACH")
                held.append(monitor)
        elif shape == "processes":
            processes = [clogger(root, 1, 40) for _ in range(60)]
        elif shape == "monitors":
            processes = [clogger(root, 0, 0, monitors=300)]
            watcher = Monitor(root, "watcher")
        elif shape == "forged-pid":
            processes = [clogger(root, 30, 40, forged=server.process.pid)]
        elif shape == "other-netns":
            outside = clogger(root, 20, 40, monitors=20, reader_rounds=rounds, netns=True)
            processes = [outside]
        elif shape == "slow-reader":
            slow = subprocess.Popen([sys.executable, "-c", SLOW_READER, root], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True)
            assert slow.stdout.readline().strip() == "attached"
            processes = [slow]
        times = []
        outside_times = None
        for _ in range(rounds):
            emit(emitter, 10)
            if watcher:
                watcher.drain()
            times.append(reader.ask())
            if outside:
                outside.stdin.write("ask\n")
                outside.stdin.flush()
                assert outside.stdout.readline().strip() == "asked"
        results["reader"] = summary(times)
        results["afterwards"] = "answered" if reader.ask() is not None else "unanswered"
        if watcher:
            watcher.drain(1.0)
            results["reading monitor"] = f"{watcher.events}/{rounds * 10} events"
        if outside:
            outside.stdin.write("end\n")
            outside.stdin.flush()
            outside_times, events = json.loads(outside.stdout.readline())
            results["reader in the other namespace"] = summary(outside_times)
            results["reading monitor there"] = f"{events}/{rounds * 10} events"
        del held
    finally:
        end(processes)
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    return results


SLOW_READER = r"""
import socket, sys, time, os
root = sys.argv[1]
path = f"{root}/tmp/slow-{os.getpid()}"
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.bind(path); s.connect(root + "/var/wifi/test0")
s.send(b"ATTACH"); s.settimeout(5); assert s.recv(100) == b"OK\n"
print("attached", flush=True)
s.setblocking(False)
import select
while not select.select([sys.stdin], [], [], 0.1)[0]:
    try: s.recv(8192)
    except BlockingIOError: pass
"""


REBINDER = r"""
import os, resource, socket, sys, time
root, paths, interval, seconds, requests = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), \
    float(sys.argv[4]), int(sys.argv[5])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
IFACE = root + "/var/wifi/test0"
kept = []
made = 0
print("rebinding", flush=True)
end = time.monotonic() + seconds
while time.monotonic() < end:
    for n in range(paths):
        path = f"{root}/tmp/rebind-{os.getpid()}-{n}"
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        s.bind(path)
        s.setblocking(False)
        kept.append(s)
        made += 1
        for _ in range(requests):
            try:
                s.sendto(b"PING", IFACE)
            except OSError:
                pass
    time.sleep(interval)
print(made, flush=True)
sys.stdin.read()
"""


def socket_inodes(pid):
    """The inodes of the sockets a process holds open."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link)
    return inodes


def run_rebind(program, processes, paths, seconds):
    """The socket's renewals and a connected reading monitor's events while processes rebind
    their paths; events go out ten every 100 ms."""
    root = board_root()
    server = Server(program, root)
    rebinders = []
    try:
        emitter = Reader(root, "emitter", connected=False)
        watcher = Monitor(root, "watcher")
        reader = Reader(root, "reader", connected=False)
        known = socket_inodes(server.process.pid)
        seen_last = known
        renewals = 0
        for _ in range(processes):
            process = subprocess.Popen([sys.executable, "-c", REBINDER, root, str(paths), "0.15",
                                        str(seconds), "10"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
            assert process.stdout.readline().strip() == "rebinding"
            rebinders.append(process)
        emitted = 0
        times = []
        start_cpu = server.cpu_seconds()
        start = time.monotonic()
        end_time = start + seconds
        while time.monotonic() < end_time:
            emitted += emit(emitter, 10)
            watcher.drain(0.1)
            times.append(reader.ask())
            # A socket seen in two rounds in a row (not a probe made and closed within a look).
            now = socket_inodes(server.process.pid)
            renewals += len((now - known) & seen_last)
            known |= now & seen_last
            seen_last = now
        share = (server.cpu_seconds() - start_cpu) / (time.monotonic() - start)
        made = sum(int(process.stdout.readline()) for process in rebinders)
        watcher.drain(1.0)
        return {"sockets bound": made, "socket made anew": renewals,
                "ctrl-iface-test": f"{share:.3f} of a core",
                "unconnected reader": summary(times),
                "connected reading monitor": f"{watcher.events}/{emitted} events"}
    finally:
        end(rebinders)
        server.stop()
        shutil.rmtree(root, ignore_errors=True)


ASKER = r"""
import os, socket, sys, time
root, seconds = sys.argv[1], float(sys.argv[2])
path = f"{root}/tmp/ns-{os.getpid()}"
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
s.setblocking(False)
print("ready", flush=True)
sys.stdin.readline()
end = time.monotonic() + seconds
while time.monotonic() < end:
    try:
        s.sendto(b"PING", root + "/var/wifi/test0")
    except OSError:
        pass
    time.sleep(0.05)
print("done", flush=True)
sys.stdin.read()
"""


def run_namespaces(program, count, seconds):
    """Threads started while clients of count namespaces ask and never read."""
    root = board_root()
    counts = root + "/clone-count"
    server = Server(program, root, ("strace", "-f", "--seccomp-bpf", "-qq", "-c", "-U",
                                    "name,calls", "-e", "trace=clone,clone3", "-o", counts))
    askers = []
    try:
        reader = Reader(root, "reader", connected=False)
        for _ in range(count):
            process = subprocess.Popen(["unshare", "--net", "--", sys.executable, "-c", ASKER,
                                        root, str(seconds)], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
            assert process.stdout.readline().strip() == "ready"
            askers.append(process)
        for process in askers:
            process.stdin.write("go\n")
            process.stdin.flush()
        times = []
        end_time = time.monotonic() + seconds
        while time.monotonic() < end_time:
            times.append(reader.ask())
            time.sleep(0.1)
        for process in askers:
            assert process.stdout.readline().strip() == "done"
    finally:
        end(askers)
        # strace writes its counts when the program it runs ends.
        with open(f"/proc/{server.process.pid}/task/{server.process.pid}/children") as children:
            for child in children.read().split():
                os.kill(int(child), signal.SIGTERM)
        server.process.wait(30)
        server.output.close()
        started = 0
        with open(counts) as table:
            for line in table:
                fields = line.split()
                if len(fields) == 2 and fields[0] in ("clone", "clone3"):
                    started += int(fields[1])
        shutil.rmtree(root, ignore_errors=True)
    return {"threads started": started, "reader": summary(times)}


def drain(sock):
    """Reads what waits on a non-blocking socket."""
    try:
        while True:
            sock.recv(100)
    except BlockingIOError:
        pass


def storm(program, seconds, rate, idle, reads, connected=False):
    """ctrl-iface-test's share of a core while one client asks PING rate times a second, beside
    idle sockets (bound, or connected pairs)."""
    root = board_root()
    server = Server(program, root)
    sockets = []
    try:
        for n in range(idle // 2 if connected else idle):
            if connected:
                sockets.extend(socket.socketpair(socket.AF_UNIX, socket.SOCK_DGRAM))
                continue
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            sock.bind(f"{root}/tmp/i{n}")
            sockets.append(sock)
        client = unix_socket(root, "asker")
        client.connect(root + IFACE)
        client.setblocking(False)
        # Over its share first: what it leaves unread.
        for _ in range(400):
            try:
                client.send(b"PING")
            except BlockingIOError:
                time.sleep(0.001)
        time.sleep(0.5)
        if reads:
            drain(client)
        start_cpu = server.cpu_seconds()
        start = time.monotonic()
        sent = 0
        while time.monotonic() - start < seconds:
            due = start + sent / rate
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            try:
                client.send(b"PING")
                sent += 1
            except BlockingIOError:
                pass
            if reads:
                drain(client)
        share = (server.cpu_seconds() - start_cpu) / (time.monotonic() - start)
    finally:
        for sock in sockets:
            sock.close()
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    return f"{share:.3f} of a core ({sent} requests)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=60)
    parser.add_argument("--shapes", default="none,own-monitors,processes,monitors,forged-pid,"
                        "other-netns,slow-reader,rebind,rebind-4x50,storm")
    parser.add_argument("--storm-seconds", type=float, default=10)
    parser.add_argument("--rebind-seconds", type=float, default=20)
    parser.add_argument("--namespaces", type=int, default=250)
    parser.add_argument("--namespace-seconds", type=float, default=5)
    parser.add_argument("--storm-rate", type=int, default=1000)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if not arguments.inside:
        # ctrl-iface-test and the main clients in a network namespace of their own.
        os.execvp("unshare", ["unshare", "--net", "--", sys.executable, *sys.argv, "--inside"])
    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    program = os.path.abspath(arguments.program)
    for shape in arguments.shapes.split(","):
        if shape == "storm":
            for idle, reads, connected, label in (
                    (8000, False, False, "8,000 idle sockets, the asker never reads"),
                    (8000, False, True, "8,000 idle connected sockets, the asker never reads"),
                    (0, False, False, "no idle sockets, the asker never reads"),
                    (8000, True, False, "8,000 idle sockets, the asker reads")):
                share = storm(program, arguments.storm_seconds, arguments.storm_rate, idle, reads,
                              connected)
                print(f"storm, {label}: {share}", flush=True)
            continue
        if shape in ("rebind", "rebind-4x50"):
            processes, paths = (1, 20) if shape == "rebind" else (4, 50)
            results = run_rebind(program, processes, paths, arguments.rebind_seconds)
        elif shape == "namespaces":
            results = run_namespaces(program, arguments.namespaces, arguments.namespace_seconds)
        else:
            results = run_shape(program, shape, arguments.rounds)
        print(f"{shape}: " + "; ".join(f"{k}: {v}" for k, v in results.items()), flush=True)


if __name__ == "__main__":
    main()
