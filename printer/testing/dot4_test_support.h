// Test support for the IEEE 1284.4 engine: a lower port that keeps what the engine writes as
// packets and feeds what the printer sends into its ring in random pieces, one piece per
// poll, and a scripted printer that answers the engine's commands by a table of services
// and counts every breach of the credit rules.
#pragma once

#include "printer/dot4/dot4_engine.h"

#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace dot4_test {

struct Packet {
    Dot4Header header;
    std::string payload;
    uint8_t code() const { return payload.empty() ? 0 : uint8_t(payload[0]); }
};

// A packet the printer sends.
inline std::string packet(int psid, int ssid, int credit, const std::string& payload,
                          int control = 0) {
    std::string bytes(DOT4_HEADER, '\0');
    dot4_header_put(reinterpret_cast<uint8_t*>(bytes.data()),
                    {uint8_t(psid), uint8_t(ssid), uint16_t(DOT4_HEADER + payload.size()),
                     uint8_t(credit), uint8_t(control)});
    return bytes + payload;
}

inline std::string be16(int value) {
    return {char(value >> 8), char(value & 0xFF)};
}

// A command or reply on socket 0, from the printer.
inline std::string transaction(const std::string& payload, int credit = 1) {
    return packet(0, 0, credit, payload);
}

class ScriptPort final : public PeripheralIO {
public:
    explicit ScriptPort(int index = 0, uint32_t seed = 1)
        : PeripheralIO(0, index, "script"), m_random(seed) {
        kind = PORT_OBJECT_USB;
        connected = 1;
        family = FAMILY_HP;
    }

    std::string written;          // every byte written, in order
    std::deque<Packet> packets;   // written packets not yet taken by the printer
    std::string to_feed;          // bytes the printer sent that the ring has not got yet
    int max_piece = 7;            // the largest piece one poll feeds
    bool refuse = false;          // writes are refused
    int start_family = FAMILY_HP; // the family a start reads from the device ID
    int starts = 0;
    int stops = 0;
    int polls = 0;

    int write(int handle, DataBlock* block, int32_t) override {
        if (handle <= 0 || !(handle & HANDLE_WRITE) || !connected || refuse) return 0;
        return submit_buffer(block);
    }
    int submit_buffer(DataBlock* block) override {
        written.append(reinterpret_cast<const char*>(block->data), size_t(block->length));
        m_partial.append(reinterpret_cast<const char*>(block->data), size_t(block->length));
        split();
        write_buffer_release(block);
        return 1;
    }
    void poll() override {
        ++polls;
        if (to_feed.empty()) return;
        int piece = std::uniform_int_distribution<int>(1, max_piece)(m_random);
        piece = std::min(piece, int(to_feed.size()));
        piece = rx_ring.put(reinterpret_cast<const uint8_t*>(to_feed.data()), piece);
        to_feed.erase(0, size_t(piece));
    }
    int ready_check(int, intptr_t) override { return connected && !refuse ? 1 : 0; }
    int link_check() override { return connected; }
    int max_write_block() override { return 4096; }
    int max_read_block() override { return 4096; }
    void start() override {
        ++starts;
        PeripheralIO::start();
        connected = 1;
        family = start_family;
    }
    void stop() override {
        ++stops;
        PeripheralIO::stop();
    }

private:
    void split() {
        while (m_partial.size() >= size_t(DOT4_HEADER)) {
            Dot4Header header = dot4_header_get(reinterpret_cast<const uint8_t*>(m_partial.data()));
            if (header.length < DOT4_HEADER || m_partial.size() < header.length) return;
            packets.push_back({header, m_partial.substr(DOT4_HEADER, header.length - DOT4_HEADER)});
            m_partial.erase(0, header.length);
        }
    }

    std::string m_partial;
    std::mt19937 m_random;
};

// A printer's side of the link, as small as the tests need: it answers Init, the service
// lookups, OpenChannel, CloseChannel, Credit, CreditRequest and Exit, keeps the data of each
// channel, and counts data sent without credit.
class ScriptPrinter {
public:
    explicit ScriptPrinter(ScriptPort& port) : m_port(&port) {}

    std::map<std::string, int> services = {{"PRINT", 2}, {"HP-MESSAGE", 3}, {"ECHO", 6}};
    int open_credit = 2;             // credit given with each OpenChannel reply
    int request_credit = 4;          // credit given for each CreditRequest
    int open_result = 0;             // the result of OpenChannel replies (4: busy)
    int packet_size = 1024 + 6;      // the packet size OpenChannel replies grant
    bool silent = false;             // answers nothing at all
    bool silent_names = false;       // GetServiceName gets no answer
    bool d4 = false;                 // EPSON D4 reply forms
    int32_t delay = 0;               // ticks each reply to a command is held back
    std::map<int, std::string> data; // by the printer's socket id
    std::map<int, int> credit;       // host credit left, by the printer's socket id
    int violations = 0;
    int credit_requests = 0;
    int commands = 0;
    std::deque<Packet> seen; // every packet the printer took

    // Answers every packet the engine has written so far, and sends the held-back replies
    // that are due.
    void serve() {
        while (!m_delayed.empty() && tick_reached(ticks_now(), m_delayed.front().first)) {
            send(m_delayed.front().second);
            m_delayed.pop_front();
        }
        while (!m_port->packets.empty()) {
            Packet packet = m_port->packets.front();
            m_port->packets.pop_front();
            seen.push_back(packet);
            if (packet.header.psid != 0) {
                int socket = packet.header.ssid;
                if (credit[socket]-- <= 0) ++violations;
                data[socket] += packet.payload;
                continue;
            }
            ++commands;
            if (!silent) answer(packet);
        }
    }

    void send(const std::string& bytes) { m_port->to_feed += bytes; }

private:
    void reply(const std::string& payload) {
        if (delay > 0)
            m_delayed.push_back({tick_add(ticks_now(), delay), transaction(payload)});
        else
            send(transaction(payload));
    }

    void answer(const Packet& packet) {
        const std::string& p = packet.payload;
        std::string ids = p.substr(1, 2);
        switch (packet.code()) {
        case DOT4_INIT:
            reply(std::string{char(0x80), 0, 0x20});
            break;
        case DOT4_GET_SOCKET_ID: {
            auto found = services.find(p.substr(1));
            int socket = found == services.end() ? 0 : found->second;
            reply(std::string{char(0x89), char(socket ? 0 : 1), char(socket)} + p.substr(1));
            break;
        }
        case DOT4_GET_SERVICE_NAME: {
            if (silent_names) break;
            int socket = uint8_t(p[1]);
            std::string name;
            for (auto& [service, id] : services)
                if (id == socket) name = service;
            reply(std::string{char(0x8A), char(name.empty() ? 1 : 0), char(socket)} + name);
            break;
        }
        case DOT4_OPEN_CHANNEL: {
            int socket = uint8_t(p[2]);
            if (open_result == 0) credit[socket] += open_credit;
            std::string sizes = be16(packet_size) + be16(packet_size);
            if (d4)
                reply(std::string{char(0x81), char(open_result)} + ids + sizes + be16(open_credit));
            else
                reply(std::string{char(0x81), char(open_result)} + ids + sizes + be16(0) +
                      be16(open_credit));
            break;
        }
        case DOT4_CLOSE_CHANNEL:
            reply(std::string{char(0x82), 0} + ids);
            break;
        case DOT4_CREDIT:
            reply(std::string{char(0x83), 0} + ids);
            break;
        case DOT4_CREDIT_REQUEST:
            ++credit_requests;
            credit[uint8_t(p[2])] += request_credit;
            reply(std::string{char(0x84), 0} + ids + be16(request_credit));
            break;
        case DOT4_EXIT:
            reply(std::string{char(0x88), 0});
            break;
        default:
            break;
        }
    }

    ScriptPort* m_port;
    std::deque<std::pair<Tick, std::string>> m_delayed; // replies and when they are due
};

} // namespace dot4_test

// Puts an engine into the state of a finished attach without a printer to talk to: stacked on
// the lower port, connected, with the transaction channel and a print and a management
// channel that no task owns (the fuzz target drives the poll alone).
class Dot4Test {
public:
    static void attach_without_printer(Dot4Engine& engine, PeripheralIO& lower) {
        engine.lower = &lower;
        engine.family = lower.family;
        engine.m_lower_handle = HANDLE_READ | HANDLE_WRITE;
        engine.connected = 1;
        lower.rx_bypass = 1;
        engine.m_services.print = 2;
        engine.m_services.management = 3;
        engine.m_transaction = engine.channel_alloc(0, 0, -1, DOT4_IDLE);
        engine.m_print = engine.channel_alloc(128, 2, -1, DOT4_IDLE);
        engine.m_management = engine.channel_alloc(129, 3, -1, DOT4_IDLE);
        engine.channel_add_buffer(engine.m_print);
        engine.channel_add_buffer(engine.m_management);
    }
};
