/*
 * Turns filter changes and counter queries into single netlink messages and waits for the kernel's
 * verdict on each. Adding and removing share request(), which lays out the filter header and its
 * nested attributes, while counts() builds an action query; both pass their message to exchange(),
 * which sends it and reads until the acknowledgement with the same sequence number. open() has to
 * come first, since without a socket these calls return -EBADF. The socket and the sequence
 * counter are shared with no lock, so calls on one object must not overlap.
 */
#include "board/simair/tc_filters.h"

#include "board/simair/host_tools.h"
#include "board/simair/nl_wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/gen_stats.h>
#include <linux/netlink.h>
#include <linux/pkt_sched.h>
#include <linux/rtnetlink.h>
#include <linux/tc_act/tc_mirred.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace air {

namespace {

// The class a pass's frames get; any class lets them through the hook.
constexpr uint32_t PASS_CLASS = 0x10001; // 1:1

uint32_t hook_parent(bool ingress) {
    return TC_H_MAKE(TC_H_CLSACT, ingress ? TC_H_MIN_INGRESS : TC_H_MIN_EGRESS);
}

// Adds what the actions of an answer to RTM_GETACTION passed on to the counts.
void add_action_counts(const nlmsghdr* reply, TcCounts* counts) {
    // The subtraction below is unsigned: a reply shorter than the two headers would wrap to a huge
    // attribute length.
    if (reply->nlmsg_len < NLMSG_SPACE(sizeof(tcamsg))) return;
    const NlAttrs answer(reinterpret_cast<const uint8_t*>(reply) + NLMSG_SPACE(sizeof(tcamsg)),
                         reply->nlmsg_len - NLMSG_SPACE(sizeof(tcamsg)));
    const NlAttrs actions(answer.get(TCA_ACT_TAB));
    for (const NlAttr& action : actions.all()) {
        const NlAttrs stats(NlAttrs(action).get(TCA_ACT_STATS));
        const NlAttr basic = stats.get(TCA_STATS_BASIC);
        // Copied out because netlink aligns attributes to 4 bytes, while this structure starts
        // with a 64-bit counter.
        gnet_stats_basic values{};
        if (basic.length < sizeof values) continue;
        memcpy(&values, basic.data, sizeof values);
        counts->bytes += values.bytes;
        // The basic packet count has only 32 bits, so the 64-bit one wins when the kernel sends
        // it.
        counts->packets += stats.has(TCA_STATS_PKT64) ? stats.get(TCA_STATS_PKT64).u64()
                                                      : values.packets;
    }
}

} // namespace

// Works byte by byte, merging each into the key of its aligned word. On false the bytes before the
// contradiction are already merged, so the keys are no longer what the caller passed in.
bool u32_match_bytes(std::vector<tc_u32_key>* keys, const uint8_t* bytes, const uint8_t* masks,
                     size_t count, int offset) {
    for (size_t i = 0; i < count; ++i) {
        const int at = offset + int(i);
        // Masking rounds down for negative offsets too: at -14 the word is -16 and the shift 8,
        // which puts the byte third in that word in network order. Division would round towards
        // zero, to -12.
        const int word = at & ~3;
        const int shift = 8 * (3 - (at & 3));
        const uint32_t mask = htonl(uint32_t(masks[i]) << shift);
        const uint32_t value = htonl(uint32_t(bytes[i]) << shift) & mask;
        // A key with an offmask has an offset that varies per packet, so it is never merged into.
        tc_u32_key* key = nullptr;
        for (tc_u32_key& each : *keys)
            if (each.off == word && each.offmask == 0) key = &each;
        if (!key) {
            keys->push_back(tc_u32_key{0, 0, word, 0});
            key = &keys->back();
        }
        // Only bits that both masks cover can contradict: 0x06 after 0x08 at one offset under full
        // masks fails, but 0x08 under 0x0f and 0x60 under 0xf0 combine to 0x68.
        if ((key->val ^ value) & key->mask & mask) return false;
        key->val |= value;
        key->mask |= mask;
    }
    return true;
}

TcFilters::~TcFilters() {
    if (m_socket >= 0) close(m_socket);
}

bool TcFilters::open(const std::string& netns, const std::string& device) {
    // A socket stays in the namespace it was created in, so later requests need not enter it
    // again. The index is looked up there too, as it has meaning only in that namespace.
    in_netns(netns, [&] {
        m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        m_ifindex = int(if_nametoindex(device.c_str()));
    });
    return m_socket >= 0 && m_ifindex > 0;
}

int TcFilters::add(const U32Filter& filter) {
    return request(RTM_NEWTFILTER, NLM_F_CREATE | NLM_F_EXCL, filter.ingress, filter.pref,
                   filter.protocol, &filter);
}

int TcFilters::remove(bool ingress, int pref, uint16_t protocol) {
    // No handle is sent, so the kernel removes whatever filters the hook has at this preference
    // and protocol, not one picked by its keys.
    return request(RTM_DELTFILTER, 0, ingress, pref, protocol, nullptr);
}

int TcFilters::counts(uint32_t counter, TcCounts* counts) {
    *counts = {};
    if (m_socket < 0) return -EBADF;
    const uint32_t seq = ++m_seq;
    NlWriter message(RTM_GETACTION, uint16_t(NLM_F_REQUEST | NLM_F_ACK), seq, 0);
    tcamsg header{};
    header.tca_family = AF_UNSPEC;
    message.put_raw(&header, sizeof header);
    const size_t table = message.begin_nest(TCA_ACT_TAB);
    const size_t first = message.begin_nest(1);
    message.put_string(TCA_ACT_KIND, "mirred");
    message.put_u32(TCA_ACT_INDEX, counter);
    message.end_nest(first);
    message.end_nest(table);
    return exchange(message, seq, counts);
}

int TcFilters::request(uint16_t type, uint16_t flags, bool ingress, int pref, uint16_t protocol,
                       const U32Filter* filter) {
    if (m_socket < 0) return -EBADF;
    const uint32_t seq = ++m_seq;
    NlWriter message(type, uint16_t(NLM_F_REQUEST | NLM_F_ACK | flags), seq, 0);
    tcmsg header{};
    header.tcm_family = AF_UNSPEC;
    header.tcm_ifindex = m_ifindex;
    header.tcm_parent = hook_parent(ingress);
    // Preference in the upper half, protocol in network order in the lower: preference 5 with
    // 0x0800 gives 0x00050008 on a little-endian machine.
    header.tcm_info = TC_H_MAKE(uint32_t(pref) << 16, htons(protocol));
    message.put_raw(&header, sizeof header);
    if (filter) {
        message.put_string(TCA_KIND, "u32");
        const size_t options = message.begin_nest(TCA_OPTIONS);
        message.put_u32(TCA_U32_CLASSID, PASS_CLASS);
        tc_u32_sel selector{};
        // Terminal makes a match final with the class above; with no keys, every frame of the
        // protocol matches.
        selector.flags = TC_U32_TERMINAL;
        selector.nkeys = uint8_t(filter->keys.size());
        // The kernel expects the keys directly behind the selector, in one attribute.
        Bytes bytes(sizeof selector + filter->keys.size() * sizeof(tc_u32_key));
        memcpy(bytes.data(), &selector, sizeof selector);
        if (!filter->keys.empty())
            memcpy(bytes.data() + sizeof selector, filter->keys.data(),
                   filter->keys.size() * sizeof(tc_u32_key));
        message.put_bytes(TCA_U32_SEL, bytes);
        if (filter->counter) {
            const size_t actions = message.begin_nest(TCA_U32_ACT);
            const size_t first = message.begin_nest(1);
            message.put_string(TCA_ACT_KIND, "mirred");
            const size_t parameters = message.begin_nest(TCA_ACT_OPTIONS);
            tc_mirred mirred{};
            // The caller picks the index, so that counts() can later find the action by the same
            // number.
            mirred.index = filter->counter;
            mirred.action = TC_ACT_OK; // the frame goes on; its copy is counted
            mirred.eaction = TCA_EGRESS_MIRROR;
            mirred.ifindex = uint32_t(filter->counted_into);
            message.put(TCA_MIRRED_PARMS, &mirred, sizeof mirred);
            message.end_nest(parameters);
            message.end_nest(first);
            message.end_nest(actions);
        }
        message.end_nest(options);
    }
    return exchange(message, seq, nullptr);
}

int TcFilters::exchange(NlWriter& message, uint32_t seq, TcCounts* counts) {
    const Bytes& bytes = message.finish();
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
        return -errno;
    // The kernel's answers, then its acknowledgement: an error message of our sequence (0:
    // done).
    alignas(nlmsghdr) uint8_t answer[8192];
    for (;;) {
        const ssize_t length = recv(m_socket, answer, sizeof answer, 0);
        if (length < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        unsigned left = unsigned(length);
        for (auto* reply = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(reply, left);
             reply = NLMSG_NEXT(reply, left)) {
            // Skips leftovers of an earlier exchange that returned before reading its
            // acknowledgement.
            if (reply->nlmsg_seq != seq) continue;
            // The kernel answers a get with the request's type.
            if (counts && reply->nlmsg_type == RTM_GETACTION) add_action_counts(reply, counts);
            // Data replies don't end the wait; returning on one would leave the acknowledgement
            // queued.
            if (reply->nlmsg_type != NLMSG_ERROR) continue;
            if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return -EPROTO;
            return static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
        }
    }
}

} // namespace air
