// The IEEE 802.1X authenticator of a BSS as the access-point core reaches it: its set-up and
// teardown, received EAPOL frames, the per-station session with its port, transmit status and
// MIB text.
//
// EAPOL-Key frames of WPA go to the WPA authenticator; a session exists only for a station
// that uses 802.1X (WPS, or an 802.1X network), and the session calls do nothing without one.
#pragma once

#include <cstddef>
#include <cstdint>

struct ApBss;
struct ApStation;
struct EapolAuthSession;

// The BSS's authenticator: 0, or -1; released.
int ap8021x_init(ApBss* bss);
void ap8021x_deinit(ApBss* bss);

// One received EAPOL frame from the address.
void ap8021x_receive(ApBss* bss, const uint8_t* sa, const uint8_t* frame, size_t length);

// 802.1X for a station that (re)associated; its session and saved early frame released.
void ap8021x_new_station(ApBss* bss, ApStation* sta);
void ap8021x_free_station(ApBss* bss, ApStation* sta);

// The station's authorization changed.
void ap8021x_set_port_authorized(ApBss* bss, ApStation* sta, int authorized);

// The session's port enabled and valid flags, and its pre-authentication flag (nothing
// without a session).
void ap8021x_port_enabled(EapolAuthSession* session, int enabled);
void ap8021x_port_valid(EapolAuthSession* session, int valid);
void ap8021x_pre_auth(EapolAuthSession* session, int pre_auth);

// An EAPOL frame of the type with the body to the station (not to a pre-authenticating one).
void ap8021x_send(ApBss* bss, ApStation* sta, uint8_t type, const uint8_t* data, size_t length);

// The transmit status of a data frame to the station: 1 when it was an EAPOL frame of the
// session, else 0.
int ap8021x_tx_status(ApBss* bss, ApStation* sta, const uint8_t* frame, size_t length, int ack);

// The station's 802.1X MIB lines: the length written, or a negative value.
int ap8021x_mib_sta(ApBss* bss, ApStation* sta, char* buffer, size_t size);
