// The pre-shared keys of a BSS: the passphrase's PSK, the PSK file and the lookup per
// station.
//
// A PSK file holds one entry per line: a MAC address (00:00:00:00:00:00 for any station), a
// blank, then 64 hex digits of PSK or a passphrase of 8 to 63 characters. Lines beginning
// with '#' and empty lines are skipped.
#include "wifi/ap/config/ap_config.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t PSK_LINE_MAX = 127;
constexpr size_t PASSPHRASE_MIN = 8;
constexpr size_t PASSPHRASE_MAX = 63;
constexpr size_t PSK_HEX_LEN = 64;

bool all_zero(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

int passphrase_to_psk(const ApBssConfig* conf, const char* passphrase, uint8_t* psk) {
    return crypt_pbkdf2_sha1(passphrase, conf->ssid, conf->ssid_len, 4096, psk, AP_PMK_LEN);
}

// Owns a stdio file.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

// One entry from a line (without its line feed): 0, or -1 for a bad line.
int psk_line_parse(ApBssConfig* conf, const char* line) {
    uint8_t addr[6];
    if (mac_addr_parse(line, addr) < 0) return -1;
    if (strlen(line) <= 17 || line[17] == '\0') return -1; // an address without a key
    const char* key = line + 18;
    auto* entry = static_cast<ApPskEntry*>(os_alloc_zeroed(sizeof(ApPskEntry)));
    if (!entry) return -1;
    if (all_zero(addr, 6))
        entry->group = 1;
    else
        memcpy(entry->addr, addr, 6);

    size_t length = strlen(key);
    int ok;
    if (length == PSK_HEX_LEN)
        ok = hex_parse_bytes(key, entry->psk, AP_PMK_LEN) == 0;
    else if (length >= PASSPHRASE_MIN && length <= PASSPHRASE_MAX)
        ok = passphrase_to_psk(conf, key, entry->psk) == 0;
    else
        ok = 0;
    if (!ok) {
        os_free_wiped(entry, sizeof *entry);
        return -1;
    }
    entry->next = conf->wpa_psk;
    conf->wpa_psk = entry;
    return 0;
}

int psk_file_read(ApBssConfig* conf) {
    std::unique_ptr<FILE, FileCloser> file(fopen(conf->wpa_psk_file, "re"));
    if (!file) return -1;
    char* line = nullptr;
    size_t room = 0;
    int result = 0;
    ssize_t read;
    while ((read = getline(&line, &room, file.get())) >= 0) {
        if (line[0] == '#') continue; // comments of any length
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        size_t length = strlen(line);
        if (length == 0) continue;
        // A longer line does not fit the format's line buffer: refused, never split.
        if (length > PSK_LINE_MAX || psk_line_parse(conf, line) < 0) {
            result = -1;
            break;
        }
    }
    if (line) os_free_wiped(line, room);
    return result;
}

} // namespace

int apconf_psk_setup(ApBssConfig* conf) {
    if (conf->wpa_passphrase && !conf->wpa_psk) {
        auto* entry = static_cast<ApPskEntry*>(os_alloc_zeroed(sizeof(ApPskEntry)));
        if (!entry) return -1;
        if (passphrase_to_psk(conf, conf->wpa_passphrase, entry->psk) < 0) {
            os_free_wiped(entry, sizeof *entry);
            return -1;
        }
        conf->wpa_psk = entry;
    }
    if (conf->wpa_passphrase && conf->wpa_psk) conf->wpa_psk->group = 1;
    if (!conf->wpa_psk_file) return 0;
    return psk_file_read(conf);
}

const uint8_t* apconf_psk_get(const ApBssConfig* conf, const uint8_t* addr,
                              const uint8_t* p2p_dev_addr, const uint8_t* prev_psk) {
    bool by_device = p2p_dev_addr && !all_zero(p2p_dev_addr, 6);
    const ApPskEntry* entry = conf->wpa_psk;
    if (prev_psk) {
        while (entry && entry->psk != prev_psk)
            entry = entry->next;
        if (entry) entry = entry->next;
    }
    for (; entry; entry = entry->next) {
        if (entry->group) return entry->psk;
        if (by_device && memcmp(entry->p2p_dev_addr, p2p_dev_addr, 6) == 0) return entry->psk;
        if (!by_device && addr && memcmp(entry->addr, addr, 6) == 0) return entry->psk;
    }
    return nullptr;
}
