"""Control clients that never read, for the supplicant's control sockets: run in the
device's namespace, as a local program of the device would be (or in another namespace).

    ctrl_clog.py BOARD_ROOT REQUESTERS REQUESTS MONITORS [PROCESSES]
        [--interface wlan0] [--request STATUS] [--name-pid PID] [--reader]

REQUESTERS client sockets (bound under the board's /tmp) each send REQUESTS requests
(--request) to /var/wifi/<interface>, and MONITORS more send "ATTACH" to
/var/wifi/<interface> and as many to /var/wpactrl; none of them ever reads. With PROCESSES
(default 1), that many processes each do all of it. --name-pid makes the requests' credentials
name that process (root may). A request waits while the daemon's socket holds as many as it
takes (up to a minute; one that cannot go is left out). It prints "clogging" once everything
is sent, and keeps its sockets open until standard input ends.

With --reader it also holds, beside them, a monitor that reads what it is sent as it comes
and a client that asks "PING" for each line "ask" of standard input, printing "answered" or
"unanswered" (within 10 seconds); the line "events" prints how many events the monitor got."""
import argparse
import os
import resource
import socket
import struct
import sys
import threading

GLOBAL_SOCKET = "/var/wpactrl"
ANSWER_SECONDS = 10


def client(root, sockets, number):
    path = f"{root}/tmp/clog-{os.getpid()}-{number}"
    if os.path.exists(path):
        os.unlink(path)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    sock.settimeout(60)
    sockets.append((sock, path))
    return sock


def clog(root, arguments):
    """Sends it all from this process; returns the sockets and their paths."""
    sockets = []
    iface = root + f"/var/wifi/{arguments.interface}"
    request = arguments.request.encode()
    credentials = ([(socket.SOL_SOCKET, socket.SCM_CREDENTIALS,
                     struct.pack("3i", arguments.name_pid, os.getuid(), os.getgid()))]
                   if arguments.name_pid else [])

    def send(sock, text, where):
        try:
            sock.sendmsg([text], credentials, 0, where)
        except OSError:
            pass

    for number in range(arguments.requesters):
        sock = client(root, sockets, number)
        for _ in range(arguments.requests):
            send(sock, request, iface)
    base = arguments.requesters
    for number in range(arguments.monitors):
        send(client(root, sockets, base + 2 * number), b"ATTACH", iface)
        send(client(root, sockets, base + 2 * number + 1), b"ATTACH", root + GLOBAL_SOCKET)
    return sockets


def reader(root, arguments, sockets):
    """The reading monitor (a thread) and the asking client, driven by standard input."""
    iface = root + f"/var/wifi/{arguments.interface}"
    monitor = client(root, sockets, "monitor")
    monitor.connect(iface)
    monitor.send(b"ATTACH")
    assert monitor.recv(4096) == b"OK\n"
    events = [0]

    def watch():
        monitor.settimeout(None)
        while True:
            try:
                if monitor.recv(8192).startswith(b"<"):
                    events[0] += 1
            except OSError:
                return
    threading.Thread(target=watch, daemon=True).start()
    asker = client(root, sockets, "asker")
    asker.connect(iface)
    asker.settimeout(ANSWER_SECONDS)
    print("clogging", flush=True)
    for line in sys.stdin:
        if line.strip() == "ask":
            try:
                asker.send(b"PING")
                answered = asker.recv(4096) == b"PONG\n"
            except OSError:
                answered = False
            print("answered" if answered else "unanswered", flush=True)
        elif line.strip() == "events":
            print(events[0], flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("requesters", type=int)
    parser.add_argument("requests", type=int)
    parser.add_argument("monitors", type=int)
    parser.add_argument("processes", type=int, nargs="?", default=1)
    parser.add_argument("--interface", default="wlan0")
    parser.add_argument("--request", default="STATUS")
    parser.add_argument("--name-pid", type=int, default=0)
    parser.add_argument("--reader", action="store_true")
    arguments = parser.parse_args()
    root = arguments.root
    wanted = arguments.requesters + 2 * arguments.monitors + 64
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(max(wanted, soft), hard), hard))
    children = []
    for _ in range(arguments.processes - 1):
        ready, release = os.pipe(), os.pipe()
        pid = os.fork()
        if pid == 0:
            # Only the parent may hold the other children's pipes: a child that held one
            # would keep that child waiting.
            for _, other_ready, other_release in children:
                os.close(other_ready)
                os.close(other_release)
            os.close(ready[0])
            os.close(release[1])
            sockets = clog(root, arguments)
            os.write(ready[1], b"x")
            os.read(release[0], 1)  # ends with the parent's end of the pipe
            for sock, path in sockets:
                sock.close()
                os.unlink(path)
            os._exit(0)
        os.close(ready[1])
        os.close(release[0])
        children.append((pid, ready[0], release[1]))
    sockets = clog(root, arguments)
    for _, ready, _ in children:
        os.read(ready, 1)
    if arguments.reader:
        reader(root, arguments, sockets)
    else:
        print("clogging", flush=True)
        sys.stdin.read()
    for pid, ready, release in children:
        os.close(release)
        os.close(ready)
        os.waitpid(pid, 0)
    for sock, path in sockets:
        sock.close()
        os.unlink(path)


if __name__ == "__main__":
    main()
