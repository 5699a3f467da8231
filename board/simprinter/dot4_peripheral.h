// The IEEE 1284.4 peripheral side of the simulated printer, written from IEEE 1284.4 (and
// the EPSON D4 forms of three of its commands): it takes the host's packets from the bulk-out
// stream, answers its commands, keeps the credit of every channel both ways, hands the print
// socket's data to the printer, and sends its own data, commands and errors back on the
// bulk-in stream.
//
// Every command and reply is logged as a line beginning "dot4"; every breach by the host
// (data without credit, a length no packet can have, an unknown socket pair) as
// "dot4 violation ...".
#pragma once

#include "board/simprinter/recorder.h"
#include "board/simprinter/sim_agent.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace simprinter {

struct Dot4Service {
    std::string name;
    int socket;
};

class Dot4Peripheral {
public:
    struct Outputs {
        // Bytes for the host (the bulk-in stream).
        std::function<void(const std::string& bytes)> to_host;
        // Data on the print socket, and the end of a print channel.
        std::function<void(const uint8_t* bytes, size_t length)> print;
        std::function<void()> print_closed;
    };

    Dot4Peripheral(EventLog* log, std::string name, Outputs outputs)
        : m_log(log), m_name(std::move(name)), m_out(std::move(outputs)) {}

    // The services offered (by the printer family of the device ID).
    void set_services(std::vector<Dot4Service> services) { m_services = std::move(services); }
    // The printer's SNMP agent behind the management service: compact requests (an HP
    // printer) or bare PDUs; the label printer's requests and traps go out on its
    // QAMP-SNMP-P2H and QAMP-TRAP-P2H channels.
    void set_agent(SimAgent* agent, bool compact) {
        m_agent = agent;
        m_compact = compact;
    }
    // Plain data until an Init; d4 speaks the EPSON D4 forms.
    void expect_init(bool d4);
    // The link ends (Exit, reset, interface change, unplug): every channel is gone.
    void link_down(const char* reason);
    bool linked() const { return m_linked; }
    bool awaiting_init() const { return m_await_init; }

    // Bytes the host sent; false when they are not for the link (the caller prints them).
    bool from_host(const uint8_t* bytes, size_t length);

    // Data for the host on the print socket (PJL answers, back-channel text): sent as soon
    // as the print channel is open and has credit.
    void print_reply(const std::string& text);

    // A control command "dot4 VERB ..." (words[0] is "dot4"; rest is the text after the
    // verb): "ok", or an error text. Commands: credit withhold|return, silent on|off, exit,
    // error [HEX], malformed, stray, echo TEXT, busy N; and the SNMP side: snmp-request
    // get|getnext|set OID [i|s VALUE], alert ENTRY on|off, counter ENTRY VALUE,
    // raw SERVICE HEX, snmp-stall on|off.
    std::string control(const std::vector<std::string>& words, const std::string& rest);

    // Control commands.
    void withhold_credit(bool on);
    void set_silent(bool on);
    void set_busy_opens(int count) { m_busy_opens = count; }
    void send_exit();
    void send_error(int code);
    void send_malformed();
    void send_stray_data();
    void echo(const std::string& text);

private:
    struct Channel {
        int psid = 0;           // the host's socket id
        int ssid = 0;           // the printer's
        int host_credit = 0;    // packets the host may still send
        int printer_credit = 0; // packets the printer may still send
        int max_to_host = 0;    // payload
        int max_to_printer = 0;
        bool asked = false;       // a CreditRequest of the printer waits for its reply
        bool close_after = false; // the printer closes the channel once its data left
        bool closing = false;     // the printer closed it; the host has not answered yet
        std::deque<std::string> out;
        std::deque<std::string> held_replies; // wait for the data before them
    };

    // The stream of packets: a header begins one (false when its length is impossible),
    // print data passes on as it comes, the rest is handled once whole.
    bool packet_begins();
    void packet_ends();
    void packet(const uint8_t* packet, int length);
    void data_arrives(Channel* channel, int credit, int length);
    void command(const uint8_t* payload, int length);
    void reply(const uint8_t* payload, int length);
    void data(int psid, int ssid, int credit, const uint8_t* payload, int length);
    void send_packet(int psid, int ssid, int credit, const std::string& payload);
    void send_transaction(const std::string& payload, const char* what);
    void channel_reply(Channel* channel, const std::string& payload, const char* what);
    void pump(Channel* channel);
    int grant(Channel* channel, int asked);
    Channel* find(int psid, int ssid);
    const char* service_of(int socket) const;
    int socket_of(const char* service) const;
    // Bytes for the host on the printer's channel of the service; false when it is not open.
    bool send_on(const char* service, const std::string& bytes);
    std::string snmp_control(const std::vector<std::string>& words);
    int print_socket() const;

    EventLog* m_log;
    std::string m_name;
    Outputs m_out;
    std::vector<Dot4Service> m_services;
    bool m_await_init = false;
    bool m_linked = false;
    bool m_d4 = false;
    bool m_withheld = false;
    bool m_silent = false;
    int m_busy_opens = 0;
    uint8_t m_head[6] = {}; // the header of the packet coming in
    int m_head_have = 0;
    int m_rest = 0; // its payload bytes still to come
    bool m_streaming = false;
    std::string m_body;                      // its payload, when it is not print data
    std::map<int, Channel> m_channels;       // by the printer's socket id
    std::deque<std::string> m_waiting_print; // for a print channel to come
    std::string m_echo_sent;
    std::string m_echo_heard;
    SimAgent* m_agent = nullptr;
    bool m_compact = false;
};

} // namespace simprinter
