// The responder's state and the steps its files share (services/mdns/bonjour.h is its
// face): the service table with the records waiting to be sent, the instance names, the
// probing counter, and the message kinds it sends.
#pragma once

#include "core/ticks.h"
#include "net/socket/net_socket.h"
#include "services/mdns/bonjour.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace bonjour {

constexpr int SERVICES = 5;
constexpr int PORTS = 8;
constexpr int ALL_PORTS = 8; // bonjour_names_build: every port
enum Row : int { ROW_PRINTER = 0, ROW_PDL = 1, ROW_IPP = 2, ROW_IPPS = 3, ROW_HTTP = 4 };
extern const char* const SERVICE_NAMES[SERVICES]; // "_printer" ... "_http"

// Bits of a (service, port) pair: records waiting to be sent.
constexpr uint8_t BIT_SRV = 0x01;
constexpr uint8_t BIT_PTR = 0x02;
constexpr uint8_t BIT_TXT = 0x04;
constexpr uint8_t BIT_A = 0x08;
constexpr uint8_t BIT_ANY = 0x10;  // a probe question
constexpr uint8_t BIT_HOST = 0x20; // the address, asked for by the host name
constexpr uint8_t BIT_SHARED = 0x80; // set by a question for a service type: answered late
constexpr uint8_t BITS_ADDRESS = BIT_A | BIT_HOST;

constexpr uint16_t TYPE_A = 1;
constexpr uint16_t TYPE_PTR = 12;
constexpr uint16_t TYPE_TXT = 16;
constexpr uint16_t TYPE_SRV = 33;
constexpr uint16_t TYPE_ANY = 255;
constexpr uint32_t TTL_PTR = 7200;
constexpr uint32_t TTL_OTHER = 60;

constexpr int NAME_SIZE = 129;
constexpr int HOST_SIZE = 260;
constexpr int LABEL_MAX = 63;         // an instance name or the host name is one DNS label
constexpr int MESSAGES = 8;
constexpr int BUFFER_SIZE = 8092;
constexpr size_t MESSAGE_FULL = 1200; // a message is closed once its records pass this
constexpr int32_t STEP_TICKS = 25;    // between probe steps
constexpr int32_t CONFLICT_HOLD = 50; // two conflicts of a kind closer than this restart at once
constexpr int STATE_RESTART = -1;
constexpr int STATE_ANNOUNCE = 3;
constexpr int STATE_RUNNING = 4;

struct Message {
    uint16_t counts[4]; // questions, answers, authority, additional
    uint8_t* data;
    size_t length;
};

struct State {
    bool made = false;    // the responder has run once: names and counter are kept
    bool running = false; // its task runs
    bool silent = false;  // the goodbye went out: nothing more is sent
    char names[PORTS][NAME_SIZE] = {};
    int conflicts = 0;
    char host[HOST_SIZE] = {};
    int counter = STATE_RESTART; // -1 restart, 0-2 probe steps done, 3 probed, 4 running
    Tick step_time = 0;
    Tick scheduled = 0; // a delayed answer, 0 when none
    int delay_turn = 0;
    Tick last_srv_conflict = 0;
    Tick last_address_conflict = 0;
    uint8_t pending[SERVICES][PORTS] = {};
    // What the last announcement offered, under which names: what the goodbye withdraws
    // (by then the ports may have closed and their names changed).
    bool announced[SERVICES][PORTS] = {};
    char announced_names[PORTS][NAME_SIZE] = {};
    uint16_t service_port[SERVICES][PORTS] = {};
    int port_count = 0;
    NetSocket* socket = nullptr; // the task's socket: it receives and sends
    Message messages[MESSAGES] = {};
    uint8_t buffer[BUFFER_SIZE] = {};
};
extern State state;

// Whether a service is offered on a printer port: the port has a printer with a model;
// "_http" is offered on port 0 always.
bool offered(int row, int port);

// Sets bits on a pair; clears them (a byte left at BIT_SHARED alone becomes 0).
void bits_set(int row, int port, uint8_t bits);
void bits_clear(int row, int port, uint8_t bits);
void bits_clear_all();

// The start of a run: service ports, cleared bits, the counter from the stored names.
void start_run();
// The conflict counter: the largest " (n)" at the end of the stored names.
int stored_counter();
// A lost conflict of a port's instance (SRV) or of the host's address (port -1): new names.
void rename(int port);

// Where a message goes.
struct Destination {
    uint32_t address = 0; // network order; 0: the mDNS group
    uint16_t port = 0;    // host order
};
constexpr uint32_t GROUP = 0xE00000FB; // 224.0.0.251, host order
constexpr uint16_t MDNS_PORT = 5353;

enum class SendKind {
    HostProbe,    // question ANY for the host name, the address record as authority
    ServiceProbe, // question ANY for every offered instance, their SRV records as authority
    Announcement, // SRV, PTR and TXT of every offered instance, then the address; noted
    Immediate,    // waiting unique records not asked by service type, without PTR
    AllPending,   // every waiting record
    Legacy,       // the records a legacy query asked for, straight back to the querier
    Goodbye,      // the announced PTR records with TTL 0
};

// The query a legacy reply answers: its identifier, flags, sender, and the records it asked.
struct Query {
    uint16_t id = 0;
    uint16_t flags = 0;
    Destination from;
    uint8_t asked[SERVICES][PORTS] = {};
};

// Builds the messages of a kind into the shared buffer and sends them. Returns the number of
// messages sent.
int send(SendKind kind, const Query* query = nullptr);

// What sends the built messages: by default the task's socket (tests capture them instead).
// Returns the messages sent.
using Transmit = int (*)(const Destination& to, const Message* messages, int count);
void transmit_set(Transmit transmit); // nullptr: the default
// Readies a socket bound to 5353 for sending: the active interface for multicasts, no
// loop back, multicast TTL 255 and unicast TTL 64. False when an option is refused.
bool socket_prepare(int fd);

// Reads one received message and acts on it (steps 3 and 4 of the loop): questions set bits,
// known answers clear them, conflicts rename or restart probing, a legacy query is answered
// at once. Returns true when the message had the truncation bit (more known answers follow).
bool message_receive(const uint8_t* data, size_t length, const sockaddr_in& from);

// One pass of probing and announcing by the counter (step 1).
void probe_step();
// Sends what waits (step 6).
void answer_pending();

} // namespace bonjour
