// The reader of the air's association lines for the test radio (board/simair/assoc_face.h):
// "auth", "auth-timeout", "assoc", "assoc-reject", "assoc-timeout", "deauth" and "disassoc".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class AirAssocKind {
    Auth,         // auth BSSID STATUS IES
    AuthTimeout,  // auth-timeout BSSID
    Assoc,        // assoc BSSID FREQ REQIES RESPIES BEACONIES
    AssocReject,  // assoc-reject BSSID STATUS RESPIES
    AssocTimeout, // assoc-timeout BSSID
    Deauth,       // deauth PEER REASON
    Disassoc,     // disassoc PEER REASON
};

struct AirAssocLine {
    AirAssocKind kind;
    uint8_t peer[6];
    int freq = 0;
    uint16_t code = 0; // the status or the reason
    std::vector<uint8_t> ies;        // the answer's elements (assoc: the response's)
    std::vector<uint8_t> req_ies;    // assoc: the request's
    std::vector<uint8_t> beacon_ies; // assoc: the Beacon's
};

// One line (hex elements, "-" for none): true when it is one of those whole.
bool air_assoc_line_parse(const char* line, size_t length, AirAssocLine* out);

// The first word of a line is one of them.
bool air_assoc_line_word(const char* word, size_t length);
