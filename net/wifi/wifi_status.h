// The Wi-Fi side as the status pages, the SNMP agent and the interface status line read it:
// the supplicant's STATUS reply and single values of it, the signal of the access point in
// use, the adapter's USB ids, the link status text and the statistics block with the site
// survey. Texts that come from the air (network names, flags, the STATUS reply, element
// bytes) reach HTML only escaped.
#pragma once

#include "core/data_block.h"

#include <cstddef>

class TextWriter;
struct WifiStation;

// The supplicant's STATUS reply in a heap block that the caller releases with
// data_block_release; an empty block (no data) when the supplicant cannot be reached. May
// wait for the reply.
void wifi_status_query(DataBlock* reply);

// The value of the first line of the reply that begins with the key (up to the end of that
// line), cut to fit output (size bytes, the terminator included); returns its length, 0 with
// an empty output when no line begins so.
int wifi_reply_value(const char* key, const char* reply, int length, char* output, size_t size);
// The same for "wpa_state=", "ssid=", "p2p_device_address=" and "uuid=".
int wifi_status_wpa_state(const char* reply, int length, char* output, size_t size);
int wifi_status_ssid(const char* reply, int length, char* output, size_t size);
int wifi_status_p2p_address(const char* reply, int length, char* output, size_t size);
int wifi_status_uuid(const char* reply, int length, char* output, size_t size);

// 1 with the level and noise of the site-survey entry of the BSSID that the reply names as
// connected ("bssid=" within its first 64 bytes); 0 (both 0) when the reply names none or no
// entry matches. May wait for the site-survey list.
int wvlan_get_level(const char* reply, int length, int* level, int* noise);

// "%s / %s" with the Wi-Fi adapter's USB vendor and product ids, bounded by size; returns
// the length.
int wifi_usb_ids_text(char* output, size_t size);

// A signal level in dBm as the percentage its signal picture shows: 100 for -44 and above,
// 80 for -64 to -45, 60 for -74 to -65, 40 for -84 to -75, 20 for -89 to -85, 0 below -89.
int wifi_dbm_to_percent(int dbm);

// The Wi-Fi side of the link status text (HTML with the signal image when localised):
// "Infra" with the configured network's (or the first) survey entry, or "SoftAP" with the
// SSID of the STATUS reply. Bounded by size; returns the length.
int wifi_link_text(char* buffer, size_t size, int localised);

// Refreshes the site survey when a scan is due (waiting for its results) and, in mode 2,
// writes the block "Wireless Network Statistic" (hardware ids, the STATUS reply, each
// survey entry with its elements). Bounded by size; returns the length written.
int wvlan_html_stats(char* buffer, size_t size, int mode);

// wvlan_html_stats while Wi-Fi hardware is present, else nothing.
int wifi_stats_text(char* buffer, size_t size, int mode);

// The dump of one entry's elements as the statistics block shows it (escaped for HTML),
// appended to out; stops at an element that runs past the bytes.
void wifi_elements_dump(TextWriter& out, const WifiStation& entry);
