// How an engine takes over a printer port and lets it go again: the attach with the Init
// and the discovery of the printer's services, the keep-alive, the detach, the queries the
// engine answers itself, and channels that the printer opens.
#include "printer/dot4/dot4_engine.h"

#include "net/snmp/snmp_value.h"
#include "printer/port/epson_status.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"
#include "printer/port/status_poll.h"

#include <cstring>
#include <initializer_list>

namespace {

struct ServiceNames {
    const char* print;
    const char* management;
};

// The print and management roles go by other service names in each family. FAMILY_EPSON, for
// example, looks for EPSON-DATA and EPSON-MIB, and a family without a case here falls back to
// PRINT and SNMP.
ServiceNames names_of(int family) {
    switch (family) {
    case FAMILY_HP:
        return {"PRINT", "HP-MESSAGE"};
    case FAMILY_EPSON:
        return {"EPSON-DATA", "EPSON-MIB"};
    case FAMILY_LABEL:
        return {"QAMP-PRINT", "QAMP-SNMP-H2P"};
    default:
        return {"PRINT", "SNMP"};
    }
}

// The Printer MIB objects the engine walks, as BER content.
constexpr uint8_t PRINTER_MIB[] = {0x2B, 6, 1, 2, 1, 43};
// The first byte packs two arcs as 1 * 40 + 3 = 0x2B, so this reads 1.3.6.1.2.1.43.18.1.1.4. The
// later arcs are all below 128 and take one byte each.
constexpr uint8_t ALERT_GROUP[] = {0x2B, 6, 1, 2, 1, 43, 18, 1, 1, 4};
constexpr uint8_t ALERT_CODE[] = {0x2B, 6, 1, 2, 1, 43, 18, 1, 1, 7};
// Bounds the walk in alert_flags(), so an agent that keeps returning rows of the same column
// cannot hold the task forever.
constexpr int ALERT_ROWS_MAX = 256;

SnmpOid oid_of(const uint8_t* content, int length) {
    SnmpOid oid;
    oid.length = uint8_t(length);
    memcpy(oid.content, content, size_t(length));
    return oid;
}

// The length is compared first, so a shorter OID is never matched against bytes beyond its end. An
// OID equal to the prefix counts as a match.
bool begins_with(const SnmpOid& oid, const uint8_t* prefix, int length) {
    return oid.length >= length && memcmp(oid.content, prefix, size_t(length)) == 0;
}

// Waits the ticks, whatever events come meanwhile.
void pause(int32_t ticks) {
    // Code that runs outside a task cannot block, so it gets no delay at all.
    if (task_current() < 0) return;
    // The end is fixed once, so a wait that returns early is resumed for the remainder only. The
    // unsigned difference stays right when the tick counter wraps: end 2 and now 0xFFFFFFFE leave
    // 4 ticks.
    Tick end = tick_add(ticks_now(), ticks);
    while (!tick_reached(ticks_now(), end))
        task_wait(0, int32_t(uint32_t(end) - uint32_t(ticks_now())));
}

constexpr int32_t OWNERS_FINISH = 10;
// Upper bound for the rounds in stop() that wait for tasks to leave. It is longer than one command
// time limit, so a task in the middle of an exchange can run it out.
constexpr int32_t OWNERS_LEAVE_MOST = DOT4_COMMAND_TIMEOUT + 100;

} // namespace

// Resets what the last link left behind, picks the port below and attaches to it. The write guard
// stays up until attach() has the link open, or attach_failed() takes it down.
void Dot4Engine::start() {
    PeripheralIO::start();
    // A cancel left from the printer's last link would end the first exchange at once.
    task_poll_events(EV_CANCEL);
    discard_stale_replies();
    m_services = Dot4Services{};
    // channel_free() has to unlink the channel, or this loop would not end. The cast relies on the
    // list node lying at the start of Dot4Channel.
    while (!m_channels.empty())
        channel_free(reinterpret_cast<Dot4Channel*>(m_channels.next), false);
    m_header = Dot4Header{};
    m_lower_timeout = 0;
    m_link_error = 0;
    lower = m_target ? m_target : port_dummy();
    family = lower->family;
    m_write_guard = 1;
    if (!attach()) attach_failed();
}

// Returns false at the first step that fails and cleans up nothing itself. start() then calls
// attach_failed(), which undoes whatever had been reached.
bool Dot4Engine::attach() {
    bool hp_parallel = family == FAMILY_HP && lower->kind == PORT_OBJECT_PARALLEL;
    m_lower_handle = lower->open_channel(HANDLE_READ | HANDLE_WRITE, hp_parallel ? 1 : 0);
    if (m_lower_handle <= 0) return false;
    if (hp_parallel) {
        // The printer's IEEE 1284 extensibility request switches it to the 1284.4 link.
        PortQuery query;
        query.value = link_values[0];
        lower->query(m_lower_handle, 15, query);
        pause(4);
        if (link_values[1] != 0) {
            query.value = link_values[1];
            lower->query(m_lower_handle, 15, query);
            pause(4);
            DataBlock zero;
            if (data_block_alloc(&zero, 1)) {
                zero.data[0] = 0;
                zero.length = 1;
                // A block that lower_write() accepts is no longer ours. Only a refused one is
                // released here.
                if (!lower_write(&zero)) data_block_release(&zero);
            }
            lower->drain(0);
        }
        query.value = link_values[0];
        lower->query(m_lower_handle, 15, query);
        pause(4);
    }
    m_link_error = 0;
    // Set before the first exchange, because take_turn() stops waiting for its turn once the
    // engine is not connected.
    connected = 1;
    discard_stale_replies();
    if (hp_parallel) pause(4);
    lower->rx_bypass = 1;
    port_index = lower->port_index;
    unit = lower->unit;
    m_write_guard = 0;

    // The transaction channel uses socket pair 0/0. The attaching task owns it for now, so the
    // replies of the discovery come to this task.
    m_transaction = channel_alloc(0, 0, task_current(), DOT4_IDLE);
    // The order of the tests matters: the Init must succeed on the transaction channel before any
    // service can be looked up over it.
    if (!m_transaction || !cmd_init(m_transaction) || !resolve_services()) return false;
    if (m_services.management) {
        if (family == FAMILY_HP || family == FAMILY_EPSON) printer_mib_edition_switch(family, 1);
        if (family == FAMILY_LABEL) {
            printer_mib_edition_switch(5, 1);
            printer_mib_edition_switch(10, 1);
        }
    }
    connected = 1;
    // The print channel is opened once as a trial. Without a print channel the attach fails,
    // unless the open reported the printer as busy.
    int handle = open_channel(HANDLE_WRITE, DOT4_SELECT_PRINT);
    if (!m_print && handle != DOT4_HANDLE_BUSY) return false;
    if (handle > 0) close_channel(handle);
    if (m_services.management) {
        handle = open_channel(HANDLE_WRITE, DOT4_SELECT_MANAGEMENT);
        if (handle > 0) close_channel(handle);
        // Tested after the handle is closed, so m_management has to outlive that handle. Unlike
        // the print channel, a busy answer is no excuse here.
        if (!m_management) return false;
    }
    // The link may have gone down during the exchanges above, so the flag is read once more before
    // the attach counts as done.
    if (!connected) return false;
    // From now on nobody owns the transaction channel. command() borrows it for each exchange and
    // puts this -1 back afterwards.
    if (m_transaction) m_transaction->owner = -1;
    device_id_set(lower->device_id, size_t(lower->device_id_end));
    snprintf(model, sizeof model, "%s", lower->model);
    snprintf(manufacturer, sizeof manufacturer, "%s", lower->manufacturer);
    snprintf(command_set, sizeof command_set, "%s", lower->command_set);
    family = lower->family;

    // The printer's own Printer MIB gives the status word only when the agent has switched
    // that group to the printer and the printer answered inside it: the agent's own rows
    // are built from this very status word.
    SnmpOid oid = oid_of(PRINTER_MIB, sizeof PRINTER_MIB);
    SnmpValue value;
    // The tests run from left to right, so the printer is asked only when the group is not the
    // agent's generic one. The prefix is checked last because a getnext past the end of the group
    // succeeds with an object outside it.
    m_snmp_status = !printer_mib_is_generic_group(PRINTER_MIB, sizeof PRINTER_MIB) &&
                    printer_mib_getnext(&oid, &value, port_index) == 0 &&
                    begins_with(oid, PRINTER_MIB, sizeof PRINTER_MIB);
    // Fills the word once now, so a status query from outside a task, which may not walk the MIB,
    // has a value to return.
    if (m_snmp_status) m_alert_flags = alert_flags();
    return true;
}

// Fills m_services with socket numbers, where 0 stands for a service that was not found; attach()
// skips the management steps on it. Only an HP printer that stays silent makes this return false.
bool Dot4Engine::resolve_services() {
    ServiceNames names = names_of(family);
    struct Wanted {
        const char* name;
        int32_t* socket;
    };
    // Six slots are just enough for the largest case, FAMILY_LABEL, with the three common services
    // and three of its own.
    Wanted wanted[6] = {{names.print, &m_services.print},
                        {names.management, &m_services.management},
                        {"ECHO", &m_services.echo}};
    int count = 3;
    if (family == FAMILY_HP) wanted[count++] = {"HP-SCAN", &m_services.hp_scan};
    if (family == FAMILY_EPSON) wanted[count++] = {"EPSON-CTRL", &m_services.epson_ctrl};
    if (family == FAMILY_LABEL) {
        wanted[count++] = {"QAMP-HTTP", &m_services.web};
        wanted[count++] = {"QAMP-SNMP-P2H", &m_services.snmp_p2h};
        wanted[count++] = {"QAMP-TRAP-P2H", &m_services.trap_p2h};
    }
    for (int n = 0; n < count; ++n) {
        // For HP the socket is found by asking each socket for its name. The other families are
        // asked directly for the socket that belongs to a name.
        if (family == FAMILY_HP) {
            bool silent = false;
            *wanted[n].socket = resolve_by_name_scan(wanted[n].name, &silent);
            // A printer that does not answer would hold the port-table lock for minutes.
            if (silent) return false;
        } else {
            *wanted[n].socket = cmd_get_socket_id(m_transaction, wanted[n].name);
        }
    }
    return true;
}

// Returns the first socket whose name matches exactly, or 0. Every call starts again at socket 1,
// so an absent service costs 254 exchanges, and the four HP services together up to 1016.
int Dot4Engine::resolve_by_name_scan(const char* name, bool* silent) {
    char found[DOT4_REPLY_KEPT];
    for (int socket = 1; socket <= 254; ++socket) {
        if (cmd_get_service_name(m_transaction, socket, found, int(sizeof found)) &&
            strcmp(found, name) == 0)
            return socket;
        // A refusal just moves on to the next socket. Only an exchange without a reply ends the
        // scan, and the flag tells the caller that apart from a service that is not there.
        if (m_no_reply) {
            *silent = true;
            return 0;
        }
    }
    return 0;
}

// Frees the channels without any exchange with the printer and puts the dummy port below, so that
// lower stays a usable object.
void Dot4Engine::attach_failed() {
    connected = 0;
    while (!m_channels.empty())
        channel_free(reinterpret_cast<Dot4Channel*>(m_channels.next), false);
    PeripheralIO* old = lower;
    if (m_lower_handle > 0) old->close_channel(m_lower_handle);
    m_lower_handle = -1;
    m_write_guard = 0;
    lower = port_dummy();
    // The real port is stopped and started again to leave the state the attach brought it into.
    // The dummy needs no such restart.
    if (old != port_dummy()) {
        old->stop();
        old->start();
    }
}

// Walks the group and code columns side by side with getnext, so both values of a pass belong to
// the same alert row. The walk ends when a request fails or either OID leaves its column.
uint32_t Dot4Engine::alert_flags() {
    uint32_t flags = 0;
    SnmpOid group = oid_of(ALERT_GROUP, sizeof ALERT_GROUP);
    SnmpOid code = oid_of(ALERT_CODE, sizeof ALERT_CODE);
    for (int row = 0; row < ALERT_ROWS_MAX; ++row) {
        SnmpValue group_value, code_value;
        if (printer_mib_getnext(&group, &group_value, port_index) != 0 ||
            printer_mib_getnext(&code, &code_value, port_index) != 0 ||
            !begins_with(group, ALERT_GROUP, sizeof ALERT_GROUP) ||
            !begins_with(code, ALERT_CODE, sizeof ALERT_CODE))
            break;
        raw_status = uint32_t(group_value.integer());
        flags |= status_code_bits(code_value.integer(), group_value.integer());
    }
    // The stronger condition replaces the weaker one: toner low together with toner empty leaves
    // only toner empty, and paper low gives way to paper empty in the same manner.
    if (flags & (PRT_TONER_EMPTY | PRT_CASSETTE)) flags &= ~PRT_TONER_LOW;
    if ((flags & PRT_PAPER_LOW) && (flags & PRT_PAPER_EMPTY)) flags &= ~PRT_PAPER_LOW;
    return flags;
}

namespace {

bool other_hp_engine(const PeripheralIO* self) {
    for (int n = 0; n < PORT_SLOTS; ++n) {
        const PeripheralIO* port = active_ports[n];
        if (port && port != self && port->kind == PORT_OBJECT_DOT4 && port->family == FAMILY_HP &&
            port->connected)
            return true;
    }
    return false;
}

} // namespace

// Probes the printer with a Credit of 0, which adds nothing to any balance but still demands a
// reply. A missing or refused reply marks the link as down.
int Dot4Engine::link_check() {
    if (!connected || !lower->link_check() || !m_transaction) return 0;
    if (!cmd_credit(m_transaction, 0)) connected = 0;
    return connected;
}

// Works from the top down: first the other tasks are driven out, then the printer is told, then
// the port below is closed, and the channels are freed last.
void Dot4Engine::stop() {
    m_lower_timeout = 10;
    int self = task_current();
    bool owned = false;
    // A job that holds the printer has lost the rest of its way: it ends aborted.
    if (m_print && m_print->owner >= 0 && m_print->owner != self) port_job_abort(port_index);
    for (Node* node = m_channels.next; node != &m_channels; node = node->next) {
        auto* channel = reinterpret_cast<Dot4Channel*>(node);
        if (channel->owner < 0 || channel->owner == self) continue;
        task_post(channel->owner, EV_CANCEL);
        // command() refuses the data channel commands on a dead channel, so the cancelled owner
        // cannot start another one.
        channel->dead = 1;
        owned = true;
    }
    // While this is 0, a task queued in take_turn() gives up after its current round. The old
    // value comes back further down, because the closing exchanges need it.
    uint8_t was = connected;
    connected = 0;
    if (owned) pause(OWNERS_FINISH);
    // The engine is freed after its stop: every task that waits inside it must have left. A
    // cancel can be taken by another wait on the way (a semaphore handed over at the same
    // moment), so it is posted again until they are out.
    for (int32_t waited = 0; waited < OWNERS_LEAVE_MOST; ++waited) {
        bool inside = false;
        for (int task = 0; task < TASK_MAX; ++task)
            if (m_inside[task] > 0 && task != self) {
                task_post(task, EV_CANCEL);
                inside = true;
            }
        if (!inside) break;
        pause(1);
    }
    connected = was;
    // The closes and the Exit are sent only over a link that was up and is ready to take data.
    // Otherwise each of them could wait out its full time limit.
    if (connected && m_transaction && lower->ready_check(HANDLE_WRITE, 0)) {
        for (Dot4Channel* kept : {m_print, m_management}) {
            if (!kept || kept->dead || kept->owner >= 0) continue;
            if (kept == m_print) m_print = nullptr;
            if (kept == m_management) m_management = nullptr;
            // The stopping task has to be the owner to get the reply, since command() takes over
            // the ownership by itself only for the transaction channel or when told to.
            kept->owner = self;
            close_channel(handle_of(kept));
        }
        if (m_transaction) cmd_exit(m_transaction);
    }
    connected = 0;
    // An HP printer that leaves takes the HP emulation with it, unless another one is still
    // attached: its groups answer from the device's tables again.
    if (was && family == FAMILY_HP && m_services.management && !other_hp_engine(this))
        printer_mib_edition_switch(1, 0);
    if (lower != port_dummy()) {
        PortQuery drain;
        drain.value = 10;
        lower->query(m_lower_handle, QUERY_CLOSE_DRAIN, drain);
        if (m_lower_handle > 0) lower->close_channel(m_lower_handle);
        lower->stop();
    }
    m_lower_handle = -1;
    lower = port_dummy();
    while (!m_channels.empty())
        channel_free(reinterpret_cast<Dot4Channel*>(m_channels.next), false);
    if (m_grant_pending) m_grant_pending = 0;
    // A fresh semaphore forgets every queued waiter, which is why the tasks had to leave the
    // engine first.
    m_command_lock = Semaphore{};
    PeripheralIO::stop();
    m_write_guard = 0;
    m_lower_timeout = 0;
}

// Answers the status word, the EPSON reader's codes and the service name here and hands every
// other code to the port below.
int Dot4Engine::query(int handle, int code, PortQuery& argument) {
    switch (code) {
    case QUERY_STATUS_WORD:
        if (!argument.out) return -1;
        if (!m_snmp_status) {
            lower->query(handle, code, argument);
            return 0;
        }
        // The walk waits for channel exchanges: only a task may run it.
        if (task_current() >= 0) m_alert_flags = alert_flags();
        *static_cast<uint32_t*>(argument.out) = m_alert_flags;
        return 0;
    case QUERY_EPSON_STATUS:
    case QUERY_EPSON_RESTART:
        return epson_reader_query(this, code, argument);
    case QUERY_SERVICE_NAME: {
        if (!argument.text || argument.capacity == 0 || !m_transaction) return -1;
        const char* name = cmd_get_service_name(m_transaction, int(argument.value), argument.text,
                                                int(argument.capacity));
        return name ? 0 : -1;
    }
    default:
        return lower->query(handle, code, argument);
    }
}

// Waits for the printer to open a channel to this socket and returns its handle, or -1. Unless the
// caller says one is allocated, a channel is set up first in the state that awaits the open.
int Dot4Engine::wait_peer_channel(int socket, int32_t timeout, int allocated) {
    Inside inside(this);
    if (socket < 1 || socket > 127) return -1;
    Dot4Channel* waiting = nullptr;
    if (!allocated) {
        waiting = channel_alloc(socket, 0, task_current(), DOT4_WAIT_PEER_OPEN);
        if (!waiting) return -1;
    }
    intptr_t handle = msg_receive(4, timeout);
    // Takes back the event that came with the message, so that the next wait does not wake for it.
    task_poll_events(EV_MESSAGE);
    Dot4Channel* channel = handle == -1 ? nullptr : channel_of_handle(int(handle));
    if (!channel) {
        // On a failed wait the channel is freed only if it still exists and still awaits the open.
        if (waiting && waiting->valid == waiting && waiting->state == DOT4_WAIT_PEER_OPEN)
            channel_free(waiting, false);
        return -1;
    }
    channel->state = DOT4_IDLE;
    channel_add_buffer(channel);
    // The debt is read once before the exchange, as more may be added meanwhile. With 3 owed and 1
    // added during the wait, a successful grant leaves 1; a failed one leaves all 4.
    int owed = channel->owed;
    if (cmd_credit(channel, owed)) channel->owed -= owed;
    return int(handle);
}
