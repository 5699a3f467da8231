// The radiotap header iterator: walks the fields of the header in front of a frame received
// on a monitor interface, in the default namespace and in vendor namespaces the caller knows;
// the fields of unknown vendor namespaces are stepped over by their skip length.
#pragma once

#include <cstddef>
#include <cstdint>

// The field indices this system reads.
constexpr int RADIOTAP_FLAGS = 1;
constexpr int RADIOTAP_RATE = 2;
constexpr int RADIOTAP_CHANNEL = 3;
constexpr int RADIOTAP_DBM_ANTSIGNAL = 5;
constexpr int RADIOTAP_RX_FLAGS = 14;
constexpr int RADIOTAP_TX_FLAGS = 15;

constexpr uint8_t RADIOTAP_F_FCS = 0x10;         // the frame ends with its 4-byte FCS
constexpr uint16_t RADIOTAP_F_TX_FAIL = 0x0001;  // TX flags: not acknowledged
constexpr uint16_t RADIOTAP_F_TX_NOACK = 0x0008; // TX flags: no acknowledgement expected

// Alignment (low 4 bits) and size (high 4 bits) of a field; 0 for a field without an entry.
struct RadiotapAlignSize {
    uint8_t align_size;
};

// A vendor namespace the caller can read: its OUI, sub-namespace and field table.
struct RadiotapVendorNamespace {
    uint32_t oui; // 24 bits
    uint8_t subns;
    const RadiotapAlignSize* fields;
    int n_fields;
};

struct RadiotapVendorNamespaces {
    const RadiotapVendorNamespace* ns;
    int n_ns;
};

struct RadiotapIterator {
    // The current field: its index, data and size.
    int this_arg_index = 0;
    const uint8_t* this_arg = nullptr;
    int this_arg_size = 0;
    bool is_radiotap_ns = true; // the current field is one of the default namespace
    uint32_t this_vendor_oui = 0;
    uint8_t this_vendor_subns = 0;

    // The walk's state.
    const uint8_t* header = nullptr;
    size_t header_len = 0;
    const uint8_t* arg = nullptr;         // where the next field's data may start
    const uint8_t* next_bitmap = nullptr; // the present word after the current one
    uint32_t bitmap_shifter = 0;
    int arg_index = 0;
    bool reset_on_ext = false;
    const RadiotapAlignSize* fields = nullptr; // the namespace's table, nullptr: unknown
    int n_fields = 0;
    const uint8_t* next_ns_data = nullptr; // the end of a vendor namespace's data
    const RadiotapVendorNamespaces* vns = nullptr;
};

// Starts a walk over the header at buf (length bytes, the frame may follow): 0, or -22 for a
// buffer under 8 bytes, a version other than 0, a header longer than the buffer or present
// words that run past the header. vns may be nullptr.
int radiotap_iterator_init(RadiotapIterator* it, const uint8_t* buf, size_t length,
                           const RadiotapVendorNamespaces* vns);

// The next present field of the active namespace into this_arg_*: 0, -2 at the end of the
// present words (or at an index the default namespace has no entry for), or -22 when a
// field's data runs past the header.
int radiotap_iterator_next(RadiotapIterator* it);
