// wpa-probe: the Wi-Fi crypto and the WPA key machine driven from outside, for tests with
// independent peers. Never part of the daemon.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Reads one command per line and answers each with one line: lower-case hex or FAIL.
// Returns 0 at the end of the input.
int probe_commands(FILE* in, FILE* out);

// The WPS key operations on hex words ("wsckdf", "wscsession", "wscpsk", "wschash",
// "wscencrypt", "wscdecrypt"): true with the answer, false for FAIL.
bool probe_wsc_key_command(const std::vector<const char*>& words, std::string* answer);

// "wsc enrollee|registrar ...": one WPS context and run driven over stdin and stdout. 0, or
// 2 on a usage error.
int probe_wsc(int argc, char** argv);

// "station IFNAME ...": one key machine on a packet socket until SIGTERM. 0, 1 when the
// interface cannot be used, 2 on a usage error.
int probe_station(int argc, char** argv);
