// Fuzz target: the MS-CHAPv2 Failure text and the Success text's check, on text from the
// server.
#include "wifi/security/eap/eap_mschapv2.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = static_cast<char*>(malloc(size + 1));
    if (!text) return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    MschapFailure failure;
    mschapv2_parse_failure(text, &failure);
    volatile size_t sink = strlen(failure.message);
    (void)sink;
    static const uint8_t expected[20] = {};
    mschapv2_verify_auth_response(expected, data, size);
    free(text);
    return 0;
}
