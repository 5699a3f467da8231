"""The IPP clients of the IPP benchmark, run in a LAN namespace: the same requests go to
printsrvd and to ippeveprinter.

    ipp_clients.py print ADDRESS PORT PATH FILE answer|close
        One Print-Job (document format text/plain) whose document goes with sendfile(2),
        ended by the client once the answer is in, or by the server's close; prints the
        IPP status and the monotonic clock's seconds at the connect and at the end.
    ipp_clients.py attributes ADDRESS PORT PATH SECONDS PROCESSES state|all
        Get-Printer-Attributes for the printer's state (or with no requested-attributes,
        which asks for all), one request per connection, from PROCESSES processes for
        SECONDS; prints the answers per second, the bytes of one answer and the answers
        that stalled: each has until the end of the SECONDS or a second (STALL), whichever
        is later, and one still unanswered then is given up (a server may hold an answer's
        end until its next client comes: ippeveprinter then sends it at its 30 s timeout).
"""
import os
import socket
import struct
import sys
import time

STALL = 1.0
STATE_ATTRIBUTES = [b"printer-state", b"printer-state-reasons", b"printer-is-accepting-jobs",
                    b"printer-up-time"]


def attribute(tag, name, value):
    return (bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) +
            value)


def request(operation, address, port, path, *attributes):
    uri = f"ipp://{address}:{port}{path}".encode()
    return (struct.pack(">HHI", 0x0101, operation, 1) + b"\x01" +
            attribute(0x47, b"attributes-charset", b"utf-8") +
            attribute(0x48, b"attributes-natural-language", b"en") +
            attribute(0x45, b"printer-uri", uri) + b"".join(attributes) + b"\x03")


def http_head(address, path, length):
    return (b"POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/ipp\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n"
            % (path.encode(), address.encode(), length))


def receive_answer(connection):
    """One HTTP answer, read to the end of its body (by its Content-Length, its chunks, or
    the server's close): some servers keep the connection open in spite of
    "Connection: close", so the client ends it."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            return data
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    fields = {}
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        fields[name.strip().lower()] = value.strip().lower()

    def more():
        piece = connection.recv(65536)
        if not piece:
            raise EOFError
        return piece

    try:
        if b"content-length" in fields:
            while len(body) < int(fields[b"content-length"]):
                body += more()
        elif fields.get(b"transfer-encoding") == b"chunked":
            while not body.endswith(b"\r\n0\r\n\r\n") and not body.startswith(b"0\r\n\r\n"):
                body += more()
            chunks, rest = b"", body
            while True:
                size_line, _, rest = rest.partition(b"\r\n")
                size = int(size_line.split(b";")[0], 16)
                if size == 0:
                    break
                chunks += rest[:size]
                rest = rest[size + 2:]
            body = chunks
        else:
            while True:
                body += more()
    except EOFError:
        pass
    return head + b"\r\n\r\n" + body


def ipp_status(answer):
    body = answer.partition(b"\r\n\r\n")[2]
    return struct.unpack(">H", body[2:4])[0] if len(body) >= 4 else -1


def print_job(address, port, path, file_path, until):
    message = request(0x0002, address, port, path,
                      attribute(0x42, b"requesting-user-name", b"bench"),
                      attribute(0x49, b"document-format", b"text/plain"))
    size = os.path.getsize(file_path)
    with open(file_path, "rb") as document:
        started = time.monotonic()
        with socket.create_connection((address, int(port))) as connection:
            connection.sendall(http_head(address, path, len(message) + size) + message)
            connection.sendfile(document)
            answer = receive_answer(connection)
            if until == "close":
                while connection.recv(65536):
                    pass
        ended = time.monotonic()
    print(f"{ipp_status(answer):04x} {started:.6f} {ended:.6f}")


def attributes(address, port, path, seconds, processes, which):
    requested = [attribute(0x44, b"requested-attributes" if n == 0 else b"", name)
                 for n, name in enumerate(STATE_ATTRIBUTES)] if which == "state" else []
    message = request(0x000B, address, port, path, *requested)
    data = http_head(address, path, len(message)) + message
    readers = []
    for _ in range(int(processes)):
        read, write = os.pipe()
        if os.fork() == 0:
            os.close(read)
            count = 0
            size = 0
            stalled = 0
            deadline = time.monotonic() + float(seconds)
            while time.monotonic() < deadline:
                with socket.create_connection((address, int(port))) as connection:
                    # Closed with a reset: thousands of connections a second would
                    # otherwise use up the client's ports in TIME-WAIT.
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                          struct.pack("ii", 1, 0))
                    connection.settimeout(max(deadline - time.monotonic(), STALL))
                    try:
                        connection.sendall(data)
                        answer = receive_answer(connection)
                    except TimeoutError:
                        stalled += 1
                        continue
                if ipp_status(answer) != 0:
                    os._exit(1)
                size = len(answer)
                count += 1
            os.write(write, f"{count} {size} {stalled}".encode())
            os._exit(0)
        os.close(write)
        readers.append(read)
    total = 0
    size = 0
    stalls = 0
    for read in readers:
        count, size, stalled = map(int, os.read(read, 100).split() or [0, 0, 0])
        total += count
        stalls += stalled
        os.close(read)
    failed = 0
    for _ in readers:
        failed += os.wait()[1] != 0
    if failed:
        sys.exit(f"{failed} client(s) got an error status")
    print(f"{total / float(seconds):.1f} {size} {stalls}")


if __name__ == "__main__":
    if sys.argv[1] == "print":
        print_job(*sys.argv[2:7])
    else:
        attributes(*sys.argv[2:8])
