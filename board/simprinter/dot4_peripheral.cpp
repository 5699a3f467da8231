/*
 * Plays the printer's side of an IEEE 1284.4 link. Host bytes enter through from_host, which
 * rebuilds packets across calls and passes them to command, reply or data; what the printer sends
 * leaves through m_out. Print data is handed on while its packet is still arriving, other payloads
 * once they are whole. The channels in m_channels, keyed by the printer's socket, count credit in
 * both directions, and pump alone spends the printer's credit: it sends queued data, then held
 * replies, then closes. An Init is accepted only after expect_init, and link_down forgets the
 * channels.
 */
#include "board/simprinter/dot4_peripheral.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace simprinter {

namespace {

constexpr int HEADER = 6;
// Both limits count the 6-byte header, as the length field in a packet does; channels keep theirs
// without it.
constexpr int MAX_PACKET = 16384 + HEADER; // what the printer takes from the host
constexpr int MAX_BACK = 1024 + HEADER;    // what it sends
constexpr int OPEN_CREDIT = 64;            // a printer with room for many packets
constexpr int GRANT_MOST = 32;
constexpr int TOP_UP_BELOW = 32; // host credit at which the printer grants more unasked
constexpr int TOP_UP = 32;
constexpr int ECHO_SOCKET = 40; // the printer's end of the channel it opens to host socket 7

// A reply has its command's code with REPLY set, so 0x81 answers OPEN_CHANNEL (0x01). That bit
// alone decides whether packet() calls reply() or command().
enum : uint8_t {
    INIT = 0x00,
    OPEN_CHANNEL = 0x01,
    CLOSE_CHANNEL = 0x02,
    CREDIT = 0x03,
    CREDIT_REQUEST = 0x04,
    EXIT = 0x08,
    GET_SOCKET_ID = 0x09,
    GET_SERVICE_NAME = 0x0A,
    ERROR = 0x7F,
    REPLY = 0x80,
};

// Big-endian: 0x40 0x06 gives 16390. It reads two bytes unchecked, so the caller must have tested
// the length.
int get16(const uint8_t* p) {
    return p[0] << 8 | p[1];
}

std::string be16(int value) {
    return {char((value >> 8) & 0xFF), char(value & 0xFF)};
}

// Built byte by byte, so zero bytes stay part of the string. A value outside 0 to 255 is cut to
// its low eight bits.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values)
        out += char(value & 0xFF);
    return out;
}

// The services that carry the host's SNMP requests to the printer's agent.
bool is_management(const char* service) {
    return strcmp(service, "SNMP") == 0 || strcmp(service, "HP-MESSAGE") == 0 ||
           strcmp(service, "QAMP-SNMP-H2P") == 0;
}

} // namespace

// Arms the link without bringing it up; the host's Init does that in from_host. d4 selects the
// message layouts that command() and pump() use.
void Dot4Peripheral::expect_init(bool d4) {
    m_await_init = true;
    m_d4 = d4;
}

// Ends the link and forgets its channels and any half-read header. Does nothing when the link is
// neither up nor awaited. Withheld credit, silence, the busy count and print replies still waiting
// for a channel carry over to the next link.
void Dot4Peripheral::link_down(const char* reason) {
    if (!m_linked && !m_await_init) return;
    // Must be asked before the channels are cleared. m_out is told last, when the link's state has
    // already been reset.
    bool print_open = m_channels.count(print_socket()) > 0;
    if (m_linked) m_log->line("dot4 link down %s %s", m_name.c_str(), reason);
    m_linked = false;
    m_await_init = false;
    m_channels.clear();
    m_head_have = 0;
    m_streaming = false;
    m_echo_sent.clear();
    m_echo_heard.clear();
    if (print_open) m_out.print_closed();
}

// The pointer refers into m_services and is null for a socket without a service, so callers test
// it before use.
const char* Dot4Peripheral::service_of(int socket) const {
    for (const Dot4Service& service : m_services)
        if (service.socket == socket) return service.name.c_str();
    return nullptr;
}

// Gives -1 for an unknown service. The sockets used as keys in m_channels fit in a byte, so
// send_on then finds no channel.
int Dot4Peripheral::socket_of(const char* service) const {
    for (const Dot4Service& known : m_services)
        if (known.name == service) return known.socket;
    return -1;
}

// Queues the bytes and leaves the sending to pump: true means accepted, and without credit they
// still wait in the channel.
bool Dot4Peripheral::send_on(const char* service, const std::string& bytes) {
    auto found = m_channels.find(socket_of(service));
    if (!m_linked || found == m_channels.end() || found->second.closing) {
        m_log->line("snmp channel closed %s %s", m_name.c_str(), service);
        return false;
    }
    found->second.out.push_back(bytes);
    pump(&found->second);
    return true;
}

// The agent builds the message and names its channel; "request" and "trap" stand for one service
// each, and another name is used as the service name itself. If the agent does not say ok, or has
// no bytes to send, its answer is returned and nothing is queued.
std::string Dot4Peripheral::snmp_control(const std::vector<std::string>& words) {
    if (!m_agent) return "error no agent";
    SimSend send;
    std::string result = m_agent->command({words.begin() + 1, words.end()}, &send);
    if (result != "ok" || send.bytes.empty()) return result;
    const char* channel = send.channel == "request" ? "QAMP-SNMP-P2H"
                          : send.channel == "trap"  ? "QAMP-TRAP-P2H"
                                                    : send.channel.c_str();
    return send_on(channel, send.bytes) ? "ok" : "error channel not open";
}

// The first service listed counts as the print service, so the order of m_services matters. With
// no services this is -1, which no socket byte in a packet can equal.
int Dot4Peripheral::print_socket() const {
    return m_services.empty() ? -1 : m_services.front().socket;
}

// One printer socket carries one channel at a time, but the host's socket must match too: with 5/2
// open, 6/2 finds nothing.
Dot4Peripheral::Channel* Dot4Peripheral::find(int psid, int ssid) {
    auto found = m_channels.find(ssid);
    return found != m_channels.end() && found->second.psid == psid ? &found->second : nullptr;
}

// Once the link is up, bytes may come in pieces of any size; the progress through header and body
// is kept in members between calls. The Init that opens the link must have its 8 bytes in one
// call. False means the link is down and the bytes were left untouched.
bool Dot4Peripheral::from_host(const uint8_t* data, size_t length) {
    if (!m_linked) {
        // An Init opens the link: PSID 0, SSID 0, length 8, command 0.
        bool init = m_await_init && length >= 8 && data[0] == 0 && data[1] == 0 &&
                    get16(data + 2) == 8 && data[6] == INIT;
        if (!init) return false;
        // The Init is only recognised here; it then runs through the loop below, where command()
        // answers it like a repeated one.
        m_linked = true;
        m_head_have = 0;
        m_log->line("dot4 link up %s %s", m_name.c_str(), m_d4 ? "d4" : "standard");
    }
    // Tested after the link comes up, so a silent printer still registers an Init but leaves it
    // unanswered.
    if (m_silent) {
        m_log->line("dot4 silent %s ignores %zu bytes", m_name.c_str(), length);
        return true;
    }
    size_t at = 0;
    while (at < length) {
        if (m_head_have < HEADER) {
            size_t take = std::min(size_t(HEADER - m_head_have), length - at);
            memcpy(m_head + m_head_have, data + at, take);
            m_head_have += int(take);
            at += take;
            // A header may be split, say 4 bytes now and 2 in the next call, and packet_begins
            // waits for the sixth. If it refuses the length, the next byte is taken as the start
            // of a new header.
            if (m_head_have < HEADER || !packet_begins()) continue;
        }
        size_t take = std::min(size_t(m_rest), length - at);
        if (m_streaming)
            m_out.print(data + at, take); // print data goes on as it comes
        else
            m_body.append(reinterpret_cast<const char*>(data + at), take);
        at += take;
        m_rest -= int(take);
        if (m_rest == 0) packet_ends();
        if (!m_linked) return true; // an Exit or an Init of a silent link ended it
    }
    return true;
}

// The length includes the header: the least is 6, or 7 with host socket 0, because packet() reads
// a command byte after the header there. The most is 16390, which also bounds what m_body can
// collect.
bool Dot4Peripheral::packet_begins() {
    int total = get16(m_head + 2);
    if (total < HEADER || (m_head[0] == 0 && total < HEADER + 1) || total > MAX_PACKET) {
        m_log->line("dot4 violation %s length %d", m_name.c_str(), total);
        m_head_have = 0; // what follows cannot be told apart any more
        return false;
    }
    m_rest = total - HEADER;
    m_body.clear();
    m_streaming = false;
    int psid = m_head[0], ssid = m_head[1];
    // For an open print channel the credit is counted at the header, and from_host then passes
    // each piece straight to m_out. Print data without a channel is collected instead and reaches
    // data(), which answers with an Error.
    if (psid != 0 && ssid == print_socket()) {
        Channel* channel = find(psid, ssid);
        if (channel && !channel->closing) {
            data_arrives(channel, m_head[4], m_rest);
            m_streaming = true;
        }
    }
    if (m_rest == 0) packet_ends();
    return true;
}

void Dot4Peripheral::packet_ends() {
    m_head_have = 0;
    // Streamed data was passed on piece by piece; sending it through packet() as well would print
    // it twice.
    if (m_streaming) {
        m_streaming = false;
        return;
    }
    std::string whole(reinterpret_cast<const char*>(m_head), HEADER);
    whole += m_body;
    packet(reinterpret_cast<const uint8_t*>(whole.data()), int(whole.size()));
}

// Pair 0/0 carries commands and replies, and packet_begins has made sure of a byte after the
// header. Other pairs are channel data, even 0 with a nonzero printer socket.
void Dot4Peripheral::packet(const uint8_t* packet, int length) {
    int psid = packet[0], ssid = packet[1], credit = packet[4];
    if (psid == 0 && ssid == 0) {
        if (packet[HEADER] & REPLY)
            reply(packet + HEADER, length - HEADER);
        else
            command(packet + HEADER, length - HEADER);
        return;
    }
    data(psid, ssid, credit, packet + HEADER, length - HEADER);
}

void Dot4Peripheral::send_packet(int psid, int ssid, int credit, const std::string& payload) {
    // Silence takes effect here, after callers have logged and counted the packet: pump spends
    // credit and drops text as if it had been sent.
    if (m_silent) return;
    std::string packet =
        bytes({psid, ssid}) + be16(int(payload.size()) + HEADER) + bytes({credit, 0}) + payload;
    m_out.to_host(packet);
}

void Dot4Peripheral::send_transaction(const std::string& payload, const char* what) {
    m_log->line("dot4 printer %s %s", what, m_name.c_str());
    // The payload must hold at least its command byte. An Error carries no credit, other
    // transactions carry 1.
    send_packet(0, 0, uint8_t(payload[0]) == ERROR ? 0 : 1, payload);
}

// Asking for 0 yields 1, asking for 100 yields 32. While credit is withheld the result is 0, which
// the host still receives as an answer. The channel's count rises by the same number, so both ends
// agree.
int Dot4Peripheral::grant(Channel* channel, int asked) {
    int granted = m_withheld ? 0 : std::clamp(asked, 1, GRANT_MOST);
    channel->host_credit += granted;
    return granted;
}

void Dot4Peripheral::command(const uint8_t* p, int length) {
    const char* name = m_name.c_str();
    // length includes the command byte. A standard OpenChannel is that byte, two sockets and three
    // 16-bit numbers, 9 in all; the d4 layout has one number more, 11. A command that is too short
    // is logged and gets no answer.
    auto too_short = [&](int needed) {
        if (length >= needed) return false;
        m_log->line("dot4 violation %s short command %02x", name, p[0]);
        return true;
    };
    switch (p[0]) {
    // An Init on a running link starts over: open channels vanish without a CloseChannel, and
    // m_out is told if the print channel was among them. The revision goes back as the host sent
    // it.
    case INIT: {
        if (too_short(2)) return;
        m_log->line("dot4 host Init %s revision %02x", name, p[1]);
        bool print_open = m_channels.count(print_socket()) > 0;
        m_channels.clear();
        if (print_open) m_out.print_closed();
        send_transaction(bytes({INIT | REPLY, 0, p[1]}), "InitReply 0");
        return;
    }
    case OPEN_CHANNEL: {
        if (too_short(m_d4 ? 11 : 9)) return;
        int psid = p[1], ssid = p[2];
        m_log->line("dot4 host OpenChannel %s %d %d %s", name, psid, ssid,
                    service_of(ssid) ? service_of(ssid) : "-");
        int result = 0;
        // Result 1 refuses a socket that has no service or is already open. Result 4 refuses the
        // print socket and uses up one busy open: with a count of 2, the third attempt succeeds.
        if (!service_of(ssid) || m_channels.count(ssid)) result = 1;
        if (result == 0 && ssid == print_socket() && m_busy_opens > 0) {
            --m_busy_opens;
            result = 4;
        }
        std::string answer = bytes({OPEN_CHANNEL | REPLY, result, psid, ssid});
        // The host's sizes are cut to the printer's limits, and sent back even with a refusal.
        // 0xFFFF for both gives 16390 and 1030, kept in the channel as payloads of 16384 and 1024.
        int to_printer = std::min(get16(p + 3), MAX_PACKET);
        int to_host = std::min(get16(p + 5), MAX_BACK);
        answer += be16(to_printer) + be16(to_host);
        int credit = 0;
        if (result == 0) {
            Channel& channel = m_channels[ssid];
            channel = Channel{};
            channel.psid = psid;
            channel.ssid = ssid;
            channel.max_to_printer = to_printer - HEADER;
            channel.max_to_host = to_host - HEADER;
            credit = m_withheld ? 0 : OPEN_CREDIT;
            channel.host_credit = credit;
        }
        if (!m_d4) answer += be16(0xFFFF);
        answer += be16(credit);
        char what[64];
        snprintf(what, sizeof what, "OpenChannelReply %d %d %d credit %d", result, psid, ssid,
                 credit);
        send_transaction(answer, what);
        if (result == 0 && ssid == print_socket()) {
            // Print replies that came before the channel existed move over only after the
            // OpenChannelReply, so the host knows the channel before it sees data or a
            // CreditRequest for it.
            Channel& channel = m_channels[ssid];
            for (std::string& text : m_waiting_print)
                channel.out.push_back(std::move(text));
            m_waiting_print.clear();
            pump(&channel);
        }
        return;
    }
    case CLOSE_CHANNEL: {
        if (too_short(3)) return;
        int psid = p[1], ssid = p[2];
        m_log->line("dot4 host CloseChannel %s %d %d", name, psid, ssid);
        Channel* channel = find(psid, ssid);
        if (!channel) {
            m_log->line("dot4 violation %s unknown socket pair %d %d", name, psid, ssid);
            send_transaction(bytes({CLOSE_CHANNEL | REPLY, 1, psid, ssid}), "CloseChannelReply 1");
            return;
        }
        // The channel ends once what the printer still has to say on it has left.
        channel_reply(channel, bytes({CLOSE_CHANNEL | REPLY, 0, psid, ssid}),
                      "CloseChannelReply 0");
        return;
    }
    case CREDIT: {
        if (too_short(5)) return;
        int psid = p[1], ssid = p[2], credit = get16(p + 3);
        std::string answer = bytes({CREDIT | REPLY, 0, psid, ssid});
        // Pair 0/0 is no channel, so it has to be answered before the lookup, which would report
        // it as unknown.
        if (psid == 0 && ssid == 0) {
            m_log->line("dot4 host keep-alive %s", name);
            send_packet(0, 0, 1, answer);
            return;
        }
        m_log->line("dot4 host Credit %s %d %d %d", name, psid, ssid, credit);
        Channel* channel = find(psid, ssid);
        if (!channel) {
            m_log->line("dot4 violation %s unknown socket pair %d %d", name, psid, ssid);
            return;
        }
        // Raised before the reply is queued: channel_reply pumps, so the new credit first releases
        // waiting data, and the CreditReply follows once that queue is empty.
        channel->printer_credit += credit;
        channel_reply(channel, answer, "CreditReply");
        return;
    }
    case CREDIT_REQUEST: {
        if (too_short(m_d4 ? 7 : 5)) return;
        int psid = p[1], ssid = p[2], asked = get16(p + 3);
        Channel* channel = find(psid, ssid);
        if (!channel) {
            m_log->line("dot4 violation %s unknown socket pair %d %d", name, psid, ssid);
            return;
        }
        int granted = grant(channel, asked);
        m_log->line("dot4 host CreditRequest %s %d %d %d granted %d", name, psid, ssid, asked,
                    granted);
        send_packet(0, 0, 1, bytes({CREDIT_REQUEST | REPLY, 0, psid, ssid}) + be16(granted));
        return;
    }
    case EXIT:
        m_log->line("dot4 host Exit %s", name);
        send_transaction(bytes({EXIT | REPLY, 0}), "ExitReply");
        link_down("exit");
        // Has to follow link_down, which clears the flag. In d4 mode it stays clear, and another
        // expect_init is needed before an Init is accepted.
        if (!m_d4) m_await_init = true; // the alternate setting still speaks 1284.4
        return;
    case GET_SOCKET_ID: {
        // packet_begins guarantees the command byte, so length - 1 cannot go below zero; a bare
        // command gives an empty name.
        std::string wanted(reinterpret_cast<const char*>(p + 1), size_t(length - 1));
        int socket = 0;
        for (const Dot4Service& service : m_services)
            if (service.name == wanted) socket = service.socket;
        m_log->line("dot4 host GetSocketID %s %s", name, wanted.c_str());
        char what[80];
        snprintf(what, sizeof what, "GetSocketIDReply %d %s", socket, wanted.c_str());
        // An unknown name is answered with result 1 and socket 0. The reply repeats the name
        // whole, while the log text is cut to 79 characters.
        send_transaction(bytes({GET_SOCKET_ID | REPLY, socket ? 0 : 1, socket}) + wanted, what);
        return;
    }
    case GET_SERVICE_NAME: {
        if (too_short(2)) return;
        const char* service = service_of(p[1]);
        m_log->line("dot4 host GetServiceName %s %d", name, p[1]);
        char what[80];
        snprintf(what, sizeof what, "GetServiceNameReply %d %s", p[1], service ? service : "-");
        send_transaction(bytes({GET_SERVICE_NAME | REPLY, service ? 0 : 1, p[1]}) +
                             (service ? service : ""),
                         what);
        return;
    }
    case ERROR:
        if (too_short(4)) return;
        m_log->line("dot4 host Error %s %d %d %02x", name, p[1], p[2], p[3]);
        return;
    default:
        m_log->line("dot4 violation %s unknown command %02x", name, p[0]);
        return;
    }
}

// Handles the host's answers to what the printer asked. Cases that read sockets check the length
// first; an answer that is too short, or one to another command such as Credit, is only logged.
void Dot4Peripheral::reply(const uint8_t* p, int length) {
    const char* name = m_name.c_str();
    int code = p[0] & 0x7F;
    int result = length > 1 ? p[1] : -1;
    m_log->line("dot4 host reply %02x %s result %d", p[0], name, result);
    if (code == OPEN_CHANNEL && length >= 8) {
        int psid = p[2], ssid = p[3];
        auto found = m_channels.find(ssid);
        if (found == m_channels.end() || found->second.psid != psid) return;
        if (result != 0) {
            m_log->line("dot4 echo refused %s", name);
            m_channels.erase(found);
            return;
        }
        found->second.max_to_printer = get16(p + 4) - HEADER;
        found->second.max_to_host = get16(p + 6) - HEADER;
        pump(&found->second);
    } else if (code == CLOSE_CHANNEL && length >= 4) {
        Channel* channel = find(p[2], p[3]);
        // Only a channel that the printer itself is closing is erased, so an unasked reply does
        // not drop an open one.
        if (channel && channel->closing) m_channels.erase(channel->ssid);
    } else if (code == CREDIT_REQUEST && length >= 6) {
        Channel* channel = find(p[2], p[3]);
        if (!channel) return;
        // Lets pump ask again: if the host grants 0 while data waits, the next CreditRequest goes
        // out at once.
        channel->asked = false;
        channel->printer_credit += get16(p + 4);
        pump(channel);
    } else if (code == EXIT) {
        link_down("exit");
    }
}

// Answers are queued on the channel the data came in on, and the pump at the end sends them as far
// as the host's credit reaches.
void Dot4Peripheral::data(int psid, int ssid, int credit, const uint8_t* payload, int length) {
    const char* name = m_name.c_str();
    Channel* channel = find(psid, ssid);
    if (!channel) {
        m_log->line("dot4 violation %s unknown socket pair %d %d", name, psid, ssid);
        send_transaction(bytes({ERROR, psid, ssid, 0x84}), "Error 84");
        return;
    }
    data_arrives(channel, credit, length);
    if (channel->closing) {
        // What the host sent before it saw the printer close the channel.
    } else if (ssid == print_socket()) {
        m_out.print(payload, size_t(length));
    } else if (psid == 7 && ssid == ECHO_SOCKET) {
        m_echo_heard.append(reinterpret_cast<const char*>(payload), size_t(length));
        // The host may return the text in several packets, so nothing is compared before the full
        // length is there: for "echo", "ec" waits for more and "ecxx" is a mismatch. Extra bytes
        // are a mismatch too.
        if (m_echo_heard.size() >= m_echo_sent.size()) {
            bool same = m_echo_heard == m_echo_sent;
            m_log->line("dot4 echo %s %s %s", same ? "ok" : "mismatch", name, m_echo_heard.c_str());
            send_transaction(bytes({CLOSE_CHANNEL, psid, ssid}), "CloseChannel 7 40");
            channel->closing = true; // gone once the host has answered
            return;
        }
    } else if (m_agent && service_of(ssid) && is_management(service_of(ssid))) {
        std::string request(reinterpret_cast<const char*>(payload), size_t(length));
        // An empty answer from the agent means that the host gets none.
        std::string reply =
            m_compact ? m_agent->answer_compact(request) : m_agent->answer_pdu(request);
        if (!reply.empty()) channel->out.push_back(reply);
    } else if (m_agent && service_of(ssid) && strcmp(service_of(ssid), "QAMP-SNMP-P2H") == 0) {
        // Here the host is answering a request sent through snmp_control, so the agent takes the
        // data and nothing is queued in return.
        m_agent->take_reply(std::string(reinterpret_cast<const char*>(payload), size_t(length)));
    } else if (service_of(ssid) && strcmp(service_of(ssid), "ECHO") == 0) {
        channel->out.emplace_back(reinterpret_cast<const char*>(payload), size_t(length));
    } else if (service_of(ssid) && strcmp(service_of(ssid), "QAMP-HTTP") == 0) {
        // One answer per channel: the printer's web server closes after it.
        channel->out.emplace_back("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                                  "<html><body>Simulated label printer</body></html>\r\n");
        // Left to pump, which closes only after the page has gone out. The content of the request
        // is not looked at.
        channel->close_after = true;
        m_log->line("dot4 web request %s", name);
    }
    pump(channel);
}

// Keeps the accounts for one data packet, for streamed print data and for data() alike. The credit
// field adds to what the printer may send, and the packet uses up one of the host's credits. A
// packet without credit is logged and still taken, and the count does not go below zero.
void Dot4Peripheral::data_arrives(Channel* channel, int credit, int length) {
    channel->printer_credit += credit;
    if (channel->host_credit <= 0)
        m_log->line("dot4 violation %s data without credit %d %d", m_name.c_str(), channel->psid,
                    channel->ssid);
    else
        --channel->host_credit;
    // The printer takes the data at once: it keeps the host's credit from running out, as a
    // printer with free buffers does, so that the host need not ask.
    if (!m_withheld && channel->host_credit == TOP_UP_BELOW) {
        // Reached when the count falls from 33 to 32; it then stands at 64 again, as after
        // opening.
        channel->host_credit += TOP_UP;
        send_packet(0, 0, 1, bytes({CREDIT, channel->psid, channel->ssid}) + be16(TOP_UP));
    }
    if (length > channel->max_to_printer)
        m_log->line("dot4 violation %s length %d beyond %d", m_name.c_str(), length,
                    channel->max_to_printer);
    if (credit > 0) pump(channel);
}

// Holds the reply behind the channel's data, so that a CloseChannelReply cannot overtake text the
// host has yet to receive.
void Dot4Peripheral::channel_reply(Channel* channel, const std::string& payload, const char* what) {
    m_log->line("dot4 printer %s %s %d %d", what, m_name.c_str(), channel->psid, channel->ssid);
    channel->held_replies.push_back(payload);
    pump(channel);
}

// Sends what the channel allows in a fixed order: data, held replies, closing. Each packet costs
// one credit and is cut to max_to_host: 2500 bytes at 1024 go as 1024, 1024 and 452. Text cut
// short by missing credit stays at the front of the queue. If max_to_host is 0 or less, as when
// the host offers no more than a header, no data leaves.
void Dot4Peripheral::pump(Channel* channel) {
    while (!channel->out.empty() && channel->printer_credit > 0 && channel->max_to_host > 0) {
        std::string& text = channel->out.front();
        size_t piece = std::min(text.size(), size_t(channel->max_to_host));
        send_packet(channel->psid, channel->ssid, 0, text.substr(0, piece));
        --channel->printer_credit;
        text.erase(0, piece);
        if (text.empty()) channel->out.pop_front();
    }
    if (!channel->out.empty()) {
        // asked keeps one CreditRequest open per channel until reply() clears it. It asks for a
        // single packet, however many are waiting.
        if (!channel->asked && channel->max_to_host > 0) {
            channel->asked = true;
            m_log->line("dot4 printer CreditRequest %s %d %d", m_name.c_str(), channel->psid,
                        channel->ssid);
            send_packet(0, 0, 1,
                        bytes({CREDIT_REQUEST, channel->psid, channel->ssid}) + be16(1) +
                            (m_d4 ? be16(0xFFFF) : ""));
        }
        return; // the replies wait for the data before them
    }
    bool closed = false;
    while (!channel->held_replies.empty()) {
        const std::string& payload = channel->held_replies.front();
        // The cast matters where char is signed: 0x82 would be read as -126 and never match.
        closed = closed || uint8_t(payload[0]) == (CLOSE_CHANNEL | REPLY);
        send_packet(0, 0, 1, payload);
        channel->held_replies.pop_front();
    }
    if (channel->close_after) {
        // Cleared so that a later pump does not send a second CloseChannel; the channel stays in
        // the map until reply() sees the answer.
        channel->close_after = false;
        channel->closing = true; // gone once the host has answered
        send_transaction(bytes({CLOSE_CHANNEL, channel->psid, channel->ssid}), "CloseChannel");
    }
    if (closed) {
        // Asked before the erase, which destroys the Channel that the pointer refers to.
        bool print = channel->ssid == print_socket();
        m_channels.erase(channel->ssid);
        if (print) m_out.print_closed();
    }
}

// Text for a print channel that is not open waits in m_waiting_print until command() handles the
// host's OpenChannel.
void Dot4Peripheral::print_reply(const std::string& text) {
    auto found = m_channels.find(print_socket());
    if (!m_linked || found == m_channels.end()) {
        m_waiting_print.push_back(text);
        return;
    }
    found->second.out.push_back(text);
    pump(&found->second);
}

void Dot4Peripheral::withhold_credit(bool on) {
    m_withheld = on;
    m_log->line("dot4 credit %s %s", m_name.c_str(), on ? "withheld" : "returned");
    if (on) return;
    // Only channels that have run out are given 64 and a Credit command; one with credit left is
    // passed over.
    for (auto& [socket, channel] : m_channels) {
        if (channel.host_credit > 0) continue;
        channel.host_credit += OPEN_CREDIT;
        send_transaction(bytes({CREDIT, channel.psid, channel.ssid}) + be16(OPEN_CREDIT), "Credit");
    }
}

// Works in both directions: from_host discards what arrives and send_packet what would leave. The
// link itself stays up.
void Dot4Peripheral::set_silent(bool on) {
    m_silent = on;
    m_log->line("dot4 silent %s %s", m_name.c_str(), on ? "on" : "off");
}

void Dot4Peripheral::send_exit() {
    send_transaction(bytes({EXIT}), "Exit");
}

void Dot4Peripheral::send_error(int code) {
    char what[32];
    snprintf(what, sizeof what, "Error %02x", code);
    send_transaction(bytes({ERROR, 0, 0, code}), what);
}

void Dot4Peripheral::send_malformed() {
    m_log->line("dot4 printer malformed %s", m_name.c_str());
    // Written straight to m_out, since send_packet would fill in a correct length: the field here
    // says 3, less than the header's 6. That is why silence is tested here as well.
    if (!m_silent) m_out.to_host(bytes({0, 0, 0, 3, 1, 0}));
}

// Goes round the channel table and its credit, as pump sends only on channels that exist.
void Dot4Peripheral::send_stray_data() {
    m_log->line("dot4 printer stray data %s 99 99", m_name.c_str());
    send_packet(99, 99, 0, "stray");
}

// Replaces any channel already on this socket. The text is queued at once but moves only when
// reply() accepts the OpenChannel, sets the sizes and pumps; data() then compares what comes back.
void Dot4Peripheral::echo(const std::string& text) {
    m_echo_sent = text;
    m_echo_heard.clear();
    Channel& channel = m_channels[ECHO_SOCKET];
    channel = Channel{};
    channel.psid = 7;
    channel.ssid = ECHO_SOCKET;
    channel.out.push_back(text);
    send_transaction(bytes({OPEN_CHANNEL, 7, ECHO_SOCKET}) + be16(MAX_BACK) + be16(MAX_BACK) +
                         be16(0) + be16(0),
                     "OpenChannel 7 40");
}

std::string Dot4Peripheral::control(const std::vector<std::string>& words,
                                    const std::string& rest) {
    const std::string& verb = words.size() > 1 ? words[1] : "";
    const std::string& argument = words.size() > 2 ? words[2] : "";
    // The agent's commands are tried first, so they win over a verb of the same name below.
    if (SimAgent::is_command(verb)) return snmp_control(words);
    // credit and silent need one of their two arguments, or they end in the unknown-command error.
    // error reads its code as hexadecimal, 8c if none is given; busy reads a decimal count.
    if (verb == "credit" && (argument == "withhold" || argument == "return"))
        withhold_credit(argument == "withhold");
    else if (verb == "silent" && (argument == "on" || argument == "off"))
        set_silent(argument == "on");
    else if (verb == "exit")
        send_exit();
    else if (verb == "error")
        send_error(int(strtol(argument.empty() ? "8c" : argument.c_str(), nullptr, 16)));
    else if (verb == "malformed")
        send_malformed();
    else if (verb == "stray")
        send_stray_data();
    else if (verb == "echo")
        echo(rest.empty() ? "echo" : rest);
    else if (verb == "busy")
        set_busy_opens(atoi(argument.c_str()));
    else
        return "error unknown dot4 command";
    // These three settings are kept apart from the link, so they can be made before the host's
    // Init.
    if (verb != "credit" && verb != "silent" && verb != "busy" && !linked())
        return "error no 1284.4 link";
    return "ok";
}

} // namespace simprinter
