// The exchanges of the Type-B port with its printer: operation commands on "opcmd", the
// command channel through "mncmd", the commands the printer sends, SNMP on the MIB channel
// and the status text cache.
#include "printer/typeb/typeb_port.h"

#include "board/epsb_io.h"
#include "core/events.h"
#include "core/fd_sets.h"
#include "core/ticks.h"
#include "net/socket/conn_manager.h"
#include "printer/typeb/typeb_snmp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Shared by every Type-B port: one operation-command and one command-channel exchange at a
// time, and one status refresh.
int opcmd_flag = 0;
int command_flag = 0;
// A task id, or -1 when nobody refreshes. The id lets a task tell its own refresh from that of
// another.
int refresh_owner = -1;

constexpr int32_t FLAG_RETRY = 20;
constexpr int FLAG_TRIES = 250; // 50 seconds
// These limits count wake-ups, not time: a wait that also listens for EV_TYPEB may end early, so
// passes times step is the longest an exchange can take, here 50 times 100 ticks.
constexpr int OPCMD_PASSES = 50;
constexpr int32_t OPCMD_STEP = 100;
constexpr int32_t TRAILER_LIMIT = 200;
constexpr int COMMAND_TRIES = 6;
constexpr int PACKET_STEPS = 30;
constexpr int32_t MIB_PENDING_STEP = 25;
constexpr int MIB_PENDING_STEPS = 200;
constexpr int MIB_REPLY_STEPS = 30;
constexpr int32_t REFRESH_TICKS = 100;
constexpr int32_t REFRESH_WAIT_STEP = 33;
constexpr int REFRESH_WAIT_STEPS = 100;

// The card's answer to the printer's command 2: 0x82, the length 0x3F, and the text.
const char CARD_INFO[] = "LOCALTALK-9,ETHER-0(NETW-0,APPLE-0,LPD-0,LANM-0),D4,GDI,RP300ma\"";
static_assert(sizeof CARD_INFO - 1 == 64); // 63 characters and the quote (0x3F: 63)

// The status text object of the printer's MIB (1.3.6.1.4.1.1248.1.2.2.1.1.1.4.1).
const SnmpOid STATUS_OID = typeb_oid({1, 3, 6, 1, 4, 1, 1248, 1, 2, 2, 1, 1, 1, 4, 1});

bool cancelled(uint32_t events) {
    return (events & EV_CANCEL) != 0;
}

} // namespace

// Polls until the flag is free, up to 250 times 20 ticks. state_lock covers only the test and the
// set and is given back before the wait, so no task sleeps holding it. A busy state_lock just
// counts as a failed try. Outside a task there is one try, since nothing can wait there.
bool EpsonTypeBPort::take_flag(int* flag) {
    for (int tries = 0; tries < FLAG_TRIES; ++tries) {
        bool taken = false;
        if (sem_take(&state_lock, 0)) {
            if (*flag == 0) {
                *flag = 1;
                taken = true;
            }
            sem_release(&state_lock);
        }
        if (taken) return true;
        if (task_current() < 0 || cancelled(task_wait(EV_CANCEL, FLAG_RETRY))) return false;
    }
    return false;
}

// Only for the caller whose take_flag returned true: the store does not check who holds the flag.
void EpsonTypeBPort::release_flag(int* flag) {
    *flag = 0;
}

// Sends one command byte and waits while on_opcmd collects the reply. Returns the reply's status
// bits, 0 when only the trailer stayed away, or -1 for refusal, cancel, overflow or time-out.
// *length is non-zero only if payload bytes were copied.
int EpsonTypeBPort::opcmd(uint8_t command, uint8_t* payload, int capacity, int* length) {
    *length = 0;
    // take_flag stands last, so the earlier refusals leave nothing to release.
    if (opcmd_socket.fd < 0 || task_current() < 0 || !take_flag(&opcmd_flag)) return -1;
    // Read after the flag wait, during which the port may have been stopped. If stop() raises the
    // generation later, the sockets and the requester no longer belong to this exchange.
    int32_t my_generation = generation;
    reply_requester = task_current();
    // The reader is emptied and the requester set before the command goes out, so that on_opcmd
    // finds both in place however early the reply comes.
    reply.reset();
    watch(&opcmd_socket, true, false);
    int result = -1;
    if (board::epsb_io().write(opcmd_socket.fd, &command, 1) == 1) {
        Tick begin = ticks_now();
        for (int pass = 0; pass < OPCMD_PASSES && my_generation == generation; ++pass) {
            if (reply.state == REPLY_COMPLETE) {
                if (reply.overflow) break; // read and dropped
                // With other statuses the payload is left alone and *length stays 0.
                if ((reply.status == 0x20 || reply.status == 0x40) && payload) {
                    *length = std::min(reply.kept(), capacity);
                    memcpy(payload, reply.payload, size_t(*length));
                }
                result = reply.status;
                break;
            }
            if (cancelled(task_wait(EV_TYPEB | EV_CANCEL, OPCMD_STEP))) break;
            // The limit runs from the sending of the command, not from the last payload byte.
            // Unsigned subtraction keeps the difference right when the tick counter wraps.
            if (reply.state == REPLY_TRAILER &&
                int32_t(uint32_t(ticks_now()) - uint32_t(begin)) > TRAILER_LIMIT) {
                reply.reset();
                result = 0;
                break;
            }
            int status = 0;
            driver_request(board::EPSB_STATUS_READ, 0, &status);
        }
    }
    // After a stop these fields are already reset and may serve a new set-up, so they are left
    // alone.
    if (my_generation == generation) {
        watch(&opcmd_socket, false, false);
        reply_requester = -1;
    }
    // Released whatever the generation: the flag is shared by all ports, and the others would wait
    // for it in vain.
    release_flag(&opcmd_flag);
    return result;
}

void EpsonTypeBPort::on_opcmd() {
    uint8_t bytes[64];
    ssize_t count = board::epsb_io().read(opcmd_socket.fd, bytes, sizeof bytes);
    if (count <= 0) {
        // A descriptor in error would be reported again and again; EAGAIN only means nothing has
        // come yet.
        if (count < 0 && errno != EAGAIN) watch(&opcmd_socket, false, false);
        return;
    }
    for (ssize_t n = 0; n < count; ++n) {
        // Bytes behind a complete reply are dropped, so they cannot change it before the requester
        // has read it.
        if (reply.state == REPLY_COMPLETE) break;
        if (!reply.feed(bytes[n])) continue;
        watch(&opcmd_socket, false, false);
        // Any reply that carries a status text fills the cache, whoever asked and whether or not a
        // payload buffer was given. status_refresh relies on this.
        if (!reply.overflow && typeb_payload_is_status(reply.payload, reply.kept()))
            status_store(reply.payload + 3, reply.kept() - 3);
        if (reply_requester >= 0) task_post(reply_requester, EV_TYPEB);
    }
}

void EpsonTypeBPort::on_mncmd() {
    uint8_t command;
    ssize_t count = board::epsb_io().read(mncmd_socket.fd, &command, 1);
    if (count != 1) {
        if (count < 0 && errno != EAGAIN) watch(&mncmd_socket, false, false);
        return;
    }
    // Room for the largest framed packet: three header bytes, the payload and the trailer.
    uint8_t answer[4 + TYPEB_PACKET_PAYLOAD];
    int length = 0;
    switch (command) {
    case 1:
        memcpy(answer, "\x91\x00\x00\x31", 4);
        length = 4;
        break;
    case 2:
        memcpy(answer, "\x82\x3F\x00", 3);
        memcpy(answer + 3, CARD_INFO, sizeof CARD_INFO - 1);
        // All 64 bytes go out while the length field says 63, so the closing quote stands where
        // other answers have their trailer byte.
        length = 3 + int(sizeof CARD_INFO - 1);
        break;
    case 20:
        memcpy(answer, "\x94\x00\x00\x34", 4);
        length = 4;
        // Counts only after a fetch; an acknowledgement in state 1 changes nothing.
        if (packet_state == 2) packet_state = 3;
        if (packet_requester >= 0) task_post(packet_requester, EV_TYPEB);
        break;
    case 21:
        memcpy(answer, packet, size_t(packet_length));
        length = packet_length;
        // A repeated fetch gets the same packet, but does not take the state back from 3.
        if (packet_state == 1) packet_state = 2;
        if (packet_requester >= 0) task_post(packet_requester, EV_TYPEB);
        break;
    default:
        // An unknown command is echoed with its top two bits set: 5 is answered with 0xC5.
        answer[0] = uint8_t(command | 0xC0);
        length = 1;
        break;
    }
    board::epsb_io().write(mncmd_socket.fd, answer, size_t(length));
}

// Offers a packet with operation command 20, waits until on_mncmd has seen it fetched and
// acknowledged, then collects the answer with command 21. Returns the answer's length or -1.
// command_flag is held throughout and opcmd takes its own flag inside; taking them in the opposite
// order elsewhere could deadlock.
int EpsonTypeBPort::command_channel(const uint8_t* request, int length, uint8_t* answer,
                                    int capacity) {
    if (length > TYPEB_PACKET_PAYLOAD || task_current() < 0 || !take_flag(&command_flag))
        return -1;
    int32_t my_generation = generation;
    // The status request 1, 0, 0 becomes 95 03 00 01 00 00 35, seven bytes.
    packet[0] = 0x95;
    packet[1] = uint8_t(length);
    packet[2] = uint8_t(length >> 8);
    memcpy(packet + 3, request, size_t(length));
    packet[3 + length] = 0x35;
    packet_length = length + 4;
    // The packet must be whole and in state 1 before command 20 goes out, as the printer may fetch
    // it while opcmd still waits for its reply.
    packet_state = 1;
    packet_requester = task_current();
    int result = -1;
    for (int attempt = 0; attempt < COMMAND_TRIES && my_generation == generation; ++attempt) {
        int got = 0;
        int status = opcmd(20, nullptr, 0, &got);
        // 0x60 is the one status that leads to another attempt.
        if (status == 0x60) {
            if (cancelled(task_wait(EV_CANCEL, 100))) break;
            continue;
        }
        if (status != 0x20) break;
        // The printer fetches the packet (21), then acknowledges it (20).
        for (int step = 0; step < PACKET_STEPS && packet_state < 3 && my_generation == generation;
             ++step)
            if (cancelled(task_wait(EV_TYPEB | EV_CANCEL, 100))) break;
        // The break above leaves only the waiting loop, so cancel, time-out and a stopped port are
        // all caught here.
        if (packet_state < 3) break;
        int answered = 0;
        if (opcmd(21, answer, capacity, &answered) >= 0) result = answered;
        break;
    }
    if (my_generation == generation) {
        packet_state = 0;
        packet_requester = -1;
    }
    release_flag(&command_flag);
    return result;
}

// Returns 0, the error status of the reply, or 5 for every failure on this side. The caller's oid
// and value are written only on success.
int EpsonTypeBPort::mib_exchange(int pdu_type, SnmpOid* oid, SnmpValue* value) {
    if (mode != TYPEB_MODE_DOT4 || mib_socket.fd < 0 || task_current() < 0) return 5;
    int32_t my_generation = generation;
    // mib_requester doubles as the channel's lock. No wait lies between finding it free and
    // claiming it below; adding one would let a second task in.
    for (int step = 0; mib_requester >= 0; ++step)
        if (step >= MIB_PENDING_STEPS || cancelled(task_wait(EV_CANCEL, MIB_PENDING_STEP)) ||
            my_generation != generation)
            return 5;
    uint8_t buffer[TYPEB_PDU_MAX];
    int length = typeb_pdu_encode(pdu_type, *oid, value, buffer);
    if (length == 0) return 5;
    mib_requester = task_current();
    // A mark left from an earlier answer would otherwise end the wait before this one arrives.
    ready_mask &= ~0x1u;
    if (board::epsb_io().write(mib_socket.fd, buffer, size_t(length)) != length) {
        mib_requester = -1;
        return 5;
    }
    watch(&mib_socket, true, false);
    bool answered = false;
    for (int step = 0; step < MIB_REPLY_STEPS && my_generation == generation; ++step) {
        if (ready_mask & 0x1) {
            answered = true;
            break;
        }
        if (cancelled(task_wait(EV_TYPEB | EV_CANCEL, 100))) break;
    }
    if (my_generation != generation) return 5;
    watch(&mib_socket, false, false);
    ready_mask &= ~0x1u;
    mib_requester = -1;
    if (!answered) return 5;
    ssize_t count = board::epsb_io().read(mib_socket.fd, buffer, sizeof buffer);
    if (count <= 0) return 5;
    SnmpOid answered_oid;
    SnmpValue answered_value;
    int status = typeb_reply_decode(buffer, int(count), &answered_oid, &answered_value);
    if (status != 0) return status;
    // True for getnext (0xA1) only: the caller needs the name that was found to ask for the one
    // after it.
    if ((pdu_type & 0x0F) == 1) *oid = answered_oid;
    if (value) *value = answered_value;
    return 0;
}

int EpsonTypeBPort::mib_get(SnmpOid* oid, SnmpValue* value) {
    return mib_exchange(0xA0, oid, value);
}

int EpsonTypeBPort::mib_getnext(SnmpOid* oid, SnmpValue* value) {
    return mib_exchange(0xA1, oid, value);
}

int EpsonTypeBPort::mib_set(const SnmpOid& oid, const SnmpValue& value) {
    // Copies, because mib_exchange writes the answer back through its arguments.
    SnmpOid asked = oid;
    SnmpValue sent = value;
    return mib_exchange(0xA3, &asked, &sent);
}

void EpsonTypeBPort::status_store(const uint8_t* text, int length) {
    // Longer texts are cut. The terminator goes behind the last byte kept, so status_text needs
    // one byte more than TYPEB_STATUS_SIZE.
    length = std::min(length, TYPEB_STATUS_SIZE);
    memcpy(status_text, text, size_t(length));
    status_text[length] = '\0';
    status_length = length;
    status_known = true;
}

void EpsonTypeBPort::status_refresh() {
    if (task_current() < 0 || !ready) return;
    Tick now = ticks_now();
    int32_t age = int32_t(uint32_t(now) - uint32_t(status_refreshed));
    // Refreshed at tick 1000, the text serves until 1099. A negative age, possible after the
    // counter wraps, counts as stale.
    if (status_known && age >= 0 && age < REFRESH_TICKS) return;
    // One task refreshes; the others wait for its result.
    if (refresh_owner >= 0 && refresh_owner != task_current()) {
        // A waiter never asks the printer itself; it returns with the cache as it then stands.
        for (int step = 0; step < REFRESH_WAIT_STEPS && refresh_owner >= 0; ++step)
            if (cancelled(task_wait(EV_CANCEL, REFRESH_WAIT_STEP))) break;
        return;
    }
    refresh_owner = task_current();
    if (mode == TYPEB_MODE_DOT4) {
        SnmpOid oid = STATUS_OID;
        SnmpValue value;
        // Integer values carry no text, so the old status is kept.
        if (mib_get(&oid, &value) == 0 && !snmp_is_integer_type(value.type))
            status_store(value.data, value.length);
    } else {
        static const uint8_t STATUS_REQUEST[] = {1, 0, 0};
        uint8_t answer[TYPEB_REPLY_PAYLOAD];
        // The answer buffer is not looked at: on_opcmd has cached the text by the time the reply
        // is complete.
        command_channel(STATUS_REQUEST, sizeof STATUS_REQUEST, answer, sizeof answer);
    }
    // Stamped after a failure too, so once a text is known a silent printer is not asked again at
    // every call.
    status_refreshed = ticks_now();
    refresh_owner = -1;
}
