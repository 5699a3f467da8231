// The access point's answers to the control interface and its small services: the station
// MIB text and the station commands, the channel-switch command's parser, stop-AP and the
// PMKSA cache; the neighbour-report database with the own report; radio measurement; the
// Probe Request callbacks; the built-in EAP users of WPS; the authentication-server hooks.
#pragma once

#include "wifi/ap/ap_records.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

// The station's MIB text into the buffer: the length written (each piece only when it fits;
// the text ends at the first that does not).
int apctrl_sta_mib(ApBss* bss, ApStation* sta, char* buffer, size_t size);

// STA-FIRST, STA and STA-NEXT: the MIB of the first station (empty without one), of the
// station named by the text (-1 for an unknown station or words after the address, "FAIL\n"
// for a bad address), of the station after it (empty at the end; "FAIL\n" for a bad address
// or an unknown station). The length written.
int apctrl_sta_first(ApBss* bss, char* buffer, size_t size);
int apctrl_sta(ApBss* bss, const char* text, char* buffer, size_t size);
int apctrl_sta_next(ApBss* bss, const char* text, char* buffer, size_t size);

// DEAUTHENTICATE and DISASSOCIATE: "ADDR [reason=N] [test=N] [tx=0]". 0, or -1.
int apctrl_deauthenticate(ApBss* bss, const char* text);
int apctrl_disassociate(ApBss* bss, const char* text);

// CHAN_SWITCH: "COUNT FREQ [center_freq1=N] [center_freq2=N] [bandwidth=N]
// [sec_channel_offset=N] [ht] [vht] [blocktx]" into the zeroed settings. 0, or -1.
int apctrl_csa_parse(const char* text, CsaSettings* settings);

// Stops beaconing: the driver's result, 0 without the operation.
int apctrl_stop_ap(ApBss* bss);

// The PMKSA cache of the BSS's authenticator: its text (the length written), its flush.
int apctrl_pmksa_list(ApBss* bss, char* buffer, size_t size);
void apctrl_pmksa_flush(ApBss* bss);

// The neighbour database: set (found or new entry, buffers copied; 0, or -1), get, remove
// (0, or -1 when absent), emptied.
int apnbr_set(ApBss* bss, const uint8_t* bssid, const uint8_t* ssid, size_t ssid_len,
              const ByteBuffer* nr, const ByteBuffer* lci, const ByteBuffer* civic);
ApNeighbor* apnbr_get(ApBss* bss, const uint8_t* bssid, const uint8_t* ssid, size_t ssid_len);
int apnbr_remove(ApBss* bss, const uint8_t* bssid, const uint8_t* ssid, size_t ssid_len);
void apnbr_free_all(ApBss* bss);

// The own neighbour report of the BSS, stored in the database when neighbour reports are on.
void apnbr_update_own_report(ApBss* bss);

// A Radio Measurement Action frame (the whole frame).
void aprrm_handle(ApBss* bss, const uint8_t* frame, size_t length);

// Empties the neighbour database and ends the measurement requests.
void aprrm_clean(ApBss* bss);

// Timer handlers of the LCI and range requests (first context: the BSS).
void aprrm_lci_req_timeout(void* bss, void* unused);
void aprrm_range_req_timeout(void* bss, void* unused);

// Registers a Probe Request callback: 0, or -1 when the array cannot grow.
int apbss_add_probe_req_cb(ApBss* bss, ApProbeReqFn cb, void* ctx);

// A built-in EAP user of the server.
struct ApEapUserRecord {
    struct {
        int vendor;
        uint32_t method;
    } methods[8];
    const uint8_t* password;
    size_t password_len;
    int phase2;
    int force_version;
};

// The user record for the identity (WPS's two identities, then the configured users), or
// nullptr. The record belongs to the module and is rewritten at the next call.
const ApEapUserRecord* apeap_user_get(ApBss* bss, const uint8_t* identity, size_t identity_len,
                                      int phase2);

// The authentication server's hooks (nothing runs: there is no RADIUS server).
int apauthsrv_init(ApBss* bss);
void apauthsrv_deinit(ApBss* bss);
