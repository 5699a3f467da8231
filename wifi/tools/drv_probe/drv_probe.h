// drv-probe: one Wi-Fi driver back-end opened by name through the driver table and driven
// from outside, for tests against a kernel (simair's on the simulated board). Never part of
// the daemon.
//
//   drv-probe --driver NAME IFNAME
//
// Prints each driver event as "event NAME key=value..." (addresses as MAC texts, frames in
// hex, ack=0|1) and each control event as "msg LEVEL TEXT"; standard input takes one command
// per line (drv_probe_commands.cpp), each answered "ok", "fail N" or its text. The end of
// input closes the back-end.
#pragma once

#include <string>

struct DriverOps;

struct DrvProbe {
    const DriverOps* ops = nullptr;
    void* global = nullptr;
    void* priv = nullptr;
    std::string ifname;
};

// Prints the events the back-end reports (the core's observer and the event sink).
void drv_probe_watch_events();

// Runs one command line; the answer without its newline.
std::string drv_probe_command(DrvProbe& probe, const std::string& line);
