"""Sends a file to a raw print port and waits until the server closes; prints the seconds
from the connect to the close.

    send_file.py ADDRESS PORT FILE

The file goes with sendfile(2), so the client costs almost nothing and the server's side
of the transfer is what the time shows.
"""
import socket
import sys
import time


def main():
    address, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "rb") as data:
        started = time.monotonic()
        with socket.create_connection((address, port)) as connection:
            connection.sendfile(data)
            connection.shutdown(socket.SHUT_WR)
            while connection.recv(65536):
                pass
        print(f"{time.monotonic() - started:.6f}")


if __name__ == "__main__":
    main()
