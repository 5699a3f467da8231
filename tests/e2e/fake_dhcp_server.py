"""A DHCP server made with scapy that answers every request with faulty replies first: a
wrong transaction id, a reply cut short, and (for the REQUEST) an ACK and a NAK from a
server the device did not choose; then the right reply from 192.0.2.1. It runs in the LAN
namespace and writes one line per request it saw to its standard output.

    fake_dhcp_server.py OFFERED
"""
import sys

from scapy.all import BOOTP, DHCP, IP, UDP, Ether, Raw, conf, sendp, sniff

IFACE = "lan0"
SERVER = "192.0.2.1"
OTHER_SERVER = "192.0.2.99"
conf.verb = 0


def option(packet, name):
    for item in packet[DHCP].options:
        if isinstance(item, tuple) and item[0] == name:
            return item[1]
    return None


def reply(request, kind, yiaddr, server, xid_change=0, cut=0):
    message = bytes(BOOTP(op=2, xid=request[BOOTP].xid ^ xid_change, yiaddr=yiaddr,
                          siaddr=server, chaddr=request[BOOTP].chaddr, flags=0x8000) /
                    DHCP(options=[("message-type", kind), ("server_id", server),
                                  ("lease_time", 3600), ("subnet_mask", "255.255.255.0"),
                                  ("router", SERVER), "end"]))
    if cut:
        message = message[:-cut]
    frame = (Ether(dst="ff:ff:ff:ff:ff:ff") / IP(src=server, dst="255.255.255.255") /
             UDP(sport=67, dport=68) / Raw(message))
    sendp(frame, iface=IFACE)


def handle(offered, packet):
    if BOOTP not in packet or packet[BOOTP].op != 1 or DHCP not in packet:
        return
    kind = option(packet, "message-type")
    if kind == 1:
        print("DISCOVER", flush=True)
        reply(packet, "offer", "192.0.2.201", SERVER, xid_change=1)
        reply(packet, "offer", "192.0.2.202", SERVER, cut=30)
        reply(packet, "offer", offered, SERVER)
    elif kind == 3:
        print("REQUEST", option(packet, "requested_addr"), option(packet, "server_id"),
              flush=True)
        reply(packet, "ack", "192.0.2.203", OTHER_SERVER)
        reply(packet, "nak", "0.0.0.0", OTHER_SERVER)
        reply(packet, "ack", "192.0.2.204", SERVER, cut=30)
        reply(packet, "nak", "0.0.0.0", SERVER, xid_change=1)
        reply(packet, "ack", offered, SERVER)


def main():
    offered = sys.argv[1]
    print("listening", flush=True)
    sniff(iface=IFACE, store=False,
          lfilter=lambda p: UDP in p and p[UDP].dport == 67,
          prn=lambda p: handle(offered, p))


if __name__ == "__main__":
    main()
