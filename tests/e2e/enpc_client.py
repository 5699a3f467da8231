"""An ENPC client built from the protocol's wire format, run in the LAN namespace (as root):
it sends each request given as hex on the command line to the device's UDP port 3289 and
prints one JSON line per request with the reply frame as it arrived on lan0 (None for no
reply): status, data, and the IPv4 and UDP fields a test checks.

  enpc_client.py DEVICE_ADDRESS [--source ADDRESS] [--mac MAC] [--checksum right|zero|wrong]
                 [--wait SECONDS] HEX...

Without --source the requests leave from an ordinary UDP socket, as any configuration tool
sends them. With --source the request leaves as a whole frame from that IPv4 address (built
with scapy, to the device MAC given by --mac), so a requester of another subnet can be
played; --checksum then gives its UDP checksum: computed (the default), 0 (none) or one
that is wrong. Each reply is waited for up to --wait seconds (default 10: a busy machine may
answer late; a test that expects no reply gives a short wait). A
DEVICE_ADDRESS of 0.0.0.0 plays a tool looking for a device without an address: the
requests are broadcast, and a reply from any source address counts."""
import json
import socket
import struct
import sys
import time

PORT = 3289
ETH_P_IP = 0x0800


def checksum(header):
    total = sum(struct.unpack(f"!{len(header) // 2}H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total


def reply_from(capture, device, client_port, deadline):
    while time.time() < deadline:
        capture.settimeout(max(0.01, deadline - time.time()))
        try:
            frame = capture.recv(2048)
        except socket.timeout:
            return None
        if len(frame) < 42 or struct.unpack("!H", frame[12:14])[0] != ETH_P_IP:
            continue
        ip = frame[14:]
        header_length = (ip[0] & 0x0F) * 4
        if ip[9] != 17 or device not in ("0.0.0.0", socket.inet_ntoa(ip[12:16])):
            continue
        udp = ip[header_length:]
        source_port, destination_port, length = struct.unpack("!HHH", udp[:6])
        if source_port != PORT or destination_port != client_port:
            continue
        payload = udp[8:length]
        return {"ttl": ip[8], "ip_checksum_ok": checksum(ip[:header_length]) == 0xFFFF,
                "header_length": header_length, "to": socket.inet_ntoa(ip[16:20]),
                "source_port": source_port, "letter": chr(payload[5]),
                "status": payload[10:12].hex(), "length": struct.unpack("!H", payload[12:14])[0],
                "data": payload[14:].hex()}
    return None


def main():
    arguments = sys.argv[1:]
    device = arguments.pop(0)
    source = mac = None
    checksum_mode = "right"
    wait = 10.0
    while arguments and arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--source":
            source = arguments.pop(0)
        elif option == "--mac":
            mac = arguments.pop(0)
        elif option == "--checksum":
            checksum_mode = arguments.pop(0)
        elif option == "--wait":
            wait = float(arguments.pop(0))
    capture = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_IP))
    capture.bind(("lan0", 0))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # A broadcast leaves through lan0 (the LAN namespace has no default route).
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"lan0")
    sender.bind(("", 0))
    client_port = sender.getsockname()[1]
    for request in arguments:
        data = bytes.fromhex(request)
        if source:
            from scapy.all import IP, UDP, Ether, raw, sendp
            udp = UDP(sport=client_port, dport=PORT) / data
            if checksum_mode == "zero":
                udp.chksum = 0
            elif checksum_mode == "wrong":
                right = IP(raw(IP(src=source, dst=device) / udp))[UDP].chksum
                udp.chksum = right ^ 0x0101
            sendp(Ether(dst=mac) / IP(src=source, dst=device) / udp, iface="lan0", verbose=False)
        else:
            sender.sendto(data, ("255.255.255.255" if device == "0.0.0.0" else device, PORT))
        print(json.dumps(reply_from(capture, device, client_port, time.time() + wait)), flush=True)


if __name__ == "__main__":
    main()
