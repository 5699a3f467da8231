#!/usr/bin/python3
"""The Wi-Fi benchmark: printsrvd over simair's nl80211 kernel with scripted peers, each
figure beside the floor the air sets, in one table.

    /usr/bin/python3 bench/wifi_bench.py [--build DIR] [--runs N] [--parts station,load,ap]

Parts: station (cold start, warm join, scan, deauthentication, roam: wifi_station_bench.py),
load (Enterprise joins, scans of many BSSes, idle CPU, memory: wifi_load_bench.py) and ap
(the device as access point and group owner: wifi_ap_bench.py). A part whose module is not
there is left out with a line on standard error. Run as root once the build directory
(build-release by default) is built.
"""
import argparse
import importlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from wifi_figures import print_table  # noqa: E402

PARTS = {"station": "wifi_station_bench", "load": "wifi_load_bench", "ap": "wifi_ap_bench"}


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-release", help="the build directory")
    parser.add_argument("--runs", type=int, default=5, help="runs of each figure")
    parser.add_argument("--parts", default=",".join(PARTS),
                        help="the parts to run, of " + ", ".join(PARTS))
    options = parser.parse_args(arguments)
    wanted = [part for part in options.parts.split(",") if part]
    unknown = [part for part in wanted if part not in PARTS]
    if unknown:
        parser.error(f"no part {', '.join(unknown)}")
    figures = []
    for part in wanted:
        try:
            module = importlib.import_module(PARTS[part])
        except ModuleNotFoundError as missing:
            if missing.name != PARTS[part]:
                raise
            print(f"wifi_bench: no {PARTS[part]}.py: the {part} part is left out", file=sys.stderr)
            continue
        figures += module.figures(options.build, options.runs)
    print_table(figures)


if __name__ == "__main__":
    main(sys.argv[1:])
