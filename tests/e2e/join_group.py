"""Joins the print server's Wi-Fi Direct group, or its access point, on the simulated air as a
phone or laptop would, from the LAN namespace of `tools/run-board` on Wi-Fi (Debian's
/usr/bin/python3 for scapy):

    ip netns exec psboard-lan /usr/bin/python3 tests/e2e/join_group.py /tmp/printsrv-board
    ip netns exec psboard-lan /usr/bin/python3 tests/e2e/join_group.py /tmp/printsrv-board PASS
    ip netns exec psboard-lan /usr/bin/python3 tests/e2e/join_group.py /tmp/printsrv-board --open

It reads the network name, frequency and address of what wlan0 runs (STATUS) from wlan0's
control socket under the board root. Without a pass phrase it joins the Wi-Fi Direct group
(`PRINTSRV_WIFI=ap`): it asks for the group's pass phrase (P2P_GET_PASSPHRASE), puts a P2P
device "phone" with lan0's address on the air and joins with an Association Request that
carries the P2P element. With PASS it joins the WPA2-PSK access point (a network of mode 2)
as a plain station "laptop" with lan0's address, with --open the open access point. Each
way: open authentication, association and (but on the open access point) the 4-way
handshake; the LAN namespace's traffic then comes from a joined client, and reaches the
device through it. It prints each step's answer and "joined", or
what failed (exit status 1). The client keeps lan0's own address: neither gives out one
(the print server configures no address pool)."""
import hashlib
import json
import os
import socket
import sys

from air_p2p import P2pDevice
from air_sta import Station

LAN_INTERFACE = "lan0"
REPLY_SECONDS = 20
# The RSN element of a WPA2-PSK station: version 1, CCMP as group and pairwise cipher, PSK.
RSN_CCMP_PSK = "30140100000fac040100000fac040100000fac020000"


def control_request(board_root, text):
    """One request to wlan0's control socket from a socket of our own: the reply."""
    own = os.path.join(board_root, "tmp", f"join-group-{os.getpid()}")
    client = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    try:
        if os.path.exists(own):
            os.unlink(own)
        client.bind(own)
        client.settimeout(REPLY_SECONDS)
        client.sendto(text.encode(), os.path.join(board_root, "var", "wifi", "wlan0"))
        return client.recv(8192).decode(errors="replace")
    finally:
        client.close()
        if os.path.exists(own):
            os.unlink(own)


def lan_address():
    with open(f"/sys/class/net/{LAN_INTERFACE}/address") as address:
        return address.read().strip()


def join_access_point(board_root, status, passphrase):
    """A laptop with lan0's address joins the access point of the STATUS with the pass phrase
    (None: an open access point): each step's answer, as P2pDevice.join gives them."""
    ssid, bssid = status["ssid"].encode(), status["bssid"]
    laptop = Station(board_root, "laptop", lan_address(), int(status["freq"]))
    try:
        joined = {"auth": laptop.auth(bssid)}
        if joined["auth"].get("status") != 0:
            return joined
        joined["assoc"] = laptop.assoc(bssid, ssid.hex(), RSN_CCMP_PSK if passphrase else "-")
        if joined["assoc"].get("status") != 0 or passphrase is None:
            return joined
        pmk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid, 4096, 32)
        joined["handshake"] = laptop.handshake(bssid, pmk, RSN_CCMP_PSK)
        return joined
    finally:
        laptop.close()


def join_group(board_root, status):
    passphrase = control_request(board_root, "P2P_GET_PASSPHRASE").strip()
    if passphrase in ("", "FAIL"):
        sys.exit(f"no Wi-Fi Direct group runs on wlan0: STATUS {status}, P2P_GET_PASSPHRASE "
                 f"{passphrase or 'no reply'}")
    phone = P2pDevice(board_root, "phone", lan_address(), int(status["freq"]),
                      device_name=b"Phone")
    try:
        return phone.join(status["bssid"], status["ssid"].encode(), passphrase)
    finally:
        phone.close()


def main(board_root, passphrase=None):
    status = dict(line.split("=", 1) for line in
                  control_request(board_root, "STATUS").splitlines() if "=" in line)
    if not {"ssid", "bssid", "freq"} <= status.keys():
        sys.exit(f"wlan0 runs no network: STATUS {status}")
    group = passphrase is None
    if passphrase == "--open":
        passphrase = None
    print(f"{'group' if group else 'access point'} {status['ssid']!r} of {status['bssid']} on "
          f"{status['freq']} MHz; {'phone' if group else 'laptop'} {lan_address()}")
    joined = (join_group(board_root, status) if group
              else join_access_point(board_root, status, passphrase))
    # The answers' status, without the keys the handshake made.
    for step in ("auth", "assoc", "handshake"):
        answer = joined.get(step) or {}
        print(f"{step}: " + json.dumps({name: value for name, value in answer.items()
                                        if name in ("status", "aid", "message_1", "mic_3",
                                                    "deauth", "gtk_index", "timeout")}))
    done = (joined.get("assoc", {}).get("status") == 0 if not group and passphrase is None
            else joined.get("handshake", {}).get("mic_3"))
    if not done:
        sys.exit("the join failed")
    print("joined")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: join_group.py BOARD_ROOT [PASSPHRASE|--open]")
    main(*sys.argv[1:])
