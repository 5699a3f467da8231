/*
 * Records frames as a pcap stream that is flushed after the file header and after each record, so
 * a reader can follow it while the program runs. open must come before write, which returns false
 * while there is no file. Each record is a pcap header in the host's byte order, then a radiotap
 * header that is little-endian on every host, then the frame itself. The writer owns the one FILE
 * and closes it when destroyed.
 */
#include "board/simair/pcap_writer.h"

#include <initializer_list>
#include <sys/time.h>

namespace air {

namespace {

constexpr uint32_t PCAP_MAGIC = 0xa1b2c3d4;
constexpr uint32_t LINKTYPE_IEEE802_11_RADIOTAP = 127;
constexpr uint32_t SNAPSHOT_LENGTH = 65535;

// Each bit announces one radiotap field, and the fields must follow in bit order: flags, then
// channel.
constexpr uint32_t RADIOTAP_PRESENT_FLAGS = 1u << 1;
constexpr uint32_t RADIOTAP_PRESENT_CHANNEL = 1u << 3;
constexpr uint16_t CHANNEL_OFDM = 0x0040;

void put_le16(uint8_t* out, uint16_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

// Low half first: the present word 0x0000000a goes out as 0a 00 00 00.
void put_le32(uint8_t* out, uint32_t value) {
    put_le16(out, uint16_t(value));
    put_le16(out + 2, uint16_t(value >> 16));
}

// pcap records in the writer's own byte order, as the magic number tells readers.
bool write_words(FILE* file, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words)
        if (fwrite(&word, sizeof word, 1, file) != 1) return false;
    return true;
}

} // namespace

size_t radiotap_header(uint8_t* out, int freq) {
    out[0] = 0; // version
    out[1] = 0; // pad
    put_le16(out + 2, RADIOTAP_LENGTH);
    put_le32(out + 4, RADIOTAP_PRESENT_FLAGS | RADIOTAP_PRESENT_CHANNEL);
    out[8] = 0; // flags: no FCS at the end
    out[9] = 0; // the channel field is aligned to two bytes
    put_le16(out + 10, uint16_t(freq));
    // 2412 gives 0x00c0 and 5180 gives 0x0140.
    put_le16(out + 12, uint16_t(CHANNEL_OFDM | (freq < 3000 ? CHANNEL_2GHZ : CHANNEL_5GHZ)));
    return RADIOTAP_LENGTH;
}

PcapWriter::~PcapWriter() {
    if (m_file) fclose(m_file);
}

bool PcapWriter::open(const std::string& path) {
    // The "e" sets close-on-exec, so a program started from this process does not inherit the
    // file.
    m_file = fopen(path.c_str(), "wbe");
    if (!m_file) return false;
    // Major and minor version are 16-bit fields, so they cannot go through write_words.
    uint16_t versions[2] = {2, 4};
    bool ok = write_words(m_file, {PCAP_MAGIC}) &&
              fwrite(versions, sizeof versions, 1, m_file) == 1 &&
              write_words(m_file, {0, 0, SNAPSHOT_LENGTH, LINKTYPE_IEEE802_11_RADIOTAP});
    return ok && fflush(m_file) == 0;
}

bool PcapWriter::write(const uint8_t* frame, size_t length, int freq) {
    if (!m_file) return false;
    uint8_t header[RADIOTAP_LENGTH];
    size_t header_length = radiotap_header(header, freq);
    timeval now{};
    gettimeofday(&now, nullptr);
    // The radiotap header counts as captured data: a frame of 100 bytes gives 114. The same number
    // serves as the original length, since nothing is cut off.
    uint32_t captured = uint32_t(header_length + length);
    // An empty frame skips its fwrite, because fwrite returns 0 for a size of 0 and that would
    // read as a failure.
    bool ok =
        write_words(m_file, {uint32_t(now.tv_sec), uint32_t(now.tv_usec), captured, captured}) &&
        fwrite(header, header_length, 1, m_file) == 1 &&
        (length == 0 || fwrite(frame, length, 1, m_file) == 1);
    return ok && fflush(m_file) == 0;
}

} // namespace air
