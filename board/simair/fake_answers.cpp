// simair's nl80211 kernel: the answers on their way to the ports that asked, paced as the
// kernel hands a reader a dump. An answer's messages go out in order, a dump's a few to a
// datagram (the kernel fills one buffer of a dump at a time), and the next datagram only
// once the port's socket has room for it: the kernel makes a dump's next part when the
// reader has read, so a dense air's scan dump never overflows the reader and loses its end.
#include "board/simair/fake_kernel.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>

namespace air {

namespace {

// A datagram of an answer holds messages up to a page, or one larger message alone.
constexpr size_t ANSWER_PART_BYTES = 4096;
// How soon a port whose socket was full is tried again.
constexpr int ANSWER_RETRY_MS = 2;

size_t aligned(size_t length) {
    return (length + 3) & ~size_t(3);
}

bool multipart(const Bytes& message) {
    nlmsghdr header;
    if (message.size() < sizeof header) return false;
    memcpy(&header, message.data(), sizeof header);
    return header.nlmsg_flags & NLM_F_MULTI;
}

} // namespace

void FakeKernel::post_answer(uint32_t port, std::vector<Bytes> messages) {
    std::deque<Bytes>& queue = m_answers[port];
    for (Bytes& message : messages)
        queue.push_back(std::move(message));
    flush_answers(port);
}

void FakeKernel::flush_answers(uint32_t port) {
    auto found = m_answers.find(port);
    if (found == m_answers.end()) return;
    std::deque<Bytes>& queue = found->second;
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = port;
    while (!queue.empty()) {
        Bytes part;
        size_t count = 0;
        for (const Bytes& message : queue) {
            // The parts of a dump share a datagram; any other message goes alone, as the
            // kernel sends a reply and its acknowledgement apart.
            if (count > 0 && (!multipart(message) || !multipart(queue.front()) ||
                              aligned(part.size()) + message.size() > ANSWER_PART_BYTES))
                break;
            part.resize(aligned(part.size()));
            part.insert(part.end(), message.begin(), message.end());
            ++count;
        }
        if (sendto(m_genl, part.data(), part.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return;
            if (errno == ECONNREFUSED) forget_port(port);
            m_answers.erase(found);
            return;
        }
        for (size_t n = 0; n < count; ++n) {
            record(queue.front(), true);
            queue.pop_front();
        }
    }
    m_answers.erase(found);
}

int FakeKernel::answers_timeout_ms() const {
    return m_answers.empty() ? -1 : ANSWER_RETRY_MS;
}

void FakeKernel::flush_all_answers() {
    std::vector<uint32_t> ports;
    for (const auto& [port, queue] : m_answers)
        ports.push_back(port);
    for (uint32_t port : ports)
        flush_answers(port);
}

} // namespace air
