// The shapes of the device configuration rows, and the Wi-Fi rows that 1.3.6.1.4.1.4417.2
// and 1.3.6.1.4.1.4417.3 both have (11.c.0, with the same access).
#pragma once

#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"

namespace device_columns {

// Keys and their handlers.
constexpr MibColumn on_off(const char* suffix, const char* key) {
    // These shorthands fix type, length and handler together, so a row names just its OID suffix
    // and key and cannot pair a key with the wrong handler.
    return mib_key(suffix, key, SNMP_INTEGER, 1, MIB_HANDLER_ON_OFF);
}
// The length is a parameter here because texts differ in size, unlike the one-byte numbers and the
// four-byte address.
constexpr MibColumn secret(const char* suffix, const char* key, uint16_t length) {
    return mib_key(suffix, key, MIB_TEXT, length, MIB_HANDLER_SECRET);
}
constexpr MibColumn host_address(const char* suffix, const char* key) {
    return mib_key(suffix, key, SNMP_IPADDRESS, 4, MIB_HANDLER_HOST_ADDRESS);
}
constexpr MibColumn emulation(const char* suffix, const char* key) {
    return mib_key(suffix, key, SNMP_INTEGER, 1, MIB_HANDLER_EMULATION);
}

// The Wi-Fi handler's rows: the storage is the item the row shows.
enum WifiItem : uint8_t {
    WIFI_WEPKEY2 = 3,
    WIFI_WEPKEY3 = 4,
    WIFI_WEPKEY4 = 5,
    // The item number does not follow the key number: keys 2 to 4 are items 3 to 5 and key 1 is
    // item 6. Use the names rather than arithmetic.
    WIFI_WEPKEY1 = 6,
    WIFI_PSK = 7,
    WIFI_LEVEL = 8,
    WIFI_SPEED = 9,
    WIFI_STATUS = 10,
    WIFI_ADAPTER = 11,
    WIFI_NETWORK = 12,
    WIFI_SERIAL = 13,
    WIFI_EAP_PASSWORD = 14,
};
constexpr MibColumn wifi_secret(const char* suffix, const char* key, uint16_t length,
                                WifiItem item) {
    // Built as an ordinary text key first, then switched to cell storage whose start holds the
    // item. The start is thus a selector for the Wi-Fi handler, not an offset: the row of
    // wifi_wepkey2 carries 3.
    MibColumn column = mib_key(suffix, key, MIB_TEXT, length, MIB_HANDLER_WIFI);
    column.storage = MibStorage::Cell;
    column.start = item;
    return column;
}
constexpr MibColumn wifi_status(const char* suffix, const char* name, uint8_t type, WifiItem item) {
    // The item travels as the row's constant, and the handler set next makes it a selector instead
    // of the value shown. Texts get 64 bytes, numbers 1. The name is added by hand, since
    // mib_constant takes none.
    MibColumn column = mib_constant(suffix, item, type, type == MIB_TEXT ? 64 : 1);
    column.handler = MIB_HANDLER_WIFI;
    column.name = name;
    return column;
}

// Rows stand in ascending numeric OID order, the order of a GETNEXT walk, so 11.9.0 comes before
// 11.10.0. Put a new row in its numeric place; 4 and 7 are unused here. Both groups share this
// array, so a change shows in both.
constexpr MibColumn WIFI[] = {
    mib_number_key("11.1.0", "wifi_mode", 2).absent(),
    mib_cell("11.2.0", 0, 2),
    mib_text_key("11.3.0", "wifi_name", 32).absent(),
    mib_number_key("11.5.0", "wifi_encrypt", 2).absent(),
    wifi_secret("11.6.0", "wifi_wepkey1", 28, WIFI_WEPKEY1).absent(),
    wifi_status("11.8.0", "wvlan_level", SNMP_INTEGER, WIFI_LEVEL).absent(),
    wifi_status("11.9.0", "wvlan_speed", MIB_TEXT, WIFI_SPEED).absent(),
    wifi_status("11.10.0", "wvlan_status", SNMP_INTEGER, WIFI_STATUS).absent(),
    wifi_status("11.11.0", "wvlan_manufacturer", MIB_TEXT, WIFI_ADAPTER).absent(),
    wifi_status("11.12.0", "wvlan_current_name", MIB_TEXT, WIFI_NETWORK).absent(),
    wifi_status("11.13.0", "wvlan_pcmcia_serial", MIB_TEXT, WIFI_SERIAL).absent(),
    mib_number_key("11.14.0", "wifi_keyid", 2).absent(),
    wifi_secret("11.15.0", "wifi_wepkey2", 28, WIFI_WEPKEY2).absent(),
    wifi_secret("11.16.0", "wifi_wepkey3", 28, WIFI_WEPKEY3).absent(),
    wifi_secret("11.17.0", "wifi_wepkey4", 28, WIFI_WEPKEY4).absent(),
    mib_number_key("11.18.0", "eap_auth_type", 2),
    mib_text_key("11.19.0", "eap_auth_name", 64),
    wifi_secret("11.20.0", "eap_auth_pwd", 64, WIFI_EAP_PASSWORD),
    wifi_secret("11.21.0", "wifi_psk", 64, WIFI_PSK),
    on_off("11.22.0", "wifi_roaming"),
    mib_number_key("11.23.0", "eap_auth_inner", 2),
    mib_number_key("11.24.0", "eap_auth_opt", 2),
    mib_text_key("11.25.0", "eap_auth_anonymous_name", 64),
    mib_text_key("11.26.0", "eap_auth_wpa_addon", 256),
    mib_number_key("11.27.0", "wifi_dbm2roam", 2).absent(),
};

} // namespace device_columns
