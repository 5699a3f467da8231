// The special rows of the network field table: addresses and address lists, the PSK and
// the EAP password, the cipher lists, frequency lists, the EAP method list, WEP keys and the
// Wi-Fi Direct rows.
#include "wifi/supplicant/config/network_fields_internal.h"

#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/helpers/text/text_value.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/security/wpa/wpa_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts special network values between text and the fields of a NetworkBlock. A parser returns
// -1 for a value it refuses and 0 once it has stored one; some return 1 when the block already
// holds an equal value. New values are built in locals or fresh memory before the old ones go, so
// a refused value leaves the block unchanged, except in the EAP method list, which keeps the names
// it knew. Writers return heap text that the caller frees, or nullptr when nothing is set.
// Functions that serve several rows tell them apart by row.name.
constexpr size_t NETWORK_PSK_HEX_LEN = 2 * PMK_LEN;
// Both bounds are inclusive and count the characters between the quotes: 8 and 63 pass, 7 and 64
// are refused.
constexpr size_t NETWORK_PASSPHRASE_MIN = 8;
constexpr size_t NETWORK_PASSPHRASE_MAX = 63;
constexpr size_t NT_HASH_LEN = 16;
// A list with a single bit outside this mask is refused whole. TKIP with CCMP is 0x18 and passes;
// WEP40 is 0x2 and does not.
constexpr uint32_t PAIRWISE_ALLOWED = 0x359; // NONE, TKIP, CCMP, GCMP, GCMP-256, CCMP-256
constexpr uint32_t GROUP_ALLOWED = 0x435E;   // WEP40, WEP104, TKIP, CCMP, GCMP, GCMP-256,
                                             // CCMP-256, GTK_NOT_USED
constexpr uint32_t WEP_CIPHERS = 0x6;        // WEP40, WEP104
// Counts the terminating NUL. The GTK_NOT_USED suffix has to fit in whatever the cipher names
// leave over.
constexpr size_t CIPHER_TEXT_SIZE = 50;
constexpr size_t EAP_TEXT_MAX = 99;

// Six bytes print as 17 characters, and the NUL makes 18. The result is a heap copy, since the
// buffer ends with the call.
char* address_text(const uint8_t* address) {
    char text[18];
    snprintf(text, sizeof text, MAC_FMT, MAC_ARGS(address));
    return strdup(text);
}

// The blank-separated words of a value.
std::vector<std::string> words(const char* value, const char* separators = " ") {
    std::vector<std::string> result;
    std::string text(value);
    size_t position = 0;
    while (position < text.size()) {
        // Skipping separators first means that runs of blanks, or blanks at either end, give no
        // empty words: "  a  b " yields "a" and "b", and a value of blanks alone yields an empty
        // list.
        size_t start = text.find_first_not_of(separators, position);
        if (start == std::string::npos) break;
        size_t stop = text.find_first_of(separators, start);
        if (stop == std::string::npos) stop = text.size();
        result.push_back(text.substr(start, stop - start));
        position = stop;
    }
    return result;
}

// Which of the two lists a row names.
void bssid_list_slots(const NetworkFieldRow& row, NetworkBlock* network, BssidMaskEntry*** list,
                      size_t** count) {
    // Any name but bssid_whitelist selects the blacklist, so another row that shares these list
    // functions would need its own case here.
    bool white = strcmp(row.name, "bssid_whitelist") == 0;
    *list = white ? &network->bssid_whitelist : &network->bssid_blacklist;
    *count = white ? &network->num_bssid_whitelist : &network->num_bssid_blacklist;
}

// The digit follows the seven characters of "wep_key", so wep_key2 gives 2. The result indexes
// wep_key and wep_key_len directly, so the row name must end in the digit of an existing slot.
int wep_slot(const NetworkFieldRow& row) {
    return row.name[7] - '0'; // "wep_keyN"
}

} // namespace

char* network_quoted_or_hex(const uint8_t* bytes, size_t length) {
    const bool printable = !bytes_have_nonprintable(bytes, length);
    // Quoted text needs two quotes and a NUL, hex two digits per byte and a NUL: three bytes take
    // 6 characters as "abc" and 7 as hex.
    size_t size = printable ? length + 3 : 2 * length + 1;
    auto* text = static_cast<char*>(malloc(size));
    if (!text) return nullptr;
    if (printable) {
        text[0] = '"';
        memcpy(text + 1, bytes, length);
        text[length + 1] = '"';
        text[length + 2] = '\0';
    } else {
        hex_to_text(text, size, bytes, length);
    }
    return text;
}

int network_parse_bssid(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    if (value[0] == '\0' || strcmp(value, "\"\"") == 0 || strcmp(value, "any") == 0) {
        // Only the flag is cleared. The old bytes stay in bssid, so a reader has to check
        // bssid_set first, as network_write_bssid does.
        network->bssid_set = 0;
        return 0;
    }
    uint8_t address[6];
    // Parsing goes to a local so that a malformed address leaves the previous BSSID and its flag
    // intact.
    if (mac_addr_parse(value, address) < 0) return -1;
    memcpy(network->bssid, address, 6);
    network->bssid_set = 1;
    return 0;
}

char* network_write_bssid(const NetworkFieldRow&, NetworkBlock* network) {
    return network->bssid_set ? address_text(network->bssid) : nullptr;
}

int network_parse_bssid_list(const NetworkFieldRow& row, NetworkBlock* network, const char* value) {
    std::vector<BssidMaskEntry> entries;
    for (const std::string& word : words(value)) {
        BssidMaskEntry entry{};
        // One bad word refuses the whole list, and as nothing has been stored yet the old list
        // stays in force.
        if (mac_addr_mask_parse(word.c_str(), entry.address, entry.mask, MaskAllowed::Yes) < 0)
            return -1;
        entries.push_back(entry);
    }
    BssidMaskEntry** list;
    size_t* count;
    bssid_list_slots(row, network, &list, &count);
    // Stays null for a value without words, which is how the list is cleared: null pointer, count
    // 0.
    BssidMaskEntry* copy = nullptr;
    if (!entries.empty()) {
        copy = static_cast<BssidMaskEntry*>(malloc(entries.size() * sizeof(BssidMaskEntry)));
        if (!copy) return -1;
        memcpy(copy, entries.data(), entries.size() * sizeof(BssidMaskEntry));
    }
    // Nothing can fail from here on, so the list and its count change together.
    free(*list);
    *list = copy;
    *count = entries.size();
    return 0;
}

char* network_write_bssid_list(const NetworkFieldRow& row, NetworkBlock* network) {
    BssidMaskEntry** list;
    size_t* count;
    bssid_list_slots(row, network, &list, &count);
    // The count decides, not the pointer; an empty list reads as unset.
    if (*count == 0) return nullptr;
    std::string text;
    for (size_t i = 0; i < *count; ++i) {
        char entry[40];
        if (mac_mask_to_text(entry, sizeof entry, (*list)[i].address, (*list)[i].mask) < 0)
            return nullptr;
        if (i) text += ' ';
        text += entry;
    }
    return strdup(text.c_str());
}

int network_parse_psk(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    // A leading quote selects the passphrase form; anything else has to be the raw key in hex.
    if (value[0] == '"') {
        const char* start = value + 1;
        // Searching for the last quote lets the passphrase itself contain quotes: "abc"defgh"
        // gives the nine characters abc"defgh.
        const char* last = strrchr(start, '"');
        size_t length = last ? size_t(last - start) : strlen(start);
        if (length < NETWORK_PASSPHRASE_MIN || length > NETWORK_PASSPHRASE_MAX ||
            bytes_have_control_char(reinterpret_cast<const uint8_t*>(start), length))
            return -1;
        // An equal passphrase returns early, which also leaves psk and psk_set as they are.
        if (network->passphrase && strlen(network->passphrase) == length &&
            memcmp(network->passphrase, start, length) == 0)
            return 1;
        char* passphrase = strndup(start, length);
        if (!passphrase) return -1;
        // The copy already exists, so a failed allocation could not have lost the old passphrase.
        // Wiping keeps the old secret from lingering in freed memory.
        os_free_string_wiped(network->passphrase);
        network->passphrase = passphrase;
        // The bytes in psk belong to the earlier setting and must not count as the key for the new
        // passphrase.
        network->psk_set = 0;
        return 0;
    }
    uint8_t psk[PMK_LEN];
    // The length must match exactly, so 64 digits for a 32-byte PMK, because the parser is asked
    // for only PMK_LEN bytes and extra text has to be caught here.
    if (strlen(value) != NETWORK_PSK_HEX_LEN || hex_parse_bytes(value, psk, PMK_LEN) < 0) {
        os_wipe(psk, sizeof psk);
        return -1;
    }
    memcpy(network->psk, psk, PMK_LEN);
    os_wipe(psk, sizeof psk);
    // The passphrase has to go when a raw key is set, since network_write_psk prefers it and would
    // otherwise report the old secret.
    os_free_string_wiped(network->passphrase);
    network->passphrase = nullptr;
    network->psk_set = 1;
    return 0;
}

// The passphrase wins over the raw key, so text that was set as a passphrase reads back in quotes
// even if psk_set is on as well.
char* network_write_psk(const NetworkFieldRow&, NetworkBlock* network) {
    if (network->passphrase) {
        size_t length = strlen(network->passphrase);
        auto* text = static_cast<char*>(malloc(length + 3));
        if (!text) return nullptr;
        snprintf(text, length + 3, "\"%s\"", network->passphrase);
        return text;
    }
    if (!network->psk_set) return nullptr;
    auto* text = static_cast<char*>(malloc(NETWORK_PSK_HEX_LEN + 1));
    if (text) hex_to_text(text, NETWORK_PSK_HEX_LEN + 1, network->psk, PMK_LEN);
    return text;
}

int network_parse_pairwise(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    int ciphers = rsn_parse_cipher_list(value);
    // Zero or a negative result means no usable list. It is tested before the cast, which would
    // turn a negative number into a large mask.
    if (ciphers <= 0 || (uint32_t(ciphers) & ~PAIRWISE_ALLOWED)) return -1;
    if (network->pairwise_cipher.word() == uint32_t(ciphers)) return 1;
    network->pairwise_cipher = WpaCipherSet::from_word(uint32_t(ciphers));
    return 0;
}

int network_parse_group(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    int ciphers = rsn_parse_cipher_list(value);
    if (ciphers <= 0 || (uint32_t(ciphers) & ~GROUP_ALLOWED)) return -1;
    // WEP ciphers are accepted but not kept: "WEP40 TKIP" parses to 0xA and stores 0x8. WEP40
    // alone stores an empty set, which network_write_cipher reports as unset.
    uint32_t kept = uint32_t(ciphers) & ~WEP_CIPHERS;
    if (network->group_cipher.word() == kept) return 1;
    network->group_cipher = WpaCipherSet::from_word(kept);
    return 0;
}

char* network_write_cipher(const NetworkFieldRow& row, NetworkBlock* network) {
    const bool group = strcmp(row.name, "group") == 0;
    WpaCipherSet ciphers = group ? network->group_cipher : network->pairwise_cipher;
    // An empty set (a WEP network's group) is unset: no name would parse back.
    if (ciphers.empty()) return nullptr;
    char text[CIPHER_TEXT_SIZE];
    int length = rsn_write_cipher_list(text, text + sizeof text, ciphers, " ");
    if (length < 0) return nullptr;
    // The cipher list names no GTK_NOT_USED; a group that the parser took with it must read
    // back with it, or the value read back would not load again.
    if (group && ciphers.has(WpaCipher::GtkNotUsed)) {
        int added = snprintf(text + length, sizeof text - size_t(length), "%sGTK_NOT_USED",
                             length ? " " : "");
        // snprintf returns the length it wanted, so a result as large as the room left means the
        // name was cut; no text is better than a truncated one.
        if (added < 0 || size_t(added) >= sizeof text - size_t(length)) return nullptr;
    }
    return strdup(text);
}

int network_parse_freqs(const NetworkFieldRow& row, NetworkBlock* network, const char* value) {
    std::vector<int> freqs;
    for (const std::string& word : words(value)) {
        int freq = text_atoi(word.c_str());
        // The stored list ends at its first 0, so a zero cannot be an element. Parsing stops there
        // and keeps what came before: "2412 0 2437" stores only 2412.
        if (freq == 0) break;
        freqs.push_back(freq);
    }
    int** slot = strcmp(row.name, "scan_freq") == 0 ? &network->scan_freq : &network->freq_list;
    int* list = nullptr;
    if (!freqs.empty()) {
        // One extra element, zeroed by calloc, is the terminator that network_write_freqs looks
        // for. A value without frequencies stores null instead.
        list = static_cast<int*>(calloc(freqs.size() + 1, sizeof(int)));
        if (!list) return -1;
        memcpy(list, freqs.data(), freqs.size() * sizeof(int));
    }
    free(*slot);
    *slot = list;
    return 0;
}

char* network_write_freqs(const NetworkFieldRow& row, NetworkBlock* network) {
    const int* list = strcmp(row.name, "scan_freq") == 0 ? network->scan_freq : network->freq_list;
    if (!list) return nullptr;
    std::string text;
    // There is no stored count, so the loop relies on the terminating 0 that network_parse_freqs
    // leaves.
    for (size_t i = 0; list[i]; ++i) {
        if (i) text += ' ';
        text += std::to_string(list[i]);
    }
    return strdup(text.c_str());
}

int network_parse_eap(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    std::vector<EapMethodType> methods;
    bool error = false;
    int leap = 0;
    int non_leap = 0;
    for (const std::string& word : words(value, " \t")) {
        int vendor = 0;
        uint32_t type = eapmeth_type_by_name(word.c_str(), &vendor);
        // An unknown name does not stop the loop. The remaining names are still collected and
        // stored, and the error is reported at the end.
        if (type == EAP_TYPE_NONE) {
            error = true;
            continue;
        }
        // LEAP is counted apart from the other methods; both counts go into the block with the
        // list, so they must be updated together.
        if (vendor == EAP_VENDOR_IETF && type == EAP_TYPE_LEAP)
            ++leap;
        else
            ++non_leap;
        methods.push_back({vendor, type});
    }
    EapMethodType*& stored = network->eap.eap_methods;
    if (!error) {
        size_t old_count = 0;
        // The stored list ends at an entry whose vendor and method are both 0, so an entry with
        // only one of them zero still counts.
        while (stored && (stored[old_count].vendor || stored[old_count].method))
            ++old_count;
        // Equal sizes and finding every stored method among the new ones counts as unchanged.
        // Order is not compared, so the same methods in another order return 1 and the stored
        // order stays.
        bool same = old_count == methods.size();
        for (size_t i = 0; same && i < old_count; ++i) {
            bool found = false;
            for (const EapMethodType& method : methods)
                found |= method.vendor == stored[i].vendor && method.method == stored[i].method;
            same = found;
        }
        if (same) return 1;
    }
    // The extra zeroed entry ends the list, and is there even when no name was known.
    auto* list = static_cast<EapMethodType*>(calloc(methods.size() + 1, sizeof(EapMethodType)));
    if (!list) return -1;
    if (!methods.empty()) memcpy(list, methods.data(), methods.size() * sizeof(EapMethodType));
    free(stored);
    stored = list;
    network->leap = leap;
    network->non_leap = non_leap;
    // With an unknown name the caller sees -1 although the block now holds the names that were
    // known.
    return error ? -1 : 0;
}

char* network_write_eap(const NetworkFieldRow&, NetworkBlock* network) {
    const EapMethodType* methods = network->eap.eap_methods;
    if (!methods) return nullptr;
    std::string text;
    for (size_t i = 0; methods[i].vendor || methods[i].method; ++i) {
        const char* name = eapmeth_name_of(methods[i].vendor, methods[i].method);
        // A method without a registered name is left out and the rest are still written.
        if (!name) continue;
        std::string next = text.empty() ? name : text + " " + name;
        // Checked before the name is taken, so the text ends on a whole method name and never
        // exceeds 99 characters.
        if (next.size() > EAP_TEXT_MAX) break;
        text = next;
    }
    return strdup(text.c_str());
}

int network_parse_password(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    EapPeerSettings& eap = network->eap;
    // Unquoted NULL unsets the password; with quotes it reaches text_value_parse below as ordinary
    // text.
    if (strcmp(value, "NULL") == 0) {
        if (!eap.password) return 1;
        os_free_wiped(eap.password, eap.password_len);
        eap.password = nullptr;
        eap.password_len = 0;
        return 0;
    }
    if (strncmp(value, "hash:", 5) == 0) {
        uint8_t hash[NT_HASH_LEN];
        // The hash is 16 bytes, so exactly 32 hex digits must follow "hash:".
        if (strlen(value + 5) != 2 * NT_HASH_LEN ||
            hex_parse_bytes(value + 5, hash, NT_HASH_LEN) < 0)
            return -1;
        // The flag is part of the comparison, because a 16-byte plain password with the same bytes
        // is a different setting.
        if ((eap.flags & EAP_CONFIG_FLAGS_PASSWORD_NTHASH) && eap.password &&
            eap.password_len == NT_HASH_LEN && memcmp(eap.password, hash, NT_HASH_LEN) == 0) {
            os_wipe(hash, sizeof hash);
            return 1;
        }
        auto* copy = static_cast<uint8_t*>(malloc(NT_HASH_LEN));
        if (!copy) return -1;
        memcpy(copy, hash, NT_HASH_LEN);
        os_wipe(hash, sizeof hash);
        // The old length tells how much to wipe, so this comes before password_len is overwritten.
        os_free_wiped(eap.password, eap.password_len);
        eap.password = copy;
        eap.password_len = NT_HASH_LEN;
        eap.flags |= EAP_CONFIG_FLAGS_PASSWORD_NTHASH;
        return 0;
    }
    size_t length = 0;
    char* parsed = text_value_parse(value, &length);
    if (!parsed) return -1;
    os_free_wiped(eap.password, eap.password_len);
    eap.password = reinterpret_cast<uint8_t*>(parsed);
    eap.password_len = length;
    // The flags describe the stored bytes. With the hash flag left on, network_write_password
    // would print the new plain password as a hash.
    eap.flags &= ~(EAP_CONFIG_FLAGS_PASSWORD_NTHASH | EAP_CONFIG_FLAGS_EXT_PASSWORD);
    return 0;
}

char* network_write_password(const NetworkFieldRow&, NetworkBlock* network) {
    const EapPeerSettings& eap = network->eap;
    if (!eap.password) return nullptr;
    if (!(eap.flags & EAP_CONFIG_FLAGS_PASSWORD_NTHASH))
        return network_quoted_or_hex(eap.password, eap.password_len);
    // Five characters of prefix, two digits per byte and the NUL: a 16-byte hash needs 38.
    size_t size = 5 + 2 * eap.password_len + 1;
    auto* text = static_cast<char*>(malloc(size));
    if (!text) return nullptr;
    memcpy(text, "hash:", 5);
    hex_to_text(text + 5, size - 5, eap.password, eap.password_len);
    return text;
}

int network_parse_wep_key(const NetworkFieldRow& row, NetworkBlock* network, const char* value) {
    size_t length = 0;
    char* parsed = text_value_parse(value, &length);
    if (!parsed) return -1;
    int result = -1;
    if (length <= WEP_KEY_MAX_LEN) {
        int slot = wep_slot(row);
        // Clearing the whole slot first leaves no tail of a longer old key behind a shorter new
        // one.
        memset(network->wep_key[slot], 0, WEP_KEY_MAX_LEN);
        memcpy(network->wep_key[slot], parsed, length);
        network->wep_key_len[slot] = length;
        result = 0;
    }
    // The parsed copy is key material, so it is wiped on both outcomes; the extra byte is its
    // terminator.
    os_free_wiped(parsed, length + 1);
    return result;
}

char* network_write_wep_key(const NetworkFieldRow& row, NetworkBlock* network) {
    int slot = wep_slot(row);
    // A zero length is the only mark of an unset key; the slot array itself is always present.
    if (network->wep_key_len[slot] == 0) return nullptr;
    return network_quoted_or_hex(network->wep_key[slot], network->wep_key_len[slot]);
}

int network_parse_go_p2p_dev_addr(const NetworkFieldRow&, NetworkBlock* network,
                                  const char* value) {
    if (value[0] == '\0' || strcmp(value, "\"\"") == 0 || strcmp(value, "any") == 0) {
        // The all-zero address stands for unset, and network_write_go_p2p_dev_addr tests for
        // exactly that.
        memset(network->go_p2p_dev_addr, 0, 6);
        return 0;
    }
    uint8_t address[6];
    if (mac_addr_parse(value, address) < 0) return -1;
    memcpy(network->go_p2p_dev_addr, address, 6);
    network->bssid_set = 1;
    return 0;
}

char* network_write_go_p2p_dev_addr(const NetworkFieldRow&, NetworkBlock* network) {
    return mac_is_zero(network->go_p2p_dev_addr) ? nullptr
                                                  : address_text(network->go_p2p_dev_addr);
}

int network_parse_p2p_client_list(const NetworkFieldRow&, NetworkBlock* network,
                                  const char* value) {
    std::vector<uint8_t> addresses;
    for (const std::string& word : words(value)) {
        uint8_t address[6];
        if (mac_addr_parse(word.c_str(), address) < 0) {
            // A bad address is fatal only while no good one has been read. "bad A" fails, while "A
            // bad B" stores A and B.
            if (addresses.empty()) return -1;
            continue;
        }
        addresses.insert(addresses.end(), address, address + 6);
    }
    uint8_t* list = nullptr;
    if (!addresses.empty()) {
        list = static_cast<uint8_t*>(malloc(addresses.size()));
        if (!list) return -1;
        memcpy(list, addresses.data(), addresses.size());
    }
    free(network->p2p_client_list);
    network->p2p_client_list = list;
    // The addresses lie back to back, six bytes each, so 18 bytes give 3 clients and client i
    // starts at offset 6 * i.
    network->num_p2p_clients = addresses.size() / 6;
    return 0;
}

char* network_write_p2p_client_list(const NetworkFieldRow&, NetworkBlock* network) {
    if (network->num_p2p_clients == 0) return nullptr;
    std::string text;
    for (size_t i = 0; i < network->num_p2p_clients; ++i) {
        char address[18];
        snprintf(address, sizeof address, MAC_FMT, MAC_ARGS(network->p2p_client_list + 6 * i));
        if (i) text += ' ';
        text += address;
    }
    return strdup(text.c_str());
}

// Takes one entry per call, an address, a dash and the key in hex, with an optional "P2P-" in
// front. Each accepted value adds an entry, so repeated calls build up a list instead of replacing
// it.
int network_parse_psk_list(const NetworkFieldRow&, NetworkBlock* network, const char* value) {
    const char* position = value;
    int p2p = 0;
    if (strncmp(position, "P2P-", 4) == 0) {
        p2p = 1;
        position += 4;
    }
    uint8_t address[6];
    constexpr size_t ADDRESS_TEXT = 17;
    // The total length is checked first, which makes reading the dash at index 17 valid. With a
    // 32-byte PMK that is 17 + 1 + 64 = 82 characters after the prefix.
    if (strlen(position) != ADDRESS_TEXT + 1 + NETWORK_PSK_HEX_LEN || position[ADDRESS_TEXT] != '-' ||
        mac_addr_parse(position, address) < 0)
        return -1;
    auto* entry = static_cast<PskListEntry*>(calloc(1, sizeof(PskListEntry)));
    if (!entry) return -1;
    if (hex_parse_bytes(position + ADDRESS_TEXT + 1, entry->psk, PMK_LEN) < 0) {
        // Parsing may have written part of the key before failing, hence the wipe.
        os_free_wiped(entry, sizeof *entry);
        return -1;
    }
    entry->p2p = p2p;
    memcpy(entry->address, address, 6);
    // New entries go to the front, so the list runs from the latest to the earliest.
    entry->next = network->psk_list;
    network->psk_list = entry;
    return 0;
}
