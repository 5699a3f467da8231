"""Browses the print services of the LAN with python3-zeroconf, as a Bonjour browser does
(run with Debian's /usr/bin/python3 in the LAN namespace):

    mdns_browse.py [SECONDS [COUNT]]  browse, resolve, print one JSON line per instance:
                                      {"type", "name", "server", "addresses", "port", "txt"}
                                      (with COUNT: once COUNT instances and a second without
                                      a new one have passed, at most SECONDS)
    mdns_browse.py --watch SECONDS    print one JSON line per event as it happens:
                                      {"event": "added"|"removed", "type", "name", "at"}
"""
import json
import sys
import threading
import time

from zeroconf import ServiceBrowser, ServiceStateChange, Zeroconf

TYPES = ["_printer._tcp.local.", "_pdl-datastream._tcp.local.", "_ipp._tcp.local.",
         "_ipps._tcp.local.", "_http._tcp.local."]


def txt_strings(raw):
    strings, at = [], 0
    while at < len(raw):
        strings.append(raw[at + 1:at + 1 + raw[at]].decode(errors="replace"))
        at += 1 + raw[at]
    return strings


def main(arguments):
    watch = arguments[:1] == ["--watch"]
    if watch:
        arguments = arguments[1:]
    seconds = float(arguments[0]) if arguments else 5.0
    count = int(arguments[1]) if len(arguments) > 1 and not watch else None
    zeroconf = Zeroconf()
    found = {}
    lock = threading.Lock()  # the browsers call in from their own threads

    def changed(zeroconf, service_type, name, state_change):
        with lock:
            if watch and state_change in (ServiceStateChange.Added, ServiceStateChange.Removed):
                event = "added" if state_change is ServiceStateChange.Added else "removed"
                print(json.dumps({"event": event, "type": service_type, "name": name,
                                  "at": time.time()}), flush=True)
            if state_change is ServiceStateChange.Added:
                found[name] = service_type
                last_found[0] = time.monotonic()

    last_found = [time.monotonic()]
    browsers = [ServiceBrowser(zeroconf, kind, handlers=[changed]) for kind in TYPES]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with lock:
            if (count is not None and len(found) >= count and
                    time.monotonic() - last_found[0] >= 1.0):
                break
        time.sleep(0.05)
    if not watch:
        for name, service_type in sorted(found.items()):
            info = zeroconf.get_service_info(service_type, name, 10000)
            if not info:
                continue
            print(json.dumps({"type": service_type, "name": name, "server": info.server,
                              "addresses": info.parsed_addresses(), "port": info.port,
                              "txt": txt_strings(info.text or b"")}), flush=True)
    for browser in browsers:
        browser.cancel()
    zeroconf.close()


if __name__ == "__main__":
    main(sys.argv[1:])
