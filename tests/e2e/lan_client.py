"""A scripted TCP client for the LAN namespace: it says exactly what a test wants a print
client to say, also what no well-behaved client says.

    lan_client.py HOST PORT < script.json

The script is a list of steps, each an object with any of:
    "send": hex bytes to send
    "send_file": [path, offset, length] bytes of a file to send
    "expect": the number of reply bytes to wait for before the next step
    "sleep": seconds to wait
    "until_file": a path; waits until the file exists (the test's go-ahead, at most 10 minutes)
    "shut": true shuts the sending side (the server sees the end of the data)
    "reset": true ends the connection at once with a reset
After the last step the client reads until the server closes (at most "linger" seconds,
default 10). It prints one JSON object: {"received": hex, "closed": bool}.
"""
import json
import os
import socket
import struct
import sys
import time


def read_until(connection, received, count, deadline):
    while len(received) < count and time.monotonic() < deadline:
        connection.settimeout(max(0.05, deadline - time.monotonic()))
        try:
            piece = connection.recv(65536)
        except socket.timeout:
            break
        if not piece:
            return True
        received.extend(piece)
    return False


def main(host, port):
    steps = json.load(sys.stdin)
    # Generous: on a busy machine the server may take long to read (the deadline only
    # matters when something is wrong).
    connection = socket.create_connection((host, int(port)), timeout=60)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    received = bytearray()
    closed = False
    expected = 0
    linger = 10.0
    for step in steps:
        if "linger" in step:
            linger = float(step["linger"])
        if "send" in step:
            connection.sendall(bytes.fromhex(step["send"]))
        if "send_file" in step:
            path, offset, length = step["send_file"]
            with open(path, "rb") as f:
                f.seek(offset)
                connection.sendall(f.read(length))
        if "sleep" in step:
            time.sleep(float(step["sleep"]))
        if "until_file" in step:
            deadline = time.monotonic() + 600
            while not os.path.exists(step["until_file"]) and time.monotonic() < deadline:
                time.sleep(0.05)
        if "expect" in step:
            expected += int(step["expect"])
            closed = read_until(connection, received, expected, time.monotonic() + 60) or closed
        if step.get("shut"):
            connection.shutdown(socket.SHUT_WR)
        if step.get("reset"):
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            print(json.dumps({"received": received.hex(), "closed": True}))
            return 0
    if not closed:
        closed = read_until(connection, received, 1 << 30, time.monotonic() + linger)
    connection.close()
    print(json.dumps({"received": received.hex(), "closed": closed}))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
