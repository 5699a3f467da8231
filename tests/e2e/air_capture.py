"""The records of simair's captures, read without a dissector: pcap in the byte order of the
machine that wrote it; the air's (sim/air.pcap) of radiotap link type."""
import struct

PCAP_MAGIC = 0xA1B2C3D4
LINKTYPE_IEEE802_11_RADIOTAP = 127


def is_beacon_from(frame, source):
    """Whether the 802.11 frame is a Beacon from source (an address as text)."""
    # A Beacon's frame control is 0x80; its source address is at 10.
    return frame[:1] == b"\x80" and frame[10:16] == bytes.fromhex(source.replace(":", ""))


def pcap_records(path, link_type):
    """(seconds since the epoch, record) of each record of one of simair's captures, which must
    be of the link type; a record the air is still writing, and a file whose header is not
    written yet, give nothing yet."""
    with open(path, "rb") as capture:
        data = capture.read()
    if len(data) < 24:
        return []
    magic, _, _, _, _, _, found = struct.unpack_from("=IHHiIII", data)
    assert magic == PCAP_MAGIC and found == link_type, (magic, found)
    records = []
    position = 24
    while position + 16 <= len(data):
        seconds, microseconds, captured, _ = struct.unpack_from("=IIII", data, position)
        record = data[position + 16:position + 16 + captured]
        position += 16 + captured
        if len(record) < captured:
            break
        records.append((seconds + microseconds / 1e6, record))
    return records


def air_frames(path):
    """(seconds since the epoch, 802.11 frame without its radiotap header) of each record of
    the air capture (see pcap_records)."""
    frames = []
    for at, record in pcap_records(path, LINKTYPE_IEEE802_11_RADIOTAP):
        if len(record) < 4:
            break
        # The radiotap header's length is little-endian whatever the file's order.
        radiotap_length = struct.unpack_from("<H", record, 2)[0]
        frames.append((at, record[radiotap_length:]))
    return frames
