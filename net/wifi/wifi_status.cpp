// Until the Wi-Fi control client is built the supplicant is never reached: these give what
// an unreachable supplicant gives. Only the adapter's USB ids are known, from the bring-up.
#include "net/wifi/wifi_status.h"

#include "core/text_writer.h"
#include "net/ip/net_init.h"

namespace {

int no_value(char* output, size_t size) {
    if (size > 0) output[0] = '\0';
    return 0;
}

} // namespace

void wifi_status_query(DataBlock* reply) {
    *reply = DataBlock{};
}

int wifi_status_wpa_state(const char*, int, char* output, size_t size) {
    return no_value(output, size);
}

int wifi_status_ssid(const char*, int, char* output, size_t size) {
    return no_value(output, size);
}

int wifi_reply_value(const char*, const char*, int, char* output, size_t size) {
    return no_value(output, size);
}

int wvlan_get_level(const char*, int, int* level, int* noise) {
    *level = 0;
    *noise = 0;
    return 0;
}

int wifi_usb_ids_text(char* output, size_t size) {
    TextWriter out(output, size);
    out.format("%s / %s", wifi_adapter_vendor(), wifi_adapter_product());
    return int(out.length());
}

int wifi_stats_text(char* buffer, size_t size, int) {
    return no_value(buffer, size);
}
