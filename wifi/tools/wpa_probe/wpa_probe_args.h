// wpa-probe's command arguments and answers: the words of one command line read as hex
// bytes, texts, numbers and addresses, and bytes written back as hex.
#pragma once

#include "wifi/helpers/text/hex_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace wpa_probe {

using Bytes = std::vector<uint8_t>;

// The arguments of one command line.
class Arguments {
public:
    explicit Arguments(char* line) {
        char* position = nullptr;
        for (char* word = strtok_r(line, " \t\r\n", &position); word;
             word = strtok_r(nullptr, " \t\r\n", &position))
            m_words.push_back(word);
    }
    size_t count() const { return m_words.size(); }
    const std::vector<const char*>& words() const { return m_words; }
    const char* word(size_t i) const { return i < m_words.size() ? m_words[i] : ""; }

    // Hex bytes ("-" for none).
    bool bytes(size_t i, Bytes* out) const {
        const char* text = word(i);
        out->clear();
        if (strcmp(text, "-") == 0) return i < count();
        size_t length = strlen(text);
        if (i >= count() || length % 2) return false;
        out->resize(length / 2);
        return hex_parse_bytes(text, out->data(), out->size()) == 0;
    }
    // Hex bytes of a text (a label or pass phrase).
    bool text(size_t i, std::string* out) const {
        Bytes bytes;
        if (!this->bytes(i, &bytes) || memchr(bytes.data(), 0, bytes.size())) return false;
        out->assign(bytes.begin(), bytes.end());
        return true;
    }
    bool number(size_t i, unsigned long* out) const {
        const char* text = word(i);
        char* end = nullptr;
        errno = 0;
        *out = strtoul(text, &end, 0);
        return i < count() && *text && *end == '\0' && errno == 0;
    }
    bool address(size_t i, uint8_t* out) const {
        return i < count() && strlen(word(i)) == 17 && mac_addr_parse(word(i), out) == 0;
    }

private:
    std::vector<const char*> m_words;
};

constexpr unsigned long MAX_OUTPUT = 4096;

inline std::string hex_of(const uint8_t* bytes, size_t n) {
    std::string text(2 * n + 1, '\0');
    hex_to_text(text.data(), text.size(), bytes, n);
    text.resize(2 * n);
    return text;
}

inline std::string hex_of(const Bytes& bytes) {
    return hex_of(bytes.data(), bytes.size());
}

// The EAP key functions (wpa_probe_eap.cpp): tprf, peapprf and pacmaster. False for another
// command or bad arguments.
bool probe_eap_command(const Arguments& a, std::string* answer);

} // namespace wpa_probe
