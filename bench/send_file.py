"""Sends a file to a raw print port and waits until the server closes; prints the seconds
from the connect to the close.

    send_file.py ADDRESS PORT FILE [HTTP_PATH]

The file goes with sendfile(2), so the client costs almost nothing and the server's side
of the transfer is what the time shows. With HTTP_PATH the file is the body of a POST to
that path (with its Content-Length), sent in the same way.
"""
import os
import socket
import sys
import time


def main():
    address, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    http_path = sys.argv[4] if len(sys.argv) > 4 else None
    with open(path, "rb") as data:
        started = time.monotonic()
        with socket.create_connection((address, port)) as connection:
            if http_path:
                size = os.fstat(data.fileno()).st_size
                connection.sendall(f"POST {http_path} HTTP/1.1\r\nHost: {address}\r\n"
                                   f"Content-Length: {size}\r\n\r\n".encode())
            connection.sendfile(data)
            connection.shutdown(socket.SHUT_WR)
            while connection.recv(65536):
                pass
        print(f"{time.monotonic() - started:.6f}")


if __name__ == "__main__":
    main()
