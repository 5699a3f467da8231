"""Control clients that never read, for the supplicant's control sockets: run in the
device's namespace, as a local program of the device would be.

    ctrl_clog.py BOARD_ROOT REQUESTERS REQUESTS MONITORS

REQUESTERS client sockets (bound under the board's /tmp) each send REQUESTS "STATUS"
requests to /var/wifi/wlan0, and MONITORS more send "ATTACH" to /var/wifi/wlan0 and as
many to /var/wpactrl; none of them ever reads. A request waits while the daemon's socket
holds as many as it takes (up to a minute; one that cannot go is left out). It prints
"clogging" once everything is sent, and keeps its sockets open until standard input
ends."""
import os
import resource
import socket
import sys

IFACE_SOCKET = "/var/wifi/wlan0"
GLOBAL_SOCKET = "/var/wpactrl"


def main(arguments):
    root, requesters, requests, monitors = arguments[0], *(int(a) for a in arguments[1:])
    wanted = requesters + 2 * monitors + 64
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(max(wanted, soft), hard), hard))
    sockets = []

    def client(number):
        path = f"{root}/tmp/clog-{os.getpid()}-{number}"
        if os.path.exists(path):
            os.unlink(path)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        sock.bind(path)
        sock.settimeout(60)
        sockets.append((sock, path))
        return sock

    def send(sock, text, where):
        try:
            sock.sendto(text, root + where)
        except OSError:
            pass

    for number in range(requesters):
        sock = client(number)
        for _ in range(requests):
            send(sock, b"STATUS", IFACE_SOCKET)
    for number in range(monitors):
        send(client(requesters + 2 * number), b"ATTACH", IFACE_SOCKET)
        send(client(requesters + 2 * number + 1), b"ATTACH", GLOBAL_SOCKET)
    print("clogging", flush=True)
    sys.stdin.read()
    for sock, path in sockets:
        sock.close()
        os.unlink(path)


if __name__ == "__main__":
    main(sys.argv[1:])
