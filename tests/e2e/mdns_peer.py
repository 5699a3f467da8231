"""The LAN side of the discovery tests: DNS messages built and read by hand (RFC 1035, as a
querier or another responder would send them), and a peer process in the LAN namespace.

    mdns_peer.py serve     commands as JSON lines on standard input, answers as JSON lines

The peer listens on 224.0.0.251:5353 on lan0 from its start and keeps what it hears. The
commands:
    {"op": "ask", "to": ADDRESS, "port": N, "packet": HEX, "wait": SECONDS,
     "source": ADDRESS, "source_port": N}
        sends one datagram (from a random port unless source_port is given) and answers
        {"replies": [{"from": ADDRESS, "port": N, "data": HEX, "after": SECONDS}]} with what
        came back to that socket within wait seconds
    {"op": "heard"}
        answers {"heard": [...]} with the multicasts on 5353 heard since the last "heard"
Only the standard library: it runs under any python3.
"""
import json
import select
import socket
import struct
import sys
import threading
import time

TYPES = {"A": 1, "PTR": 12, "TXT": 16, "SRV": 33, "AAAA": 28, "ANY": 255}
TYPE_NAMES = {value: name for name, value in TYPES.items()}
GROUP = "224.0.0.251"
MDNS_PORT = 5353


def encode_name(labels):
    out = b""
    for label in labels:
        data = label.encode() if isinstance(label, str) else label
        out += bytes([len(data)]) + data
    return out + b"\0"


def instance(name, service):
    return (name, service, "_tcp", "local")


def service_type(service):
    return (service, "_tcp", "local")


def host(name):
    return (name, "local")


def message(questions=(), answers=(), authority=(), additional=(), id=0, flags=0):
    """A DNS message without compression. questions: (labels, type); records:
    (labels, type, ttl, data bytes)."""
    out = struct.pack("!HHHHHH", id, flags, len(questions), len(answers), len(authority),
                      len(additional))
    for labels, kind in questions:
        out += encode_name(labels) + struct.pack("!HH", TYPES.get(kind, kind), 1)
    for section in (answers, authority, additional):
        for labels, kind, ttl, data in section:
            out += encode_name(labels) + struct.pack("!HHIH", TYPES.get(kind, kind), 1, ttl,
                                                     len(data)) + data
    return out


def srv_data(port, target_labels):
    return struct.pack("!HHH", 0, 0, port) + encode_name(target_labels)


def read_name(data, offset):
    labels = []
    jumped = None
    for _ in range(128):
        length = data[offset]
        if length & 0xC0 == 0xC0:
            if jumped is None:
                jumped = offset + 2
            offset = (length & 0x3F) << 8 | data[offset + 1]
            continue
        if length == 0:
            return labels, (jumped if jumped is not None else offset + 1)
        labels.append(data[offset + 1:offset + 1 + length].decode(errors="replace"))
        offset += 1 + length
    raise ValueError("name too long")


def parse(data):
    """{"id", "flags", "records": [{"section", "name", "type", "class", "ttl", "data"}]}; the
    data of PTR is the name, of SRV "port target", of TXT the list of strings, of A dotted."""
    id, flags, *counts = struct.unpack_from("!HHHHHH", data)
    offset = 12
    records = []
    for section, count in enumerate(counts):
        for _ in range(count):
            labels, offset = read_name(data, offset)
            kind, klass = struct.unpack_from("!HH", data, offset)
            offset += 4
            record = {"section": section, "name": ".".join(labels),
                      "type": TYPE_NAMES.get(kind, kind), "class": klass}
            if section:
                ttl, length = struct.unpack_from("!IH", data, offset)
                offset += 6
                body = data[offset:offset + length]
                record["ttl"] = ttl
                if kind == 12:
                    record["data"] = ".".join(read_name(data, offset)[0])
                elif kind == 33:
                    port, = struct.unpack_from("!H", body, 4)
                    record["data"] = f"{port} " + ".".join(read_name(data, offset + 6)[0])
                elif kind == 16:
                    strings, at = [], 0
                    while at < len(body):
                        strings.append(body[at + 1:at + 1 + body[at]].decode(errors="replace"))
                        at += 1 + body[at]
                    record["data"] = strings
                elif kind == 1:
                    record["data"] = socket.inet_ntoa(body)
                offset += length
            records.append(record)
    return {"id": id, "flags": flags, "records": records}


class Listener(threading.Thread):
    def __init__(self, interface_address):
        super().__init__(daemon=True)
        self.lock = threading.Lock()
        self.heard = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("", MDNS_PORT))
        membership = socket.inet_aton(GROUP) + socket.inet_aton(interface_address)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)

    def run(self):
        while True:
            data, (address, port) = self.sock.recvfrom(9000)
            with self.lock:
                self.heard.append({"from": address, "port": port, "data": data.hex(),
                                   "at": time.time()})

    def take(self):
        with self.lock:
            heard, self.heard = self.heard, []
        return heard


def ask(command, interface_address):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((command.get("source", ""), command.get("source_port", 0)))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,
                    socket.inet_aton(interface_address))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    if "group" in command:
        membership = socket.inet_aton(command["group"]) + socket.inet_aton(interface_address)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    start = time.monotonic()
    sock.sendto(bytes.fromhex(command["packet"]), (command["to"], command["port"]))
    replies = []
    # Replies are gathered for the wait; while fewer than the expected have come, for up to
    # a minute more (a busy machine may answer late).
    deadline = start + command.get("wait", 1.0)
    late_deadline = max(deadline, start + 60.0)
    expected = command.get("expect", 0)
    while True:
        left = (deadline if len(replies) >= expected else late_deadline) - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            break
        data, (address, port) = sock.recvfrom(9000)
        replies.append({"from": address, "port": port, "data": data.hex(),
                        "after": time.monotonic() - start})
        if command.get("first"):
            break
    sock.close()
    return {"replies": replies}


def serve(interface_address):
    listener = Listener(interface_address)
    listener.start()
    print(json.dumps({"ready": True}), flush=True)
    for line in sys.stdin:
        command = json.loads(line)
        if command["op"] == "ask":
            answer = ask(command, interface_address)
        elif command["op"] == "heard":
            answer = {"heard": listener.take()}
        else:
            answer = {"error": command["op"]}
        print(json.dumps(answer), flush=True)


class Peer:
    """mdns_peer.py serve in the LAN namespace of a test network, driven from the test."""

    def __init__(self, net, interface_address="192.0.2.1"):
        import subprocess
        self.process = net.lan_popen([sys.executable, __file__, "serve", interface_address],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if not json.loads(self.process.stdout.readline()).get("ready"):
            raise RuntimeError("the mDNS peer did not start")

    def command(self, **command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def ask(self, packet, to=GROUP, port=MDNS_PORT, wait=1.0, **options):
        """The replies to one datagram, parsed where they parse: [(reply, parsed or None)].
        Replies come within the wait; with expect=N, while fewer than N have come, up to a
        minute."""
        replies = self.command(op="ask", packet=packet.hex(), to=to, port=port, wait=wait,
                               **options)["replies"]
        return [(reply, parse_or_none(bytes.fromhex(reply["data"]))) for reply in replies]

    def heard(self):
        """The multicasts heard since the last call, parsed: [(entry, parsed or None)]."""
        return [(entry, parse_or_none(bytes.fromhex(entry["data"])))
                for entry in self.command(op="heard")["heard"]]

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def parse_or_none(data):
    try:
        return parse(data)
    except (ValueError, IndexError, struct.error):
        return None


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "serve":
        serve(sys.argv[2] if len(sys.argv) > 2 else "192.0.2.1")
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
