/*
 * Turns the texts of scan and BSS requests into plain structs. Most scan options are found by
 * searching the whole text, so their order does not matter, while SSIDs and the MAC randomization
 * words are walked token by token with a shared tokenizer. Frequency ranges are matched against
 * the hardware's enabled channels and give a heap list that the scan options own until they are
 * freed. Each parser resets its struct first, so no field of an earlier request survives.
 */
#include "wifi/supplicant/cmd_parse/ctrl_scan_parse.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/supplicant/supp_context.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t SSID_HEX_MAX = 64;

// A token of the text: its start and length; false at the end.
bool next_token(const char** position, const char** start, size_t* length) {
    // Leading blanks are skipped, so a run of blanks gives no empty token and trailing blanks
    // count as the end. The position is left on the blank or terminator behind the token, which
    // parse_ssids uses to see whether a value follows.
    const char* p = *position;
    while (*p == ' ')
        ++p;
    if (!*p) return false;
    *start = p;
    while (*p && *p != ' ')
        ++p;
    *length = size_t(p - *start);
    *position = p;
    return true;
}

// The decimal number right after the key (anywhere in the text), read as the C library does.
bool find_number_after(const char* text, const char* key, int* value) {
    const char* found = strstr(text, key);
    if (!found) return false;
    *value = text_atoi(found + strlen(key));
    return true;
}

// Reads the comma-separated ids after the first "scan_id=". For "scan_id=3,5" the loop stores 3,
// steps over the comma, stores 5 and stops at the end; a trailing comma is accepted, since the
// loop condition is tested again right after it.
int parse_network_ids(const char* text, ScanCmdOptions* options) {
    const char* found = strstr(text, "scan_id=");
    if (!found) return 0;
    const char* position = found + strlen("scan_id=");
    while (*position && *position != ' ') {
        if (options->num_network_ids == SCAN_CMD_MAX_IDS) return -1;
        char* end = nullptr;
        // strtol reports overflow through errno but does not clear it, so an older error would
        // otherwise refuse a good id.
        errno = 0;
        long id = strtol(position, &end, 10);
        // end equals position when no digit was read, as in "scan_id=,3". The largest id taken is
        // 2147483646, one below INT32_MAX.
        if (end == position || errno || id < 0 || id > INT32_MAX - 1) return -1;
        options->network_ids[options->num_network_ids++] = int(id);
        position = end;
        if (*position == ',') ++position;
        else if (*position && *position != ' ') return -1;
    }
    return 0;
}

// Decodes the hex value behind each "ssid" word. In "ssid 6162 ssid 63" the first round stores the
// bytes 0x61 and 0x62 and jumps past the digits, so the value is not read as a token itself; the
// second round stores 0x63.
int parse_ssids(const char* text, ScanCmdOptions* options) {
    const char* position = text;
    const char* start = nullptr;
    size_t length = 0;
    while (next_token(&position, &start, &length)) {
        // The length test has to come first, as memcmp could otherwise read past the end of the
        // text. A last "ssid" with no blank after it is passed over, not refused.
        if (length != 4 || memcmp(start, "ssid", 4) != 0 || *position != ' ') continue;
        const char* hex = position + 1;
        size_t digits = strcspn(hex, " ");
        // Two digits make one byte, so 64 digits give at most 32 bytes.
        if (digits % 2 || digits > SSID_HEX_MAX) return -1;
        if (options->num_ssids == SCAN_MAX_SSIDS) return -1;
        ScanFilterSsid& ssid = options->ssids[options->num_ssids];
        if (hex_parse_bytes(hex, ssid.ssid, digits / 2) < 0) return -1;
        ssid.ssid_len = digits / 2;
        // Counted only once the bytes have decoded, so a refused value is not left as a valid
        // entry.
        options->num_ssids++;
        position = hex + digits;
    }
    return 0;
}

} // namespace

int* ctrl_freq_list_from_modes(const HwMode* modes, int num_modes, const char* text) {
    if (!modes || num_modes <= 0 || !text) return nullptr;
    size_t length = strcspn(text, " ");
    // The copy ends at the first blank, which keeps the options that follow out of the range
    // parser.
    char* ranges_text = strndup(text, length);
    if (!ranges_text) return nullptr;
    FreqRangeList ranges;
    int parsed = freq_ranges_parse(&ranges, ranges_text);
    free(ranges_text);
    if (parsed < 0) return nullptr;
    int* list = nullptr;
    for (int m = 0; m < num_modes; ++m) {
        const HwMode& mode = modes[m];
        for (int c = 0; c < mode.num_channels; ++c) {
            const HwChannel& channel = mode.channels[c];
            if (channel.flag & HW_CHANNEL_DISABLED ||
                !freq_ranges_contain(&ranges, unsigned(channel.freq)))
                continue;
            int_list_add_unique(&list, channel.freq);
            if (!list) break;
        }
    }
    freq_ranges_free(&ranges);
    return list;
}

int ctrl_scan_options_parse(const char* text, const HwMode* modes, int num_modes,
                            ScanCmdOptions* options) {
    *options = ScanCmdOptions{};
    // Only the first nine characters count, in upper or lower case: "type=only freq=2412" sets
    // this and still has its frequencies read.
    options->type_only = strncasecmp(text, "TYPE=ONLY", 9) == 0;
    if (const char* freq = strstr(text, "freq=")) {
        options->freqs = ctrl_freq_list_from_modes(modes, num_modes, freq + strlen("freq="));
        // A null list also means that no "freq=" was given, so one that matches nothing has to
        // fail here or it would pass as no restriction.
        if (!options->freqs) return -1;
    }
    // Shared by both lookups below; it is used only when the key was found, so a leftover number
    // does no harm.
    int value = 0;
    if (find_number_after(text, "passive=", &value)) options->passive = value != 0;
    if (find_number_after(text, "use_id=", &value)) options->use_id = value != 0;
    if (strstr(text, "only_new=1")) options->only_new = 1;
    if (parse_network_ids(text, options) < 0 || parse_ssids(text, options) < 0) {
        // The frequency list may already be allocated at this point.
        ctrl_scan_options_free(options);
        return -1;
    }
    return 0;
}

void ctrl_scan_options_free(ScanCmdOptions* options) {
    free(options->freqs);
    // free ignores null, so clearing the pointer allows a second call.
    options->freqs = nullptr;
}

void ctrl_bss_selector_parse(const char* text, BssSelector* selector) {
    *selector = BssSelector{};
    // The mask may stand behind any selector form: "FIRST MASK=0x2" gives mask 2 and the first
    // entry.
    if (const char* mask = strstr(text, "MASK=")) selector->mask = uint32_t(strtoul(mask + 5, nullptr, 16));
    if (strncmp(text, "RANGE=", 6) == 0) {
        const char* range = text + 6;
        if (strncmp(range, "ALL", 3) == 0) {
            selector->kind = BssSelectorKind::Range;
            selector->range_all = true;
            return;
        }
        // "RANGE=10-20" gives 10 and 20, "RANGE=-20" starts at 0 and "RANGE=10-" leaves the end
        // open. Without a dash the kind stays None.
        const char* dash = strchr(range, '-');
        if (!dash) return;
        selector->kind = BssSelectorKind::Range;
        // strtoul would take a leading dash as a minus sign and return a huge number, hence the
        // explicit 0.
        selector->n1 = range[0] == '-' ? 0 : unsigned(strtoul(range, nullptr, 10));
        if (dash[1] < '0' || dash[1] > '9')
            selector->n2_open = true;
        else
            selector->n2 = unsigned(strtoul(dash + 1, nullptr, 10));
        return;
    }
    if (strncmp(text, "FIRST", 5) == 0) {
        selector->kind = BssSelectorKind::First;
    } else if (strncmp(text, "LAST", 4) == 0) {
        selector->kind = BssSelectorKind::Last;
    } else if (strncmp(text, "ID-", 3) == 0) {
        selector->kind = BssSelectorKind::Id;
        selector->n1 = unsigned(strtoul(text + 3, nullptr, 10));
    } else if (strncmp(text, "NEXT-", 5) == 0) {
        selector->kind = BssSelectorKind::Next;
        selector->n1 = unsigned(strtoul(text + 5, nullptr, 10));
    } else if (strncmp(text, "p2p_dev_addr=", 13) == 0) {
        // A malformed address leaves the kind None; it does not fall through to the index form.
        if (mac_addr_parse(text + 13, selector->address) == 0)
            selector->kind = BssSelectorKind::P2pDevAddr;
    } else if (mac_addr_parse(text, selector->address) == 0) {
        selector->kind = BssSelectorKind::Bssid;
    } else {
        // The index takes whatever matched no earlier form, so the address test must come before
        // it, or "02:..." would be read as a number.
        selector->kind = BssSelectorKind::Index;
        selector->n1 = unsigned(text_atoi(text));
    }
}

int ctrl_mac_rand_parse(const char* text, unsigned int supported, MacRandRequest* request) {
    *request = MacRandRequest{};
    // 0 is what "enable=0" gives, so a missing token needs a value of its own.
    request->enable = -1;
    const char* position = text;
    const char* start = nullptr;
    size_t length = 0;
    while (next_token(&position, &start, &length)) {
        // Without the length test a shortened word such as "sc" would match "scan".
        auto is = [&](const char* word) {
            return length == strlen(word) && strncasecmp(start, word, length) == 0;
        };
        auto has_prefix = [&](const char* prefix) {
            return length >= strlen(prefix) && strncasecmp(start, prefix, strlen(prefix)) == 0;
        };
        char value[32] = {};
        if (is("scan")) {
            request->kinds |= MAC_ADDR_RAND_SCAN;
        } else if (is("sched")) {
            request->kinds |= MAC_ADDR_RAND_SCHED_SCAN;
        } else if (is("pno")) {
            request->kinds |= MAC_ADDR_RAND_PNO;
        } else if (is("all")) {
            request->kinds |= supported;
        } else if (has_prefix("enable=")) {
            // At most 31 characters are copied, so the last zero byte of the buffer still ends the
            // text.
            memcpy(value, start + 7, length - 7 < sizeof value - 1 ? length - 7 : sizeof value - 1);
            request->enable = text_atoi(value);
        } else if (has_prefix("addr=") || has_prefix("mask=")) {
            bool addr = has_prefix("addr=");
            // Six pairs of hex digits and five colons make 17 characters.
            if (length - 5 != 17) return -1;
            memcpy(value, start + 5, 17);
            if (mac_addr_parse(value, addr ? request->addr : request->mask) < 0) return -1;
            (addr ? request->has_addr : request->has_mask) = true;
        } else {
            return -1;
        }
    }
    return 0;
}
