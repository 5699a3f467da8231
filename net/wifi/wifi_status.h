// The Wi-Fi side as the status pages, the SNMP agent and the interface status line read it:
// the supplicant's STATUS reply and single values of it, the signal of the access point in
// use, the adapter's USB ids and the statistics block.
//
// The Wi-Fi control client is not built yet: until it is, the supplicant is never reached,
// so the reply is empty and every value taken from it is empty or 0.
#pragma once

#include "core/data_block.h"

#include <cstddef>

// The supplicant's STATUS reply in a heap block that the caller releases with
// data_block_release; an empty block (no data) when the supplicant cannot be reached. May
// wait for the reply.
void wifi_status_query(DataBlock* reply);

// The value of the first line of the reply that begins with "wpa_state=" or "ssid=", cut to
// fit output (size bytes, the terminator included); returns its length, 0 with an empty
// output when no line begins so.
int wifi_status_wpa_state(const char* reply, int length, char* output, size_t size);
int wifi_status_ssid(const char* reply, int length, char* output, size_t size);
// The same for any key ("bssid=").
int wifi_reply_value(const char* key, const char* reply, int length, char* output, size_t size);

// 1 with the level and noise of the access point the reply names as connected; 0 (both 0)
// when there is none. May wait for the site-survey list.
int wvlan_get_level(const char* reply, int length, int* level, int* noise);

// "%s / %s" with the Wi-Fi adapter's USB vendor and product ids, bounded by size; returns
// the length.
int wifi_usb_ids_text(char* output, size_t size);

// The Wi-Fi statistics block (HTML for mode 2, nothing in other modes) while Wi-Fi hardware
// is present, bounded by size; returns the length. May wait for a scan.
int wifi_stats_text(char* buffer, size_t size, int mode);
