// Handler 26: the Wi-Fi rows. Each row's storage is the item it shows; the secrets read
// masked, the status items come from a fresh STATUS reply of the supplicant per read.
#include "snmp/device/device_columns.h"
#include "snmp/device/device_handlers.h"

#include "core/data_block.h"
#include "core/param_table.h"
#include "core/params.h"
#include "net/ip/net_init.h"
#include "net/wifi/wifi_status.h"
#include "snmp/mib/mib_table.h"
#include "snmp/mib2/mib_standard.h"

#include <cstring>

namespace {

using namespace device_columns;

bool is_secret(int item) {
    return (item >= WIFI_WEPKEY2 && item <= WIFI_PSK) || item == WIFI_EAP_PASSWORD;
}

// The supplicant client's state as the status row shows it: 3 connected, 4 and 6 the steps
// before, 1 not connected.
int32_t connection_status() {
    const SnmpNetSources& sources = snmp_net_sources();
    int state = sources.wifi_connection_state ? sources.wifi_connection_state() : 0;
    switch (state) {
    case 2:
        return 3;
    case 3:
    case 4:
        return 4;
    case 5:
    case 6:
        return 6;
    default:
        return 1;
    }
}

// A status item from the reply (empty without Wi-Fi); integers and texts as the row is typed.
void status_item(int item, const char* reply, int length, SnmpValue* value) {
    char text[128] = "";
    switch (item) {
    case WIFI_LEVEL: {
        int level = 0, noise = 0;
        wvlan_get_level(reply, length, &level, &noise);
        value->set_integer(value->type, level);
        return;
    }
    case WIFI_STATUS:
        value->set_integer(value->type, connection_status());
        return;
    case WIFI_ADAPTER:
        wifi_usb_ids_text(text, sizeof text);
        break;
    case WIFI_NETWORK:
        wifi_status_ssid(reply, length, text, sizeof text);
        break;
    default: // speed and adapter serial: no text of their own
        break;
    }
    mib_value_text(value, text);
}

} // namespace

int device_wifi_handler(MibVar* row, SnmpValue* value, int is_set) {
    int item = *static_cast<const uint8_t*>(row->value);
    if (is_set) {
        if (!is_secret(item)) return SNMP_READ_ONLY;
        return mib_key_store(row->name, reinterpret_cast<const char*>(value->data));
    }
    if (is_secret(item)) {
        ParamKey key = row->name ? param_lookup_any(row->name) : ParamKey{};
        const char* text = key ? *static_cast<const char* const*>(param_field(key)) : "";
        mib_value_text(value, text && *text ? "*****" : "");
        return SNMP_NO_ERROR;
    }
    DataBlock reply;
    if (wifi_state() != WIFI_STATE_NONE) wifi_status_query(&reply);
    const char* text = reply.data ? reinterpret_cast<const char*>(reply.data) : "";
    status_item(item, text, reply.data ? reply.length : 0, value);
    data_block_release(&reply);
    return SNMP_NO_ERROR;
}
