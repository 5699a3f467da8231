// The services around the engine: the factory the port daemon uses, the echo service for
// channels the printer opens towards host socket 7, the QAMP variant, and the relay between
// a web client and the printer's own web pages.
#include "printer/dot4/dot4_engine.h"

#include "net/socket/sock_io.h"
#include "net/stream/conn_stream.h"
#include "printer/port/port_daemon.h"
#include "printer/port/port_snmp.h"
#include "printer/port/ports.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int ECHO_PIECE = 256;
constexpr int32_t RELAY_NETWORK_WAIT = 5;
constexpr int32_t RELAY_CHANNEL_WAIT = 10;

} // namespace

// An unknown mode makes no engine and gives nullptr.
PeripheralIO* dot4_engine_create(PeripheralIO* lower, int mode) {
    switch (mode) {
    case DOT4_MODE_STANDARD:
        return port_alloc<Dot4Engine>(lower);
    case DOT4_MODE_EPSON_D4:
        return port_alloc<Dot4EngineD4>(lower);
    case DOT4_MODE_QAMP:
        return port_alloc<Dot4EngineQamp>(lower);
    default:
        return nullptr;
    }
}

// Compares addresses and does not follow the pointer, so it can be asked about an engine that may
// already be gone.
bool dot4_engine_is_active(const PeripheralIO* engine) {
    for (int n = 0; n < PORT_SLOTS; ++n)
        if (active_ports[n] == engine) return true;
    return false;
}

void dot4_echo_task(intptr_t argument, intptr_t) {
    auto* engine = reinterpret_cast<Dot4Engine*>(argument);
    // The argument is a bare pointer, so it is looked up among the active ports before its first
    // use.
    if (dot4_engine_is_active(engine)) {
        int handle = engine->wait_peer_channel(7, 0, 1);
        uint8_t piece[ECHO_PIECE];
        for (int count; handle > 0 && (count = engine->read(handle, piece, ECHO_PIECE, 0)) > 0;) {
            // Each piece goes out in a block of its own, because a successful write takes the
            // block over while piece is filled again.
            DataBlock block;
            if (!data_block_alloc(&block, count)) break;
            memcpy(block.data, piece, size_t(count));
            block.length = count;
            // Only a result of 1 means that the block was taken; with any other it is still ours
            // to release.
            if (engine->write(handle, &block, 0) != 1) {
                data_block_release(&block);
                break;
            }
        }
        if (handle > 0) engine->close_channel(handle);
    }
    task_exit();
}

int Dot4EngineQamp::open_channel(int mode, intptr_t selector) {
    // One web channel at a time: a second request is turned away until close_channel clears m_web.
    if (selector == DOT4_SELECT_WEB && m_web) return -1;
    int handle = Dot4Engine::open_channel(mode, selector);
    if (selector == DOT4_SELECT_WEB && handle > 0) m_web = channel_of_handle(handle);
    return handle;
}

void Dot4EngineQamp::close_channel(int handle) {
    Dot4Channel* channel = live_channel(handle);
    // Dropped before the base class closes the channel, so m_web is not left pointing at a closed
    // one.
    if (channel && channel == m_web) m_web = nullptr;
    Dot4Engine::close_channel(handle);
}

// The printer's own agent answers bare PDUs on the management channel.
int Dot4EngineQamp::snmp_exchange(int pdu_type, SnmpOid* oid, SnmpValue* value) {
    // The channel is opened for this one exchange and closed again whatever its status; 2 is the
    // answer when it cannot be opened.
    int handle = open_channel(0, DOT4_SELECT_MANAGEMENT);
    if (handle <= 0) return 2;
    int status = snmp_over_channel(this, handle, pdu_type, oid, value);
    close_channel(handle);
    return status;
}
int Dot4EngineQamp::snmp_get(SnmpOid* oid, SnmpValue* value) {
    return snmp_exchange(SNMP_PDU_GET, oid, value);
}
int Dot4EngineQamp::snmp_getnext(SnmpOid* oid, SnmpValue* value) {
    return snmp_exchange(SNMP_PDU_GETNEXT, oid, value);
}
int Dot4EngineQamp::snmp_set(SnmpOid* oid, SnmpValue* value) {
    return snmp_exchange(SNMP_PDU_SET, oid, value);
}

// Carries data both ways until one side ends. The result is true when the printer's channel is
// gone or fails, and false when the client's stream fails or there is no memory.
bool dot4_http_relay(Dot4Engine* engine, ConnStream* stream) {
    Dot4Channel* web = engine->web_channel();
    if (!web) return true;
    int handle = engine->handle_of(web);
    int size = web->max_receive;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(size)]);
    if (!buffer) return false;
    // Asked again on each round, since the channel can be closed by others while this task waits.
    while (engine->web_channel()) {
        DataBlock block;
        // Passed by address, so the events that may end the wait are set anew each time.
        uint32_t word = EV_SOCKET_READABLE | EV_MESSAGE | EV_CANCEL;
        int received = stream_read_past(stream, &block, RELAY_NETWORK_WAIT, &word);
        if (received > 0) {
            if (engine->write(handle, &block, 0) != 1) {
                data_block_release(&block);
                return true;
            }
        } else if (received != IO_TIMEOUT && received != IO_WOKEN) {
            // A timeout or a wake-up goes on to look at the channel; any other result without data
            // ends the relay.
            return false;
        }
        // Passes on all the printer sends until a read brings nothing, and only then listens to
        // the client again.
        while (engine->web_channel()) {
            int count = engine->read(handle, buffer.get(), size, RELAY_CHANNEL_WAIT);
            if (count < 0) return true;
            if (count == 0) break;
            if (stream_write(stream, buffer.get(), count) != count) return false;
        }
    }
    return true;
}
