// Dot4Engine: the IEEE 1284.4 transport in software, stacked on a USB, parallel or serial
// port. It is itself a printer port (kind 4): above it print jobs, the PJL parser and the
// web relay use ordinary channels, each one 1284.4 channel (a host and a printer socket id)
// with its own credit. It writes packets through the lower port's write and reads the
// printer's packets from the lower port's back-channel ring in the main loop's poll.
//
// The engine is always the host: PSID is the host's socket id, SSID the printer's. Command
// exchanges run in the tasks that own channels and serialise on the command lock: one
// exchange is on the link at a time, whichever tasks ask, and the others wait their turn;
// replies reach the waiting task as messages (key 3), channels the printer opens reach
// their owner as messages (key 4).
//
// Three variants: the standard engine (mode 1), the EPSON D4 engine (mode 2) and the QAMP
// engine of the label-printer family (mode 5). Attachment, keep-alive and the services the
// engine answers itself are in dot4_attach.cpp and dot4_services.cpp.
#pragma once

#include "printer/dot4/dot4_packet.h"
#include "printer/port/peripheral_io.h"

#include <cstdint>

struct ConnStream; // net/stream/conn_stream.h

constexpr int DOT4_CHANNELS = 8;
constexpr int DOT4_FREE_BUFFERS = 4;
constexpr int DOT4_QUEUE = 5;
constexpr int32_t DOT4_COMMAND_TIMEOUT = 1000;
constexpr int32_t DOT4_CREDIT_WAIT = 100;
constexpr int DOT4_CREDIT_ASKED = 16;
constexpr int DOT4_PAYLOAD_DEFAULT = 1500;
constexpr int DOT4_PAYLOAD_SERIAL = 256;
constexpr int DOT4_ECHO_PAYLOAD = 2560;

// Channel states besides the code of a command whose reply is awaited.
constexpr int32_t DOT4_IDLE = 255;
constexpr int32_t DOT4_WAIT_CREDIT = 33;
constexpr int32_t DOT4_WAIT_PEER_OPEN = 34;

// Selectors of open_channel beyond the printer sockets 1-127.
enum Dot4Selector : int {
    DOT4_SELECT_MANAGEMENT = 129,
    DOT4_SELECT_PRINT = 130,
    DOT4_SELECT_ECHO = 131,
    DOT4_SELECT_HP_SCAN = 132,
    DOT4_SELECT_EPSON_CTRL = 135,
    DOT4_SELECT_SOCKET_112 = 136,
    DOT4_SELECT_WEB = 137,
    DOT4_SELECT_SNMP_P2H = 138,
    DOT4_SELECT_TRAP_P2H = 139,
};

// Results of cmd_open_channel and open_channel.
constexpr int DOT4_OPEN_OK = 0;
constexpr int DOT4_OPEN_BUSY = 1;
constexpr int DOT4_OPEN_FAILED = 2;
constexpr int DOT4_HANDLE_BUSY = -2;

// One 1284.4 channel.
struct Dot4Channel {
    Node link; // first: the channel list holds these links
    int32_t psid = 0;
    int32_t ssid = 0;
    int32_t credit = 0; // packets the host may still send
    int32_t owed = 0;   // receive buffers freed since the last grant to the printer
    int32_t owner = -1;
    int32_t state = DOT4_IDLE;
    int32_t max_send = DOT4_PAYLOAD_DEFAULT;    // host-to-printer payload
    int32_t max_receive = DOT4_PAYLOAD_DEFAULT; // printer-to-host payload
    uint8_t grant_due = 0;
    uint8_t credit_wait = 0;
    uint8_t dead = 0;
    uint8_t close_requested = 0;
    DataBlock free_buffers[DOT4_FREE_BUFFERS];
    int32_t free_count = 0;
    DataBlock queue[DOT4_QUEUE];
    int32_t queue_count = 0;
    int32_t queue_read = 0;
    int32_t queue_write = 0;
    Dot4Channel* valid = nullptr; // itself while allocated
    uint32_t generation = 0;      // makes a stale handle of a reused record fail
};

// The printer's service sockets found at attach (0: not offered).
struct Dot4Services {
    int32_t print = 0;
    int32_t management = 0;
    int32_t snmp_p2h = 0;
    int32_t trap_p2h = 0;
    int32_t echo = 0;
    int32_t hp_scan = 0;
    int32_t web = 0;
    int32_t epson_ctrl = 0;
};

class Dot4Engine : public PeripheralIO {
public:
    // An engine that start() stacks on the lower port.
    explicit Dot4Engine(PeripheralIO* target);
    ~Dot4Engine() override;

    // The base operations (attachment and services in dot4_attach.cpp).
    void start() override;
    void stop() override;
    int open_channel(int mode, intptr_t selector) override;
    int read(int handle, uint8_t* destination, int capacity, int32_t timeout = 0) override;
    int write(int handle, DataBlock* block, int32_t timeout) override;
    void close_channel(int handle) override;
    int query(int handle, int code, PortQuery& argument) override;
    void poll() override;
    int link_check() override;
    int ready_check(int mode, intptr_t argument) override;
    int wait_peer_channel(int socket, int32_t timeout, int allocated) override;

    // The engine's own operations. Commands: 1 success, 0 failure, except as noted.
    virtual int cmd_init(Dot4Channel* channel);
    virtual int cmd_exit(Dot4Channel* channel);
    // 0 success, 1 busy, 2 failure.
    virtual int cmd_open_channel(Dot4Channel* channel);
    virtual int cmd_close_channel(Dot4Channel* channel);
    virtual int cmd_credit_request(Dot4Channel* channel, int asked);
    // The name into out (cut to size); nullptr on failure.
    virtual const char* cmd_get_service_name(Dot4Channel* channel, int socket, char* out, int size);
    // The socket id, 0 on failure.
    virtual int cmd_get_socket_id(Dot4Channel* channel, const char* name);
    virtual int cmd_credit(Dot4Channel* channel, int credit);
    // The channel a received transaction packet belongs to, or nullptr.
    virtual Dot4Channel* find_channel(const Dot4Header& header, const uint8_t* payload, int length);
    virtual int error_code(const Dot4Header& header, const uint8_t* payload, int length);
    // Answers to the printer, written with the poll pass's lower handle: 1, or 0 when the
    // pool is empty or the lower port refused.
    virtual int reply_credit(int psid, int ssid);
    virtual int reply_credit_request(int psid, int ssid, int credit);
    virtual int send_error(int code, int psid, int ssid);
    virtual int send_credit(int psid, int ssid, int credit);
    virtual int reply_init();
    virtual int reply_exit();
    virtual int reply_open_channel(int result, int psid, int ssid, const Dot4Channel* channel);
    virtual int reply_close_channel(int result, int psid, int ssid);

    // The handle of a channel, and the live channel of the calling task a handle names
    // (nullptr when it is not one).
    int handle_of(const Dot4Channel* channel) const;
    Dot4Channel* live_channel(int handle);
    // The channel a handle names whatever its owner, or nullptr.
    Dot4Channel* channel_of_handle(int handle);

    // Visible state (tests, the port daemon and the web relay).
    int link_error() const { return m_link_error; }
    const Dot4Services& services() const { return m_services; }
    Dot4Channel* print_channel() const { return m_print; }
    Dot4Channel* management_channel() const { return m_management; }
    Dot4Channel* web_channel() const { return m_web; }
    Dot4Channel* transaction_channel() const { return m_transaction; }
    int channels_in_use() const;
    uint8_t snmp_status() const { return m_snmp_status; }
    uint32_t link_values[2] = {0x4D, 0x4E};
    int32_t command_timeout = DOT4_COMMAND_TIMEOUT;

protected:
    friend class Dot4Test;

    // Counts the tasks inside an operation that may wait, so that the engine is not freed
    // under them: stop waits until they have left.
    class Inside {
    public:
        explicit Inside(Dot4Engine* engine) : m_engine(engine), m_task(task_current()) {
            if (m_task >= 0) ++engine->m_inside[m_task];
        }
        ~Inside() {
            if (m_task >= 0) --m_engine->m_inside[m_task];
        }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        Dot4Engine* m_engine;
        int m_task;
    };

    // Channel records.
    Dot4Channel* channel_alloc(int psid, int ssid, int owner, int state);
    void channel_free(Dot4Channel* channel, bool check_owner);
    bool channel_add_buffer(Dot4Channel* channel);
    // The first channel in the list that passes the test, or nullptr.
    template <typename Test> Dot4Channel* find_if(Test test) {
        for (Node* node = m_channels.next; node != &m_channels; node = node->next)
            if (test(reinterpret_cast<Dot4Channel*>(node)))
                return reinterpret_cast<Dot4Channel*>(node);
        return nullptr;
    }
    Dot4Channel* find_by_sockets(int psid, int ssid);
    Dot4Channel* find_by_psid(int psid);
    Dot4Channel* find_by_state(int state);
    int next_host_socket();
    int selector_socket(int selector) const;

    // Commands: sends the packet on socket 0 and waits for the reply (nullptr: none). The
    // calling task owns the channel for the exchange (so that the reply reaches it) when it
    // is the transaction channel or own is set; the owner before it is restored after.
    Dot4Packet* command(Dot4Channel* channel, const uint8_t* body, int length, bool own = false);
    // Waits for the link's turn (the command lock): true once the caller holds it. A waiter
    // gives up when the link made no progress for a whole command time limit (the exchange
    // ahead neither ended nor was answered), when the engine went offline, or when it is
    // cancelled (the cancel stays pending for the caller to see).
    bool take_turn();
    // Releases the command lock: the link moves on to the next waiter.
    void release_turn();
    // A reply that has the expected code and result 0, kept or released.
    bool reply_ok(Dot4Packet* reply, uint8_t code);
    int init_with(Dot4Channel* channel, uint8_t revision);
    int answer(const uint8_t* body, int length, uint8_t credit);
    void discard_stale_replies();

    // Data path.
    int credit_wait(Dot4Channel* channel);
    // How a packet left: not at all, whole (in a stage or the block's headroom), or as a
    // header followed by the payload that the lower port reads from the block itself.
    enum class Sent { Failed, Whole, Referencing };
    Sent send_packet(Dot4Channel* channel, DataBlock* block, int32_t offset, int32_t length,
                     bool last);
    bool lower_write(DataBlock* block);

    // Receive poll steps (dot4_poll.cpp).
    bool poll_closes();
    bool poll_grants();
    void poll_data(const Dot4Header& header, int rest);
    void poll_transaction(const Dot4Header& header, int rest);
    void poll_reply(Dot4Channel* channel, const Dot4Header& header, const uint8_t* payload,
                    int length);
    void poll_open_request(Dot4Channel* channel, const uint8_t* payload, int length);
    void poll_close_request(Dot4Channel* channel, const uint8_t* payload, int length);
    void deliver_print_data(Dot4Channel* channel, DataBlock* buffer, int count);
    void set_link_error(int code) { m_link_error = code; }

    // Attachment steps (dot4_attach.cpp).
    bool attach();
    void attach_failed();
    bool resolve_services();
    int resolve_by_name_scan(const char* name, bool* silent);
    uint32_t alert_flags();

    PeripheralIO* m_target;
    int m_lower_handle = -1;
    int m_pass_handle = -1; // the lower handle of the running poll pass
    Dot4Channel m_records[DOT4_CHANNELS];
    Dot4Channel* m_free[DOT4_CHANNELS];
    int m_free_count = 0;
    Semaphore m_command_lock;
    uint32_t m_turns = 0; // times the command lock was released: the link's progress
    Node m_channels;
    int m_link_error = 0;
    int m_next_socket = 0;
    Dot4Services m_services;
    Dot4Channel* m_print = nullptr;
    Dot4Channel* m_management = nullptr;
    Dot4Channel* m_web = nullptr;
    Dot4Channel* m_transaction = nullptr;
    Dot4Header m_header;         // the pending header (length 0: none)
    uint8_t m_write_guard = 0;   // a header and its data are being written
    int32_t m_lower_timeout = 0; // of the lower writes
    uint8_t m_snmp_status = 0;
    uint8_t m_grant_pending = 0;
    Tick m_grant_time = 0;
    uint32_t m_alert_flags = 0; // the status word from the printer's alert table
    uint32_t m_generation = 0;
    bool m_no_reply = false;     // the last command got no reply at all
    int m_inside[TASK_MAX] = {}; // per task: operations it is inside that may wait
};

// The EPSON D4 engine: its Init, OpenChannel and CreditRequest packets differ.
class Dot4EngineD4 final : public Dot4Engine {
public:
    explicit Dot4EngineD4(PeripheralIO* target) : Dot4Engine(target) {}
    int cmd_init(Dot4Channel* channel) override;
    int cmd_open_channel(Dot4Channel* channel) override;
    int cmd_credit_request(Dot4Channel* channel, int asked) override;
};

// The QAMP engine of the label-printer family: a web channel, the printer's own SNMP.
class Dot4EngineQamp final : public Dot4Engine {
public:
    explicit Dot4EngineQamp(PeripheralIO* target) : Dot4Engine(target) {}
    int open_channel(int mode, intptr_t selector) override;
    void close_channel(int handle) override;
    int has_snmp_channels() override { return 1; }
    int qamp_capable() override { return 1; }
    int snmp_get(SnmpOid* oid, SnmpValue* value) override;
    int snmp_getnext(SnmpOid* oid, SnmpValue* value) override;
    int snmp_set(SnmpOid* oid, SnmpValue* value) override;
    int has_web_channel() override { return 1; }
    NetSocket* channel_socket(int) override { return nullptr; }
    int direct_channel_device() override { return 0; }

private:
    int snmp_exchange(int pdu_type, SnmpOid* oid, SnmpValue* value);
};

// Makes the engine of a mode (1 standard, 2 EPSON D4, 5 QAMP) for the port daemon;
// nullptr for other modes. Memory exhausted ends the process with exit status 1.
PeripheralIO* dot4_engine_create(PeripheralIO* lower, int mode);

// The engine in the active-port table whose port this is, or nullptr.
bool dot4_engine_is_active(const PeripheralIO* engine);

// Relays between a web client's connection and the printer's web channel, which the caller
// opened (selector 137) and wrote the request head and the stream's unread bytes to. The
// client side goes through the stream's TLS when it has one. True when the printer side
// ended, false on a network error or when the client left.
bool dot4_http_relay(Dot4Engine* engine, ConnStream* stream);

// Body of the task "dot4echo" (argument: the engine): returns every byte the printer sends
// on the channel it opened towards host socket 7.
void dot4_echo_task(intptr_t engine, intptr_t unused);
