// The nl80211 back-end's readers of the kernel's replies on arbitrary attributes: station
// information (statistics and inactivity), vendor replies into a reply buffer, and survey
// dumps. The first byte picks the reader; the rest is the reply's attribute list.
#include "wifi/drivers/nl80211/testing/fuzz_driver.h"
#include "wifi/helpers/byte_buffer.h"

#include <cstddef>
#include <cstdint>

namespace {

const uint8_t* reply_bytes = nullptr;
size_t reply_length = 0;

// The kernel's part: one reply made of the fuzzer's bytes, then success.
int answer(void*, nl_msg*, Nl80211ReplyHandler handler, void* arg) {
    if (!handler) return 0;
    nl_msg* reply = nl80211_fuzz::message_of(NL80211_CMD_NEW_STATION, reply_bytes, reply_length);
    if (!reply) return -ENOMEM;
    handler(reply, arg);
    nlmsg_free(reply);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    reply_bytes = data + 1;
    reply_length = size - 1;
    nl80211_fuzz::FuzzDriver fuzz(true);
    nl80211_transport_set(answer, nullptr);
    static const uint8_t STA[6] = {0x02, 0, 0, 0, 0, 7};
    switch (data[0] % 3) {
    case 0: {
        StaStats stats;
        nl80211_ops::sta_stats_read(fuzz.drv->first_bss, &stats, STA);
        nl80211_ops::sta_inactivity_get(fuzz.drv->first_bss, STA);
        break;
    }
    case 1: {
        ByteBuffer* reply = bytebuf_new(64);
        if (reply) nl80211_ops::vendor_command(fuzz.drv->first_bss, 0x001374, 1, STA, 6, reply);
        bytebuf_free(reply);
        break;
    }
    default: nl80211_ops::survey_get(fuzz.drv->first_bss, data[0] & 0x80 ? 2412 : 0); break;
    }
    return 0;
}
