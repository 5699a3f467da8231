// Fuzz target: configuration values, SSIDs, addresses, ranges and the unescapes, on outside
// text.
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/helpers/text/text_value.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Called by the fuzzing engine once per input. abort() reports a broken promise; the calls whose
// results are dropped are there to be run on the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* input = text.c_str(); // cut at the first NUL, as a C text is

    size_t length = 0;
    if (char* value = text_value_parse(input, &length)) {
        // In none of the three forms is the value longer than its text.
        if (value[length] != '\0' || length > strlen(input)) abort();
        free(value);
    }
    uint8_t ssid[32];
    size_t ssid_length = 0;
    if (ssid_parse_text(input, ssid, &ssid_length) == 0 && (ssid_length == 0 || ssid_length > 32))
        abort();

    uint8_t decoded[64];
    size_t decoded_length = text_unescape_printf(decoded, sizeof decoded, input);
    if (decoded_length >= sizeof decoded || decoded[decoded_length] != 0) abort();
    // At most 63 decoded bytes at four characters each, plus the NUL, fit here, so the escape is
    // not cut and the round trip below must restore the bytes exactly.
    char escaped[4 * sizeof decoded + 1];
    text_escape_printf(escaped, sizeof escaped, decoded, decoded_length);
    uint8_t again[64];
    size_t again_length = text_unescape_printf(again, sizeof again, escaped);
    if (again_length != decoded_length || memcmp(again, decoded, decoded_length) != 0) abort();

    char quoted[32];
    size_t quoted_length = text_unescape_quotes(input, quoted, sizeof quoted);
    if (quoted_length >= sizeof quoted) abort();

    uint8_t address[6];
    uint8_t mask[6];
    mac_addr_parse(input, address);
    mac_addr_mask_parse(input, address, mask, MaskAllowed::Yes);
    int consumed = mac_addr_parse_relaxed(input, address);
    // A refused text gives a negative count, which passes.
    if (consumed > int(strlen(input))) abort();

    FreqRangeList ranges;
    // After a failed parse the list is still empty, so there is nothing to free.
    if (freq_ranges_parse(&ranges, input) == 0) {
        free(freq_ranges_to_text(&ranges));
        freq_ranges_free(&ranges);
    }
    return 0;
}
