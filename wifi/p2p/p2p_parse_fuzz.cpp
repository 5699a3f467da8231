// Fuzz target: an element list through the P2P parser, the same bytes as an Action body,
// the Group Info found, the text form and the one-value extractors.
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_ie_dev_addr.h"
#include "wifi/p2p/p2p_scan.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads each octet so that a sanitizer build notices a pointer or length reaching outside its
// buffer. The volatile store keeps the compiler from dropping the loop, and a null pointer is
// skipped.
void touch(const uint8_t* bytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; bytes && i < n; ++i) sum = uint8_t(sum ^ bytes[i]);
    volatile uint8_t sink = sum;
    (void)sink;
}

void touch_message(const P2pMessage& msg) {
    touch(msg.channel_list, msg.channel_list_len);
    touch(msg.group_info, msg.group_info_len);
    touch(msg.group_id, msg.group_id_len);
    touch(msg.noa, msg.noa_len);
    touch(msg.p2p_device_info, msg.p2p_device_info_len);
    // The channel attributes have no length field in the message, so the fixed five octets are
    // read; touch accepts null when one is absent.
    touch(msg.listen_channel, 5);
    touch(msg.operating_channel, 5);
    touch(msg.service_hash, size_t(msg.service_hash_count) * P2P_SERVICE_HASH_LEN);
    touch(msg.adv_service_instance, msg.adv_service_instance_len);
    touch(msg.persistent_ssid, msg.persistent_ssid_len);
    touch(msg.wps_sec_dev_type_list, msg.wps_sec_dev_type_list_len);
    // ssid points at the whole element, so the length is its second octet and the name starts
    // after it.
    if (msg.ssid) touch(msg.ssid + 2, msg.ssid[1]);
    if (strlen(msg.device_name) > P2P_MAX_DEV_NAME) abort();
    P2pGroupInfo info;
    if (p2pcore_group_info_parse(msg.group_info, msg.group_info_len, &info) == 0) {
        // Checked before the loop, because num_clients is what bounds the indexing of info.client.
        if (info.num_clients > P2P_MAX_GROUP_ENTRIES) abort();
        for (size_t i = 0; i < info.num_clients; i++) {
            touch(info.client[i].dev_name, info.client[i].dev_name_len);
            touch(info.client[i].sec_dev_types, info.client[i].num_sec_dev_types * 8u);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    P2pMessage msg{};
    if (p2pcore_parse_ies(data, size, &msg) == 0) {
        touch_message(msg);
        if (msg.p2p_attributes) {
            char text[300];
            int n = p2pcore_attr_text(msg.p2p_attributes, text, text + sizeof text);
            // The returned length must fit with its terminator and agree with strlen, so neither
            // truncation nor an embedded zero octet passes.
            if (n < 0 || size_t(n) >= sizeof text || strlen(text) != size_t(n)) abort();
            touch(p2pcore_ie_dev_addr(msg.p2p_attributes), 6);
            p2pcore_ie_group_capab(msg.p2p_attributes);
            p2pcore_ie_cross_connect_disallowed(msg.p2p_attributes);
        }
        p2pcore_parse_free(&msg);
    } else if (msg.p2p_attributes || msg.wps_attributes) {
        abort(); // a failed parse leaves nothing owned
    }
    P2pMessage action;
    // The same input read with the Action body layout; the message is used and freed only after a
    // successful parse.
    if (p2pcore_parse(data, size, &action) == 0) {
        touch_message(action);
        p2pcore_parse_free(&action);
    }
    uint8_t address[6];
    p2pcore_ies_copy_dev_addr(data, size, address);
    // Deliberately short, so that longer text has to meet the end of the buffer.
    char small[40];
    p2pcore_ie_text(data, size, small, small + sizeof small);
    return 0;
}
