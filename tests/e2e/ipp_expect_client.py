"""A Print-Job client that asks "Expect: 100-continue" and holds its body back until the
server has answered "HTTP/1.1 100 Continue", as RFC 7231 5.1.1 lets a client do.

    ipp_expect_client.py HOST PORT plain|tls FILE

It prints the interim answer's line and the final status line, and exits 1 when the
interim answer did not come within 10 seconds."""
import socket
import ssl
import struct
import sys


def attribute(tag, name, value):
    return (bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) +
            value)


def read_head(connection):
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        piece = connection.recv(1)
        if not piece:
            break
        head += piece
    return head


def main(host, port, mode, path):
    with open(path, "rb") as f:
        document = f.read()
    uri = f"ipp://{host}:{port}/ipp/lp1".encode()
    body = (struct.pack(">HHI", 0x0101, 0x0002, 1) + b"\x01" +
            attribute(0x47, b"attributes-charset", b"utf-8") +
            attribute(0x48, b"attributes-natural-language", b"en") +
            attribute(0x45, b"printer-uri", uri) +
            attribute(0x42, b"requesting-user-name", b"expect") + b"\x03" + document)
    connection = socket.create_connection((host, int(port)), timeout=10)
    if mode == "tls":
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        connection = context.wrap_socket(connection)
    connection.sendall(b"POST /ipp/lp1 HTTP/1.1\r\nHost: %s\r\nContent-Type: application/ipp\r\n"
                       b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n"
                       % (host.encode(), len(body)))
    try:
        interim = read_head(connection)
    except socket.timeout:
        print("no interim answer")
        return 1
    print(interim.split(b"\r\n")[0].decode())
    connection.sendall(body)
    answer = b""
    while True:
        piece = connection.recv(65536)
        if not piece:
            break
        answer += piece
    print(answer.split(b"\r\n")[0].decode())
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
