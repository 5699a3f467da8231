"""The station commands the daemon gave simair's nl80211 kernel, from the kernel's record
(sim/nl80211.pcap), read without a dissector (tshark names the flags attribute but not the
mask and set inside it): netlink link type, a 16-byte cooked header before each message;
netlink, generic netlink and nl80211 attributes in host order."""
import struct

from air_capture import pcap_records

LINKTYPE_NETLINK = 253
COOKED_LENGTH = 16
NLM_F_REQUEST = 0x1
# linux/nl80211.h: the station commands, the attributes read, the station flag bits.
SET_STATION, NEW_STATION, DEL_STATION = 18, 19, 20
ATTR_MAC, ATTR_STA_FLAGS2 = 6, 67
FLAG_AUTHORIZED = 1 << 1


def attributes(data):
    """{type: bytes} of a run of netlink attributes (nested ones left whole)."""
    found = {}
    at = 0
    while at + 4 <= len(data):
        length, kind = struct.unpack_from("=HH", data, at)
        if length < 4 or at + length > len(data):
            break
        found[kind & 0x3FFF] = data[at + 4:at + length]
        at += (length + 3) & ~3
    return found


def station_commands(path, mac):
    """(seconds since the epoch, command, mask, set) of each station command the daemon sent
    for the address (text), in order; mask and set are the station flag bits of the command
    (0 and 0 when it names none, as DEL_STATION)."""
    wanted = bytes.fromhex(mac.replace(":", ""))
    commands = []
    for at, record in pcap_records(path, LINKTYPE_NETLINK):
        message = record[COOKED_LENGTH:]
        if len(message) < 20:
            continue
        length, _, flags = struct.unpack_from("=IHH", message)
        command = message[16]
        if not flags & NLM_F_REQUEST or command not in (SET_STATION, NEW_STATION, DEL_STATION):
            continue
        found = attributes(message[20:length])
        if found.get(ATTR_MAC) != wanted:
            continue
        mask, value = struct.unpack("=II", found[ATTR_STA_FLAGS2][:8]) \
            if len(found.get(ATTR_STA_FLAGS2, b"")) >= 8 else (0, 0)
        commands.append((at, command, mask, value))
    return commands


def authorizing(commands):
    """The commands of station_commands() that authorize the station."""
    return [entry for entry in commands if entry[2] & entry[3] & FLAG_AUTHORIZED]
