// The radiotap header iterator.
#include "wifi/helpers/ieee80211/radiotap.h"

#include <cerrno>

namespace {

constexpr int BIT_RADIOTAP_NS = 29;
constexpr int BIT_VENDOR_NS = 30;
constexpr int BIT_EXT = 31;
constexpr int VENDOR_HEADER = 6; // OUI, sub-namespace, skip length

// Each value has four bits, so neither may exceed 15: as(2, 4) gives 0x42. A packed 0 stays free
// to mean that there is no entry.
constexpr uint8_t as(int align, int size) {
    return uint8_t(align | size << 4);
}

// The default namespace's fields 0-20 (18 has no entry).
const RadiotapAlignSize DEFAULT_FIELDS[] = {
    {as(8, 8)}, {as(1, 1)}, {as(1, 1)}, {as(2, 4)}, {as(2, 2)}, {as(1, 1)}, {as(1, 1)},
    {as(2, 2)}, {as(2, 2)}, {as(2, 2)}, {as(1, 1)}, {as(1, 1)}, {as(1, 1)}, {as(1, 1)},
    {as(2, 2)}, {as(2, 2)}, {as(1, 1)}, {as(1, 1)}, {0},        {as(1, 3)}, {as(4, 8)},
};
constexpr int DEFAULT_COUNT = int(sizeof DEFAULT_FIELDS / sizeof DEFAULT_FIELDS[0]);

// Reading byte by byte works at any address and on hosts of either byte order.
uint16_t read_le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void default_namespace(RadiotapIterator* it) {
    it->fields = DEFAULT_FIELDS;
    it->n_fields = DEFAULT_COUNT;
    it->is_radiotap_ns = true;
}

// Leaving a vendor namespace: whatever of its data was not walked is stepped over.
void leave_vendor_namespace(RadiotapIterator* it) {
    // The position only ever moves forward here: if the known fields already reached past the skip
    // length, it stays where it is.
    if (!it->is_radiotap_ns && it->next_ns_data && it->arg < it->next_ns_data)
        it->arg = it->next_ns_data;
    it->next_ns_data = nullptr;
}

} // namespace

// Checks the fixed part and the whole chain of present words up front, so that the walk can later
// load the next word without a bounds check.
int radiotap_iterator_init(RadiotapIterator* it, const uint8_t* buf, size_t length,
                           const RadiotapVendorNamespaces* vns) {
    *it = RadiotapIterator{};
    if (!buf || length < 8 || buf[0] != 0) return -EINVAL;
    const size_t header_len = read_le16(buf + 2);
    if (header_len < 8 || header_len > length) return -EINVAL;
    it->header = buf;
    it->header_len = header_len;
    it->vns = vns;
    size_t offset = 4;
    // Each word with bit 31 set promises another. With a header of 8 bytes and that bit set, the
    // second word would end at 12, so the header is refused.
    while (le32(buf + offset) & (1u << BIT_EXT)) {
        offset += 4;
        if (offset + 4 > header_len) return -EINVAL;
    }
    it->next_bitmap = buf + 8;
    it->bitmap_shifter = le32(buf + 4);
    // Field data starts behind the last present word: at byte 8 with one word, at byte 12 with
    // two.
    it->arg = buf + offset + 4;
    default_namespace(it);
    return 0;
}

int radiotap_iterator_next(RadiotapIterator* it) {
    // The limit is the header's own length, not the buffer's, so bytes of the frame behind it are
    // never taken for field data.
    const uint8_t* end = it->header + it->header_len;
    while (it->bitmap_shifter) {
        const int bit = it->arg_index % 32;
        // The shifter is not zero here and only bit 31 is left in it, so that bit must be set.
        if (bit == BIT_EXT) {
            // The word's last bit is set: the next present word follows (checked at start).
            it->bitmap_shifter = le32(it->next_bitmap);
            it->next_bitmap += 4;
            // Without a namespace bit in the word, numbering runs on, and bit 1 of the second word
            // is index 33. After one, it starts again at 0.
            it->arg_index = it->reset_on_ext ? 0 : it->arg_index + 1;
            it->reset_on_ext = false;
            continue;
        }
        const bool present = it->bitmap_shifter & 1u;
        it->bitmap_shifter >>= 1;
        const int index = it->arg_index++;
        if (!present) continue;
        if (bit == BIT_RADIOTAP_NS) {
            leave_vendor_namespace(it);
            default_namespace(it);
            it->reset_on_ext = true;
            continue;
        }
        int align;
        int size;
        if (bit == BIT_VENDOR_NS) {
            align = 2;
            size = VENDOR_HEADER;
        } else if (it->fields && index < it->n_fields && it->fields[index].align_size) {
            align = it->fields[index].align_size & 0x0F;
            size = it->fields[index].align_size >> 4;
        } else if (it->is_radiotap_ns) {
            // Without a size the position of every later field is unknown, so the walk cannot go
            // on.
            return -ENOENT;
        } else {
            // A field of an unknown namespace, or one its table lacks: the rest of the
            // namespace's data is stepped over.
            if (it->next_ns_data) it->arg = it->next_ns_data;
            it->fields = nullptr;
            it->n_fields = 0;
            continue;
        }
        // A vendor namespace after another first steps over the rest of the one it leaves,
        // so that its own header is checked where it is read.
        if (bit == BIT_VENDOR_NS) leave_vendor_namespace(it);
        // Alignment counts from the header's start, not from the memory address: at offset 17 a
        // field aligned to 2 moves to 18.
        const size_t misalign = size_t(it->arg - it->header) & size_t(align - 1);
        if (misalign) it->arg += align - misalign;
        // Padding can carry the position past the end, so that is tested first; the subtraction
        // would otherwise wrap to a huge size.
        if (it->arg > end || size_t(end - it->arg) < size_t(size)) return -EINVAL;
        if (bit == BIT_VENDOR_NS) {
            const uint8_t* vendor = it->arg;
            const uint32_t oui = uint32_t(vendor[0]) << 16 | uint32_t(vendor[1]) << 8 | vendor[2];
            const size_t skip = read_le16(vendor + 4);
            // The check above guarantees the six header bytes, so this subtraction cannot go below
            // zero.
            if (size_t(end - vendor) - VENDOR_HEADER < skip) return -EINVAL;
            it->next_ns_data = vendor + VENDOR_HEADER + skip;
            it->fields = nullptr;
            it->n_fields = 0;
            // Without a match the table stays null, and the namespace's first present field then
            // jumps to the end of its data.
            for (int i = 0; it->vns && i < it->vns->n_ns; ++i)
                if (it->vns->ns[i].oui == oui && it->vns->ns[i].subns == vendor[3]) {
                    it->fields = it->vns->ns[i].fields;
                    it->n_fields = it->vns->ns[i].n_fields;
                }
            it->is_radiotap_ns = false;
            it->this_vendor_oui = oui;
            it->this_vendor_subns = vendor[3];
            it->reset_on_ext = true;
            // The vendor header itself is not reported as a field; the walk goes on with the data
            // behind it.
            it->arg = vendor + VENDOR_HEADER;
            continue;
        }
        it->this_arg_index = index;
        it->this_arg = it->arg;
        it->this_arg_size = size;
        it->arg += size;
        return 0;
    }
    return -ENOENT;
}
