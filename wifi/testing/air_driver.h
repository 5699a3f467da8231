// The test radio: a driver back-end over the simulated air (board/simair) for the tests and
// for printsrvd-air, until the nl80211 back-end runs on the air. It is test equipment: the
// driver table never lists it; supp_test_driver_install puts it where nl80211 would be.
//
// Each interface is a radio of the air named after the interface, registered with the
// interface's own address on 2412 MHz ("radio IFNAME MAC 2412", "listen IFNAME") over the
// air's control socket ROOT/sim/air, from a socket of its own, ROOT/sim/air-IFNAME; what the
// air sends back is read on the event loop. Opening fails when the air does not answer.
//
// It reports the driver flags SME and SANE_ERROR_CODES, the key managements WPA, WPA2,
// WPA-PSK and WPA2-PSK, the ciphers WEP40, WEP104, TKIP and CCMP, open and shared-key
// authentication, 4 SSIDs per scan and no scheduled scans; its modes are 802.11g with
// channels 1-13 and 802.11a with channels 36-48, with their rates and HT.
//
// Driver parameters (blank-separated): "capa=HEX" replaces the driver flags, "radio=NAME"
// names the physical radio (interfaces of one name share it); anything else is refused.
#pragma once

#include "wifi/drivers/driver_ops.h"

extern const DriverOps air_driver_ops;
