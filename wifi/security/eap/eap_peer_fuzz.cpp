// Fuzz target: the EAP peer from RECEIVED to METHOD, for each registered method (the TLS-based
// ones with their handshake on the data; EAP-TLS without a key never starts). The first
// input byte picks the method; the rest is a list of EAP packets (a length byte, then the
// packet), the first of which is made a request of that method, so that the method is
// selected and sees the following ones.
#include "wifi/security/eapol/testing/fuzz_owner.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint8_t METHODS[] = {EAP_TYPE_MD5,  EAP_TYPE_MSCHAPV2, EAP_TYPE_GTC,
                                      EAP_TYPE_OTP,  EAP_TYPE_LEAP,     EAP_TYPE_PEAP,
                                      EAP_TYPE_TTLS, EAP_TYPE_TLS};
    const uint8_t method = METHODS[data[0] % sizeof(METHODS)];
    fuzz_owner::Owner owner;
    owner.settings.fragment_size = 1398;
    const uint8_t identity[] = {1, 1, 0, 5, 1};
    owner.receive(0, identity, sizeof(identity));
    size_t position = 1;
    bool first = true;
    while (position < size) {
        size_t length = data[position++];
        if (length > size - position) length = size - position;
        std::vector<uint8_t> packet(data + position, data + position + length);
        position += length;
        if (first) {
            packet.resize(packet.size() < 5 ? 5 : packet.size());
            packet[0] = 1;
            packet[2] = uint8_t(packet.size() >> 8);
            packet[3] = uint8_t(packet.size());
            packet[4] = method;
            first = false;
        }
        owner.receive(0, packet.data(), packet.size());
        // Answers to credential requests run the stored request again.
        eapolsupp_retry_pending_request(owner.sm);
    }
    return 0;
}
