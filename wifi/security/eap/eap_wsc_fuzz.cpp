// Fuzz target: the EAP-WSC peer method over a sequence of requests. The first input byte
// picks the role (enrollee with push button or PIN, registrar with a PIN) and the fragment
// size; each following piece becomes one EAP-WSC request: its first byte the op code, its
// second the flags, the rest the length field and data as they come.
#include "wifi/security/eap/eap_wsc.h"
#include "wifi/security/eap/testing/fuzz_pieces.h"
#include "wifi/security/eapol/testing/fuzz_owner.h"
#include "wifi/security/wps/testing/wsc_party.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static char pbc[] = "pbc=1";
    static char pin[] = "pin=12345670";
    const int role = data[0] % 3;
    wsc_test::Party party(1, false);
    fuzz_owner::Owner owner(0, party.wps);
    free(owner.settings.identity);
    const char* identity = role == 2 ? EAPWSC_ID_REGISTRAR : EAPWSC_ID_ENROLLEE;
    owner.settings.identity = fuzz_owner::text_copy(identity);
    owner.settings.identity_len = strlen(identity);
    owner.settings.phase1 = role == 0 ? pbc : pin;
    owner.settings.fragment_size = (data[0] >> 2) * 8;
    const uint8_t identity_request[] = {1, 1, 0, 5, 1};
    owner.receive(0, identity_request, sizeof identity_request);
    uint8_t id = 2;
    fuzz_pieces::each(data, size, [&](const uint8_t* piece, size_t length) {
        std::vector<uint8_t> packet = {1, id++, 0, 0, 254, 0x00, 0x37, 0x2a, 0, 0, 0, 1};
        packet.insert(packet.end(), piece, piece + length);
        packet[2] = uint8_t(packet.size() >> 8);
        packet[3] = uint8_t(packet.size());
        owner.receive(0, packet.data(), packet.size());
    });
    owner.settings.phase1 = nullptr;
    return 0;
}
