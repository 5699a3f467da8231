/*
 * Builds a pcap file by hand: open writes the file header once, then each write appends a record
 * header, a 16-byte cooked header and the message. Both share m_file, which the destructor closes,
 * and flush before reporting success, so a reader can follow the file while the program runs.
 * Until open has got a file, write returns false.
 */
#include "board/simair/netlink_pcap.h"

#include <initializer_list>
#include <linux/netlink.h>
#include <sys/time.h>

namespace air {

namespace {

constexpr uint32_t PCAP_MAGIC = 0xa1b2c3d4;
constexpr uint32_t LINKTYPE_NETLINK = 253;
constexpr uint32_t SNAPSHOT_LENGTH = 262144;
constexpr uint16_t ARPHRD_NETLINK_TYPE = 824;
constexpr uint16_t PACKET_HOST_TYPE = 0;
constexpr uint16_t PACKET_OUTGOING_TYPE = 4;
constexpr size_t COOKED_LENGTH = 16;

// Words go out in host byte order; a pcap reader learns that order from the magic, whereas the
// cooked header is big-endian on any host.
bool write_words(FILE* file, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words)
        if (fwrite(&word, sizeof word, 1, file) != 1) return false;
    return true;
}

void put_be16(uint8_t* out, uint16_t value) {
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}

} // namespace

NetlinkPcap::~NetlinkPcap() {
    if (m_file) fclose(m_file);
}

bool NetlinkPcap::open(const std::string& path) {
    m_file = fopen(path.c_str(), "wbe");
    if (!m_file) return false;
    uint16_t versions[2] = {2, 4};
    bool ok = write_words(m_file, {PCAP_MAGIC}) &&
              fwrite(versions, sizeof versions, 1, m_file) == 1 &&
              write_words(m_file, {0, 0, SNAPSHOT_LENGTH, LINKTYPE_NETLINK});
    return ok && fflush(m_file) == 0;
}

bool NetlinkPcap::write(const uint8_t* data, size_t length, bool outgoing) {
    if (!m_file) return false;
    // The cooked header: packet type, device type, address length and address (none), then
    // the netlink protocol.
    uint8_t cooked[COOKED_LENGTH] = {};
    put_be16(cooked, outgoing ? PACKET_OUTGOING_TYPE : PACKET_HOST_TYPE);
    put_be16(cooked + 2, ARPHRD_NETLINK_TYPE);
    put_be16(cooked + 14, NETLINK_GENERIC);
    timeval now{};
    gettimeofday(&now, nullptr);
    // Both record lengths include the cooked header: a 20-byte message is recorded as 36.
    uint32_t captured = uint32_t(COOKED_LENGTH + length);
    bool ok =
        write_words(m_file, {uint32_t(now.tv_sec), uint32_t(now.tv_usec), captured, captured}) &&
        fwrite(cooked, sizeof cooked, 1, m_file) == 1 &&
        (length == 0 || fwrite(data, length, 1, m_file) == 1);
    return ok && fflush(m_file) == 0;
}

} // namespace air
