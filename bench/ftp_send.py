"""Stores a file on an FTP server and waits for the server's final answer; prints the seconds
from the connect to that answer.

    ftp_send.py ADDRESS NAME FILE

It logs in anonymously (a password only when the server asks for one), sets binary type,
opens a passive data connection and sends the file there with sendfile(2), so the client
costs almost nothing and the server's side of the transfer is what the time shows. Exits 1
when the server does not confirm the transfer with 226.
"""
import socket
import sys
import time


def reply(control, buffered):
    """The next whole reply (all lines of a multi-line one) and what was read past it."""
    while True:
        lines = buffered.split(b"\r\n")
        code = None
        for index, line in enumerate(lines[:-1]):
            if code is None and line[3:4] != b"-":
                end = sum(len(piece) + 2 for piece in lines[:index + 1])
                return buffered[:end].decode("latin-1"), buffered[end:]
            if code is None:
                code = line[:3]
            elif line[:3] == code and line[3:4] == b" ":
                end = sum(len(piece) + 2 for piece in lines[:index + 1])
                return buffered[:end].decode("latin-1"), buffered[end:]
        piece = control.recv(4096)
        if not piece:
            raise RuntimeError("the server closed the control connection")
        buffered += piece


def main():
    address, name, path = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(path, "rb") as data:
        started = time.monotonic()
        with socket.create_connection((address, 21)) as control:
            buffered = b""

            def command(line):
                nonlocal buffered
                control.sendall(line.encode() + b"\r\n")
                answer, buffered = reply(control, buffered)
                return answer

            _, buffered = reply(control, buffered)
            if command("USER anonymous").startswith("331"):
                command("PASS bench@")
            command("TYPE I")
            answer = command("PASV")
            numbers = answer[answer.index("(") + 1:answer.index(")")].split(",")
            port = int(numbers[4]) * 256 + int(numbers[5])
            with socket.create_connection((address, port)) as transfer:
                if not command(f"STOR {name}").startswith("150"):
                    return 1
                transfer.sendfile(data)
                transfer.shutdown(socket.SHUT_WR)
                while transfer.recv(65536):
                    pass
            final, buffered = reply(control, buffered)
            seconds = time.monotonic() - started
            command("QUIT")
    if not final.startswith("226"):
        print(final.strip(), file=sys.stderr)
        return 1
    print(f"{seconds:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
