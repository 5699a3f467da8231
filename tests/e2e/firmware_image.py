#!/usr/bin/python3
"""Builds a firmware update image for a device, as the maker's build does.

The image is a 128-byte header followed by the payload. The header holds "QVDF", the type
"RTFS", the payload's CRC and length (big-endian), the version and up to 15 compatibility
entries (hardware project, 3 bytes little-endian, and the hardware version byte
major << 4 | minor). The device comes from its product description
(/proc/product_params of a board root).

The CRC is zlib's CRC-32 without its initial and final inversion, computed here with
zlib so that it is independent of the daemon's own table.

    firmware_image.py --product ROOT/proc/product_params --payload FILE -o IMAGE
    firmware_image.py --project 303 --hw-version 0x20 --payload-size 70000 -o IMAGE

Options that spoil an image on purpose (--crc-xor, --length, --magic, --type) make the
refused cases of the tests.
"""
import argparse
import struct
import sys
import zlib

HEADER_SIZE = 128


def raw_crc(data):
    """The reflected CRC-32 started from 0 and without the final inversion."""
    return ~zlib.crc32(data, 0xFFFFFFFF) & 0xFFFFFFFF


def read_product(path):
    """hw_project and the hardware version byte from a product description."""
    values = {}
    with open(path) as product:
        for line in product:
            key, equals, value = line.rstrip("\n").partition("=")
            if equals:
                values[key] = value
    project = int(values.get("hw_project", "0"))
    version = (int(values.get("hw_major", "0")) << 4 | int(values.get("hw_minor", "0"))) & 0xFF
    return project, version


def build(payload, devices, version=(10, 4, 17), crc_xor=0, length=None, magic=b"QVDF",
          image_type=b"RTFS"):
    """The image for payload, compatible with devices: a list of (project, version byte)."""
    if len(devices) > 15:
        raise ValueError("at most 15 compatibility entries")
    header = bytearray(HEADER_SIZE)
    header[0:4] = magic
    header[4:8] = image_type
    struct.pack_into(">II", header, 8, raw_crc(payload) ^ crc_xor,
                     len(payload) if length is None else length)
    struct.pack_into(">BBH", header, 32, *version)
    for index, (project, hw_version) in enumerate(devices):
        offset = 68 + 4 * index
        header[offset:offset + 3] = project.to_bytes(3, "little")
        header[offset + 3] = hw_version
    return bytes(header) + payload


def test_payload(size):
    return bytes((i * 7 + i // 251) & 0xFF for i in range(size))


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--product", help="product description naming the device")
    parser.add_argument("--project", type=int, help="hardware project (instead of --product)")
    parser.add_argument("--hw-version", type=lambda text: int(text, 0), default=0x20)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--payload", help="file holding the payload")
    source.add_argument("--payload-size", type=int, help="a generated payload of this size")
    parser.add_argument("--version", default="10.4.17")
    parser.add_argument("--crc-xor", type=lambda text: int(text, 0), default=0)
    parser.add_argument("--length", type=lambda text: int(text, 0))
    parser.add_argument("--magic", default="QVDF")
    parser.add_argument("--type", default="RTFS")
    parser.add_argument("-o", "--output", required=True)
    options = parser.parse_args(arguments)

    if options.product:
        device = read_product(options.product)
    elif options.project is not None:
        device = (options.project, options.hw_version)
    else:
        parser.error("--product or --project is needed")
    if options.payload:
        with open(options.payload, "rb") as payload_file:
            payload = payload_file.read()
    else:
        payload = test_payload(options.payload_size)
    version = tuple(int(number) for number in options.version.split("."))
    image = build(payload, [device], version, options.crc_xor, options.length,
                  options.magic.encode(), options.type.encode())
    with open(options.output, "wb") as output:
        output.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
