"""Joins the print server's Wi-Fi Direct group on the simulated air as a phone would, from the
LAN namespace of `PRINTSRV_WIFI=ap tools/run-board` (Debian's /usr/bin/python3 for scapy):

    ip netns exec psboard-lan /usr/bin/python3 tests/e2e/join_group.py /tmp/printsrv-board

It reads the group's network name, frequency and address (STATUS) and its pass phrase
(P2P_GET_PASSPHRASE) from wlan0's control socket under the board root, puts a P2P device
"phone" with lan0's address on the air and joins the group with the pass phrase (open
authentication, an Association Request with the P2P element, the 4-way handshake): the LAN
namespace's traffic then comes from a joined client, and reaches the device through the
group. It prints each step's answer and "joined", or what failed (exit status 1). The phone
keeps lan0's own address: the group gives out none (run-board's group owner has no address
pool)."""
import json
import os
import socket
import sys

from air_p2p import P2pDevice

LAN_INTERFACE = "lan0"
REPLY_SECONDS = 20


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


def main(board_root):
    status = dict(line.split("=", 1) for line in
                  control_request(board_root, "STATUS").splitlines() if "=" in line)
    passphrase = control_request(board_root, "P2P_GET_PASSPHRASE").strip()
    if passphrase in ("", "FAIL") or not {"ssid", "bssid", "freq"} <= status.keys():
        sys.exit(f"no Wi-Fi Direct group runs on wlan0: STATUS {status}, P2P_GET_PASSPHRASE "
                 f"{passphrase or 'no reply'}")
    ssid, bssid, freq = status["ssid"], status["bssid"], int(status["freq"])
    print(f"group {ssid!r} of {bssid} on {freq} MHz; phone {lan_address()}")
    phone = P2pDevice(board_root, "phone", lan_address(), freq, device_name=b"Phone")
    try:
        joined = phone.join(bssid, ssid.encode(), passphrase)
    finally:
        phone.close()
    # The answers' status, without the keys the handshake made.
    for step in ("auth", "assoc", "handshake"):
        answer = joined.get(step) or {}
        print(f"{step}: " + json.dumps({name: value for name, value in answer.items()
                                        if name in ("status", "aid", "message_1", "mic_3",
                                                    "deauth", "gtk_index")}))
    if not joined.get("handshake", {}).get("mic_3"):
        sys.exit("the join failed")
    print("joined")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: join_group.py BOARD_ROOT")
    main(sys.argv[1])
