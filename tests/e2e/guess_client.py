"""Offers passwords to the device on one road, from one source address, run in the LAN
namespace (as root): prints one JSON line per password with what came back ("right",
"wrong" or "none"), when it was sent and when its answer came (seconds since the first was
offered).

  guess_client.py ROAD DEVICE SOURCE [--until=FILE] [--after=N] PASSWORD...

ROAD is "ftp" (USER and PASS on one control connection, one after the other),
"ftp-pipelined-reset" and "ftp-pipelined-close" (every USER and PASS pair sent at once on
one control connection, without waiting; once --after=N answers (PASS replies) have come
the connection ends with a reset or with both halves shut, the rest of the pairs still
queued at the device; answers that did not come are "none"), "http" (a
GET of the protected cgibin/configure with Basic credentials, one connection each),
"snmp" (a Set of sys_location with the password as the community) or "enpc" (the password
request that opens the set commands). TCP roads wait for each answer; UDP roads send all
passwords at once and collect answers (SNMP has no answer for a wrong community, ENPC
answers 10 00): until every password is answered, or, with --until, until the test has
written FILE with the number of answers to expect (it knows once the device has counted
every guess) and that many have come. No answer is cut off by a fixed collection time."""
import base64
import http.client
import json
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from snmp_peer import set_message  # noqa: E402

MAC = bytes.fromhex("02005e100001")
SO_NO_CHECK = 11
LOCATION = "1.3.6.1.4.1.4417.2.1.20.0"


def enpc_password(text):
    data = MAC + bytes([0xF0]) + struct.pack("!HH", 1, len(text)) + text.encode()
    return (b"EPSONS" + bytes([0, 0]) + struct.pack("!H", 0x0100) + b"\0\0" +
            struct.pack("!H", len(data)) + data)


def ftp(device, source, passwords, start):
    connection = socket.create_connection((device, 21), timeout=60, source_address=(source, 0))
    replies = connection.makefile("rb")
    replies.readline()
    for password in passwords:
        connection.sendall(b"USER someone\r\n")
        replies.readline()
        sent = time.monotonic() - start
        connection.sendall(b"PASS " + password.encode() + b"\r\n")
        line = replies.readline()
        answer = "right" if line.startswith(b"230") else "wrong" if line.startswith(b"530") \
            else "none"
        yield answer, sent, time.monotonic() - start
    connection.close()


def web(device, source, passwords, start):
    for password in passwords:
        connection = http.client.HTTPConnection(device, 80, timeout=60, source_address=(source, 0))
        token = base64.b64encode(b"admin:" + password.encode()).decode()
        sent = time.monotonic() - start
        connection.request("GET", "/cgibin/configure_en",
                           headers={"Authorization": "Basic " + token})
        status = connection.getresponse().status
        connection.close()
        yield {200: "right", 401: "wrong"}.get(status, "none"), sent, time.monotonic() - start


def ftp_pipelined(device, source, passwords, start, after, reset):
    connection = socket.create_connection((device, 21), timeout=60, source_address=(source, 0))
    replies = connection.makefile("rb")
    replies.readline()
    pairs = b"".join(b"USER someone\r\nPASS " + password.encode() + b"\r\n"
                     for password in passwords)
    sent = time.monotonic() - start
    connection.sendall(pairs)
    answers = []
    while len(answers) < after:
        line = replies.readline()
        if not line:
            break
        if line.startswith(b"530") or line.startswith(b"230"):
            answers.append(("right" if line.startswith(b"230") else "wrong",
                            time.monotonic() - start))
    if reset:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    else:
        connection.shutdown(socket.SHUT_RDWR)
    replies.close()
    connection.close()
    for index in range(len(passwords)):
        answer, at = answers[index] if index < len(answers) else ("none", None)
        yield answer, sent, at


# How long an expected answer may take on a loaded machine, and how long the test may take
# to write the --until file.
ANSWER_SECONDS = 120
UNTIL_FILE_SECONDS = 600


def expected_answers(until, packets):
    """The number of answers to collect: every packet's, or the number in the until file
    once it exists (None while it does not)."""
    if until is None:
        return len(packets)
    try:
        with open(until) as f:
            return int(f.read())
    except FileNotFoundError:
        return None


def datagrams(port, packets, answer_of, device, source, start, until=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # ENPC takes its requests from the raw frames, where a veth leaves the UDP checksum
    # unfinished: send without one (SO_NO_CHECK), as UDP allows.
    s.setsockopt(socket.SOL_SOCKET, SO_NO_CHECK, 1)
    s.bind((source, 0))
    sent = time.monotonic() - start
    for packet in packets:
        s.sendto(packet, (device, port))
    answers = {}
    replies = 0
    s.settimeout(0.2)
    deadline = time.monotonic() + (ANSWER_SECONDS if until is None else UNTIL_FILE_SECONDS)
    while time.monotonic() < deadline:
        expected = expected_answers(until, packets)
        if expected is not None:
            if replies >= expected:
                break
            deadline = min(deadline, time.monotonic() + ANSWER_SECONDS)
        try:
            reply = s.recv(4096)
        except socket.timeout:
            continue
        replies += 1
        index, answer = answer_of(reply)
        answers[index] = (answer, sent, time.monotonic() - start)
    for index in range(len(packets)):
        yield answers.get(index, ("none", sent, None))


def main():
    road, device, source, *passwords = sys.argv[1:]
    until = None
    after = 0
    if passwords and passwords[0].startswith("--until="):
        until = passwords.pop(0)[len("--until="):]
    if passwords and passwords[0].startswith("--after="):
        after = int(passwords.pop(0)[len("--after="):])
    start = time.monotonic()
    if road == "ftp":
        results = ftp(device, source, passwords, start)
    elif road in ("ftp-pipelined-reset", "ftp-pipelined-close"):
        results = ftp_pipelined(device, source, passwords, start, after,
                                road.endswith("reset"))
    elif road == "http":
        results = web(device, source, passwords, start)
    elif road == "snmp":
        # The request id tells the answers apart: set_message numbers every request 7, so
        # the community's position is looked up in the answer instead.
        packets = [set_message([(LOCATION, 0x04, b"owner")], password) for password in passwords]
        communities = [password.encode() for password in passwords]

        def answer_of(reply):
            for index, community in enumerate(communities):
                if bytes([0x04, len(community)]) + community in reply:
                    return index, "right"
            return -1, "none"
        results = datagrams(161, packets, answer_of, device, source, start, until)
    elif road == "enpc":
        packets = [enpc_password(password) for password in passwords]

        def answer_of(reply):
            # One password at a time would tell them apart; the status alone is enough for
            # a burst of wrong ones, whose answers all look alike.
            status = reply[10:12]
            answer = "right" if status == b"\0\0" else "wrong" if status == b"\x10\0" else "none"
            answer_of.count += 1
            return answer_of.count - 1, answer
        answer_of.count = 0
        results = datagrams(3289, packets, answer_of, device, source, start, until)
    else:
        raise SystemExit(f"unknown road {road}")
    for answer, sent, at in results:
        print(json.dumps({"answer": answer, "sent": sent, "at": at}), flush=True)


if __name__ == "__main__":
    main()
