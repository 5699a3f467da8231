"""An NTP server in the LAN namespace that answers every request with four faulty replies
(client mode, another originate timestamp, stratum 0, leap indicator 3), each carrying a
time of its own, and then the right reply for TIME (Unix seconds).

    fake_ntp_server.py TIME
"""
import socket
import struct
import sys

NTP_OFFSET = 2208988800


def packet(first_byte, stratum, originate, seconds):
    return (bytes([first_byte, stratum, 4, 0xEC]) + bytes(20) + originate + bytes(8) +
            struct.pack("!II", seconds + NTP_OFFSET, 0))


def main():
    good = int(sys.argv[1])
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("192.0.2.1", 123))
    print("listening", flush=True)
    while True:
        request, peer = server.recvfrom(512)
        if len(request) < 48:
            continue
        print("request", flush=True)
        transmit = request[40:48]
        other = bytes([transmit[0] ^ 1]) + transmit[1:]
        for reply in (packet(0x1B, 2, transmit, good + 1000),   # mode 3
                      packet(0x1C, 2, other, good + 2000),      # another request's
                      packet(0x1C, 0, transmit, good + 3000),   # kiss of death
                      packet(0xDC, 2, transmit, good + 4000),   # not synchronised
                      packet(0x1C, 2, transmit, good)):
            server.sendto(reply, peer)


if __name__ == "__main__":
    main()
