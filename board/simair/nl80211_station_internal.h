// What the station faces of simair's nl80211 kernel share among their files: the handlers
// of each group of commands, the handlers of the air's lines, and the pieces of events and
// frames they all write.
#pragma once

#include "board/simair/fake_kernel.h"
#include "board/simair/nl80211_station_faces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace air {

// Scanning (nl80211_scan_faces.cpp).
int face_trigger_scan(FakeKernel& kernel, const KernelRequest& request);
int face_abort_scan(FakeKernel& kernel, const KernelRequest& request);
int face_get_scan(FakeKernel& kernel, const KernelRequest& request);
// "scan-started", "scan-done" and "scan-aborted": true when the line was one of them.
bool scan_line(FakeKernel& kernel, FakeRadio& radio, const std::vector<std::string>& words);

// Joining and leaving (nl80211_join_faces.cpp).
int face_authenticate(FakeKernel& kernel, const KernelRequest& request);
int face_associate(FakeKernel& kernel, const KernelRequest& request);
int face_deauthenticate(FakeKernel& kernel, const KernelRequest& request);
int face_disassociate(FakeKernel& kernel, const KernelRequest& request);
int face_connect(FakeKernel& kernel, const KernelRequest& request);
int face_disconnect(FakeKernel& kernel, const KernelRequest& request);
// The association face's lines: true when the line was one of them.
bool join_line(FakeKernel& kernel, FakeRadio& radio, const std::vector<std::string>& words);

// Keys and signal (nl80211_key_faces.cpp).
int face_new_key(FakeKernel& kernel, const KernelRequest& request);
int face_set_key(FakeKernel& kernel, const KernelRequest& request);
int face_del_key(FakeKernel& kernel, const KernelRequest& request);
int face_set_cqm(FakeKernel& kernel, const KernelRequest& request);
int face_get_station(FakeKernel& kernel, const KernelRequest& request);
int face_get_survey(FakeKernel& kernel, const KernelRequest& request);
// "signal-change DBM above|below": true when the line was one.
bool signal_line(FakeKernel& kernel, FakeRadio& radio, const std::vector<std::string>& words);
// Starts or ends the air's watch of the radio's signal after SET_CQM or a change of the
// association.
void apply_cqm(FakeKernel& kernel, FakeRadio& radio);

// Remembers the interface a command named, for the events that answer it later. False for
// a command that names no interface.
bool station_interface(const KernelRequest& request);

// An event of the radio's station interface (WIPHY, IFINDEX, WDEV).
NlWriter station_event(FakeKernel& kernel, const FakeRadio& radio, uint8_t cmd);
// An event of one of the radio's interfaces: WIPHY, IFINDEX unless it is 0 (a P2P device),
// WDEV.
NlWriter interface_event(FakeKernel& kernel, const FakeRadio& radio, uint8_t cmd, int ifindex,
                         uint64_t wdev);

// A management frame's header: to addr1, from addr2, BSSID addr3.
Bytes management_header(uint8_t subtype, const MacAddress& to, const MacAddress& from,
                        const MacAddress& bssid);
void put_le16(Bytes& out, unsigned value);

// A 6-byte address attribute into *mac: false when it is missing or of another length.
bool attr_mac(const NlAttrs& attrs, uint16_t type, MacAddress* mac);

// Elements as the air's commands take them: hex, or "-" for none.
std::string ies_word(const Bytes& ies);

// Management frame subtypes.
constexpr uint8_t SUBTYPE_ASSOC_RESP = 1;
constexpr uint8_t SUBTYPE_REASSOC_RESP = 3;
constexpr uint8_t SUBTYPE_DISASSOC = 10;
constexpr uint8_t SUBTYPE_AUTH = 11;
constexpr uint8_t SUBTYPE_DEAUTH = 12;

} // namespace air
