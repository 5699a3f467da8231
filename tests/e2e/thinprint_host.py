"""A ThinPrint print host: the peer of the device's ThinPrint server (TCP 4000), written from
the protocol's wire format, with nothing taken from the server's code.

The device greets with 0x94 and takes one 36-byte command record: the logical printer number
as decimal text from byte 0, the command as a 32-bit little-endian number at bytes 24-27.
Replies are single bytes: 1 go on or done, 2 wait (keep-alive), 3 refused, 0 stop.

    2 / 14  the printer list, 8-bit / 16-bit form (after a reply byte 1)
    8       five bytes 01 78 7D 00 00
    9       byte 1 and the bandwidth setting (32-bit little-endian; 0 when off)
    16      byte 1, then TLS with this host as the server; the next record goes through it
    7 / 13  a print job (13 with a job information block first); the host hears 2 while it
            waits for the printer, then 1, then sends data blocks: a 10-byte header with the
            compressed length L (at most 32632) at bytes 2-5, then L bytes of zlib data
            that inflate to at most 32632 bytes; each block is answered 1 (queued) or 0
            (bad data); a block that inflates to nothing ends the job.

Used as a library by the end-to-end tests and the benchmark, and from the command line:

    thinprint_host.py HOST list [--wide]
    thinprint_host.py HOST settings
    thinprint_host.py HOST print FILE [--printer N] [--user U --document D --client C]
"""
import argparse
import socket
import ssl
import struct
import sys
import time
import zlib

PORT = 4000
GREETING = 0x94
RECORD_SIZE = 36
COMMAND_OFFSET = 24
BLOCK_LIMIT = 32632
HEADER_SIZE = 10

GO_ON = 1
WAIT = 2
REFUSED = 3
STOP = 0

LIST_8BIT = 2
LIST_16BIT = 14
VERSION = 8
BANDWIDTH = 9
START_TLS = 16
PRINT = 7
PRINT_WITH_INFO = 13


class ProtocolError(Exception):
    pass


def command_record(printer, command):
    """The 36-byte command record: printer as text (or bytes, as they stand) from byte 0."""
    text = printer.encode() if isinstance(printer, str) else bytes(printer)
    record = bytearray(RECORD_SIZE)
    record[:len(text[:COMMAND_OFFSET])] = text[:COMMAND_OFFSET]
    struct.pack_into("<I", record, COMMAND_OFFSET, command & 0xFFFFFFFF)
    return bytes(record)


def block_header(length):
    header = bytearray(HEADER_SIZE)
    struct.pack_into("<I", header, 2, length & 0xFFFFFFFF)
    return bytes(header)


def data_block(compressed):
    return block_header(len(compressed)) + compressed


def compressed_blocks(data, level=6, size=BLOCK_LIMIT):
    """The data cut into pieces of size bytes, each compressed on its own. A piece that does
    not compress below the block limit (random data grows a little) goes as two."""
    blocks = []
    for offset in range(0, len(data), size):
        piece = data[offset:offset + size]
        compressed = zlib.compress(piece, level)
        if len(compressed) > BLOCK_LIMIT:
            half = len(piece) // 2
            blocks += [zlib.compress(piece[:half], level), zlib.compress(piece[half:], level)]
        else:
            blocks.append(compressed)
    return blocks


END_OF_JOB = zlib.compress(b"")


def information_block(user="", document="", client="", unused="", refuse=0):
    """The job information block of command 13: its 16-bit size S, the refuse flag and the
    offsets of the user name, document name, an unused string and the host name, then the
    NUL-terminated 8-bit strings."""
    strings = b""
    offsets = []
    for text in (user, document, unused, client):
        offsets.append(12 + len(strings))
        strings += (text.encode("utf-8") if isinstance(text, str) else text) + b"\0"
    size = 12 + len(strings)
    return struct.pack("<HHHHHH", size, refuse, *offsets) + strings


def parse_printer_list(data, wide):
    """The records of a printer list (header included in data) as dictionaries."""
    if len(data) < 8:
        raise ProtocolError("printer list shorter than its header")
    length, count, pad = struct.unpack_from("<IHH", data, 0)
    if length != len(data) - 4 or pad != 0:
        raise ProtocolError(f"printer list header {length}/{pad} for {len(data)} bytes")
    printers = []
    offset = 8
    for _ in range(count):
        if wide:
            number, = struct.unpack_from("<H", data, offset)
            printer_class = data[offset + 2:offset + 18].decode("utf-16-le").rstrip("\0")
            offset += 18
        else:
            digit = data[offset:offset + 1]
            if data[offset + 1:offset + 12] != bytes(11):
                raise ProtocolError("printer record: the 11 bytes after the digit are not zero")
            number = int(digit.decode())
            printer_class = data[offset + 12:offset + 20].split(b"\0", 1)[0].decode("utf-8")
            offset += 20
        value_length, = struct.unpack_from("<H", data, offset)
        value = data[offset + 2:offset + 2 + value_length]
        if len(value) != value_length:
            raise ProtocolError("printer record cut short")
        offset += 2 + value_length
        if wide:
            if value_length % 2:
                raise ProtocolError("16-bit record of odd length")
            parts = value.decode("utf-16-le").split("\0")
        else:
            parts = [part.decode("utf-8") for part in value.split(b"\0")]
        # name NUL [driver NUL] NUL
        if len(parts) == 3 and parts[1:] == ["", ""]:
            name, driver = parts[0], ""
        elif len(parts) == 4 and parts[2:] == ["", ""]:
            name, driver = parts[0], parts[1]
        else:
            raise ProtocolError(f"printer record value {value!r}")
        printers.append({"number": number, "class": printer_class, "name": name,
                         "driver": driver})
    if offset != len(data):
        raise ProtocolError(f"{len(data) - offset} bytes after the last printer record")
    return printers


class Connection:
    """One connection to the server. Every byte the server sent is kept in replies, with the
    time it arrived (seconds since the connection started) in reply_times."""

    def __init__(self, host, port=PORT, timeout=60, connect=None):
        self.started = time.monotonic()
        if connect:
            self.socket = connect(host, port, timeout)
        else:
            self.socket = socket.create_connection((host, port), timeout=timeout)
        self.socket.settimeout(timeout)
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.replies = bytearray()
        self.reply_times = []
        self.plain = self.socket

    def close(self):
        try:
            self.socket.close()
        finally:
            if self.plain is not self.socket:
                self.plain.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def send(self, data):
        self.socket.sendall(data)

    def receive(self, count):
        """Exactly count bytes; ProtocolError when the server closes first."""
        data = bytearray()
        while len(data) < count:
            piece = self.socket.recv(count - len(data))
            if not piece:
                raise ProtocolError(f"closed after {len(data)} of {count} bytes")
            data += piece
            now = time.monotonic() - self.started
            self.replies += piece
            self.reply_times += [now] * len(piece)
        return bytes(data)

    def byte(self):
        return self.receive(1)[0]

    def closed_by_server(self, timeout=10):
        """True when the server ends the connection within timeout (anything it still sends
        is kept)."""
        self.socket.settimeout(timeout)
        try:
            while True:
                piece = self.socket.recv(4096)
                if not piece:
                    return True
                self.replies += piece
        except (socket.timeout, ssl.SSLError):
            return False
        except ConnectionResetError:
            return True

    def greeting(self):
        greeting = self.byte()
        if greeting != GREETING:
            raise ProtocolError(f"greeting {greeting:#x}")

    def command(self, command, printer="1"):
        self.send(command_record(printer, command))

    def start_tls(self, certificate, key, ca=None):
        """Command 16: after the server's 1, the server starts TLS as the client and this host
        serves it with the certificate. Returns the reply byte; the connection goes on
        through TLS when it was 1 and the handshake succeeded (else ssl.SSLError)."""
        self.command(START_TLS)
        answer = self.byte()
        if answer != GO_ON:
            return answer
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        if ca:
            context.load_verify_locations(ca)
        self.socket = context.wrap_socket(self.plain, server_side=True)
        return answer

    def wait_for(self):
        """Reads reply bytes while they are 2 (wait); the first other byte."""
        while True:
            answer = self.byte()
            if answer != WAIT:
                return answer

    def send_block(self, compressed, length=None):
        """One data block (its header may announce another length); the server's answer
        after any keep-alive bytes."""
        header_length = len(compressed) if length is None else length
        self.send(block_header(header_length) + compressed)
        return self.wait_for()


class PrintResult:
    def __init__(self):
        self.claim = None        # the answer after the wait for the printer: 1 (or 3)
        self.information = None  # command 13: the answer to the information block
        self.answers = []        # one per data block sent
        self.waits = 0           # keep-alive bytes heard before the printer was claimed


def print_blocks(connection, blocks, printer="1", information=None, end=True):
    """A print job on an open connection (after the greeting, possibly after TLS): command 7,
    or 13 with the information block (bytes, see information_block). Sends each compressed
    block while the server answers 1; with end, an empty block closes the job. Returns a
    PrintResult."""
    result = PrintResult()
    connection.command(PRINT if information is None else PRINT_WITH_INFO, printer)
    while True:
        answer = connection.byte()
        if answer != WAIT:
            break
        result.waits += 1
    result.claim = answer
    if answer != GO_ON:
        return result
    if information is not None:
        connection.send(information)
        result.information = connection.byte()
        if result.information != GO_ON:
            return result
    for compressed in blocks:
        answer = connection.send_block(compressed)
        result.answers.append(answer)
        if answer != GO_ON:
            return result
    if end:
        connection.send(data_block(END_OF_JOB))
    return result


def print_file(host, data, printer="1", port=PORT, information=None, level=6, connect=None):
    """Prints data as one job on a connection of its own; the PrintResult."""
    with Connection(host, port, connect=connect) as connection:
        connection.greeting()
        result = print_blocks(connection, compressed_blocks(data, level), printer, information)
        connection.closed_by_server(30)
        return result


def printer_list(host, wide=False, port=PORT, connect=None, printer="1"):
    """The printer list (command 2, or 14 with wide) as records."""
    with Connection(host, port, connect=connect) as connection:
        connection.greeting()
        connection.command(LIST_16BIT if wide else LIST_8BIT, printer)
        answer = connection.byte()
        if answer != GO_ON:
            raise ProtocolError(f"list answered {answer}")
        head = connection.receive(4)
        length, = struct.unpack("<I", head)
        body = connection.receive(length)
        return parse_printer_list(head + body, wide)


def query(host, command, port=PORT, connect=None):
    """Command 8 or 9 (or any other): every byte the server sends before it closes."""
    with Connection(host, port, connect=connect) as connection:
        connection.greeting()
        connection.command(command)
        connection.closed_by_server(10)
        return bytes(connection.replies[1:])


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("host")
    parser.add_argument("--port", type=int, default=PORT)
    commands = parser.add_subparsers(dest="command", required=True)
    listing = commands.add_parser("list")
    listing.add_argument("--wide", action="store_true")
    commands.add_parser("settings")
    printing = commands.add_parser("print")
    printing.add_argument("file")
    printing.add_argument("--printer", default="1")
    printing.add_argument("--user")
    printing.add_argument("--document")
    printing.add_argument("--client")
    options = parser.parse_args(arguments)

    if options.command == "list":
        for record in printer_list(options.host, options.wide, options.port):
            print(f"lp{record['number']}: {record['name']!r} class {record['class']!r} "
                  f"driver {record['driver']!r}")
    elif options.command == "settings":
        print("version:", query(options.host, VERSION, options.port).hex(" "))
        answer = query(options.host, BANDWIDTH, options.port)
        if len(answer) == 5:
            print("bandwidth:", struct.unpack_from("<I", answer, 1)[0])
        else:
            print("bandwidth answer:", answer.hex(" "))
    else:
        with open(options.file, "rb") as f:
            data = f.read()
        information = None
        if options.user or options.document or options.client:
            information = information_block(options.user or "", options.document or "",
                                            options.client or "")
        started = time.monotonic()
        result = print_file(options.host, data, options.printer, options.port, information)
        seconds = time.monotonic() - started
        print(f"claim {result.claim} after {result.waits} waits, information "
              f"{result.information}, {len(result.answers)} blocks answered "
              f"{sorted(set(result.answers))}, {len(data)} bytes in {seconds:.2f} s")
        return 0 if result.claim == GO_ON and set(result.answers) <= {GO_ON} else 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
