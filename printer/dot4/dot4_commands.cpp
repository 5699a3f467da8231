// The transaction channel: the host's commands with their reply exchange, the answers to
// the printer's commands, and the EPSON D4 forms of three commands.
#include "printer/dot4/dot4_engine.h"

#include <algorithm>
#include <cstring>

namespace {

// These four commands act on a data channel's socket pair, so command() refuses them once the
// channel is dead. The others, such as Init and Exit, are not stopped by that mark.
bool data_channel_command(uint8_t code) {
    return code == DOT4_OPEN_CHANNEL || code == DOT4_CLOSE_CHANNEL || code == DOT4_CREDIT ||
           code == DOT4_CREDIT_REQUEST;
}

// Does not return without a packet: it yields to other tasks until one comes free. answer() gives
// up at once instead.
Dot4Packet* take_packet_waiting() {
    Dot4Packet* packet;
    while (!(packet = dot4_packet_take()))
        task_yield();
    return packet;
}

// The packet sizes of an OpenChannel request: payload maxima plus the header.
void put_sizes(uint8_t* out, const Dot4Channel* channel) {
    // The header is six bytes, so a payload maximum of 1000 goes out as 1006. open_reply() takes
    // the header off again.
    dot4_put16(out, uint32_t(channel->max_send + DOT4_HEADER));
    dot4_put16(out + 2, uint32_t(channel->max_receive + DOT4_HEADER));
}

} // namespace

// command() takes the first message it finds as its reply without comparing codes, so leftovers
// must go before a new link is used. Each message carries a packet that has to be released.
void Dot4Engine::discard_stale_replies() {
    intptr_t payload;
    while ((payload = msg_receive(3, -1)) != -1)
        dot4_packet_release(reinterpret_cast<Dot4Packet*>(payload));
}

// Waits for the command lock in rounds of one command time limit. After a round without success it
// tries again only if some exchange has ended meanwhile, so a long queue is waited out but a stuck
// link is not.
bool Dot4Engine::take_turn() {
    for (;;) {
        uint32_t turns = m_turns;
        // Noted before the wait, because a full queue and a cancel both make sem_take() fail early
        // and only the cancel is posted again.
        bool queue_full = m_command_lock.waiting >= SEMAPHORE_WAITERS;
        Tick start = ticks_now();
        if (sem_take(&m_command_lock, command_timeout)) return true;
        int32_t waited = int32_t(uint32_t(ticks_now()) - uint32_t(start));
        if (waited < command_timeout) {
            // Cancelled while waiting: the cancel is the caller's to see.
            if (!queue_full && task_current() >= 0) task_post(task_current(), EV_CANCEL);
            return false;
        }
        // The exchange ahead took its whole time limit: wait on only while the link moves.
        if (m_turns == turns || !connected) return false;
    }
}

void Dot4Engine::release_turn() {
    // Counted before the lock is given up, so that a waiter whose round runs out can see that the
    // link has moved.
    ++m_turns;
    sem_release(&m_command_lock);
}

// Sends one command and waits for its reply, one exchange at a time. The caller must release the
// packet it returns; null means that nothing was sent, no reply came in time or the wait was
// cancelled.
Dot4Packet* Dot4Engine::command(Dot4Channel* channel, const uint8_t* body, int length, bool own) {
    Inside inside(this);
    // Set before the checks, so a call that never gets as far as sending also counts as
    // unanswered.
    m_no_reply = true;
    uint8_t code = body[0];
    int self = task_current();
    // Only a task can wait for a reply. A channel that has been let go no longer points to itself
    // in valid.
    if (self < 0 || !channel || channel->valid != channel) return nullptr;
    if (data_channel_command(code) && channel->dead) return nullptr;
    // Taken before the turn, so that waiting for a free packet does not keep other tasks from the
    // link.
    Dot4Packet* packet = take_packet_waiting();
    if (!take_turn()) {
        dot4_packet_release(packet);
        return nullptr;
    }
    // The engine may have let the channel go while the caller waited for its turn.
    if (channel->valid != channel || (data_channel_command(code) && channel->dead)) {
        dot4_packet_release(packet);
        release_turn();
        return nullptr;
    }
    // Only now, with the link to itself, may the caller take the reply's way: a task that
    // waits for its turn must not divert the reply of the exchange before it.
    bool owning = own || channel == m_transaction;
    int previous = channel->owner;
    if (owning) channel->owner = self;
    // Replies such as those to Init and GetSocketID carry no socket pair. find_channel() finds
    // their channel by this state.
    channel->state = code;
    // Commands travel on socket pair 0/0 and the length includes the header: the two-byte Init
    // body gives 8.
    Dot4Header header{0, 0, uint16_t(DOT4_HEADER + length), 1, 0};
    dot4_header_put(packet->bytes, header);
    memcpy(packet->bytes + DOT4_HEADER, body, size_t(length));
    Dot4Packet* reply = nullptr;
    // An accepted packet belongs to the port below, so only a refused one is released here.
    if (!lower_write(packet->as_block(DOT4_HEADER + length))) {
        dot4_packet_release(packet);
    } else {
        Tick deadline = tick_add(ticks_now(), command_timeout);
        for (;;) {
            // The queue is looked at before each sleep, so a reply that has already arrived is not
            // missed. The deadline is fixed, so other wake-ups do not lengthen the wait.
            intptr_t payload = msg_receive(3, -1);
            if (payload != -1) {
                reply = reinterpret_cast<Dot4Packet*>(payload);
                break;
            }
            int32_t left = int32_t(uint32_t(deadline) - uint32_t(ticks_now()));
            if (left <= 0) break;
            if (task_wait(EV_MESSAGE | EV_CANCEL, left) & EV_CANCEL) {
                // The cancel is the caller's to see, not the exchange's to swallow.
                task_post(self, EV_CANCEL);
                break;
            }
        }
    }
    // The channel may have been freed during the wait and is then left alone. The owner is put
    // back only if it is still this task, so a change made meanwhile survives.
    if (channel->valid == channel) {
        channel->state = DOT4_IDLE;
        if (owning && channel->owner == self) channel->owner = previous;
    }
    release_turn();
    m_no_reply = reply == nullptr;
    return reply;
}

// In the packet, byte 6 holds the command code with the reply bit and byte 7 the result, where 0
// is success. The packet stays with the caller.
bool Dot4Engine::reply_ok(Dot4Packet* reply, uint8_t code) {
    uint8_t got, result;
    return reply && reply->byte_at(6, &got) && got == (code | DOT4_REPLY) &&
           reply->byte_at(7, &result) && result == 0;
}

namespace {

// The result of a command whose reply carries nothing else; the reply goes back.
int simple_result(Dot4Packet* reply, bool ok) {
    // The packet can go back here because ok was worked out from it before this function was
    // entered.
    dot4_packet_release(reply);
    return ok ? 1 : 0;
}

// The credit a CreditRequest reply grants (packet offset 10); false without it.
bool granted_credit(Dot4Channel* channel, Dot4Packet* reply) {
    // The result starts as a failure and the credit is read before the packet is released. The
    // grant is added to the balance, not put in its place, and only if the channel still exists.
    uint8_t code = 0, result = 1;
    uint16_t credit;
    bool ok = reply && reply->byte_at(6, &code) && code == (DOT4_CREDIT_REQUEST | DOT4_REPLY) &&
              reply->byte_at(7, &result) && result == 0 && reply->word_at(10, &credit);
    dot4_packet_release(reply);
    if (ok && channel->valid == channel) channel->credit += credit;
    return ok;
}

} // namespace

// Both protocol forms share this Init and differ only in the revision byte. Returns 1 when the
// printer accepts it and 0 otherwise.
int Dot4Engine::init_with(Dot4Channel* channel, uint8_t revision) {
    const uint8_t body[] = {DOT4_INIT, revision};
    Dot4Packet* reply = command(channel, body, sizeof body);
    return simple_result(reply, reply_ok(reply, DOT4_INIT));
}

int Dot4Engine::cmd_init(Dot4Channel* channel) {
    return init_with(channel, 0x20);
}

int Dot4Engine::cmd_exit(Dot4Channel* channel) {
    const uint8_t body[] = {DOT4_EXIT};
    Dot4Packet* reply = command(channel, body, sizeof body);
    return simple_result(reply, reply_ok(reply, DOT4_EXIT));
}

// A dead channel gets no CloseChannel, since command() refuses it; the result is then 0, as for a
// refusal by the printer.
int Dot4Engine::cmd_close_channel(Dot4Channel* channel) {
    const uint8_t body[] = {DOT4_CLOSE_CHANNEL, uint8_t(channel->psid), uint8_t(channel->ssid)};
    Dot4Packet* reply = command(channel, body, sizeof body);
    return simple_result(reply, reply_ok(reply, DOT4_CLOSE_CHANNEL));
}

// The credit goes out with the high byte first: 300 becomes 0x01, 0x2C. The last argument of
// command() makes the calling task the owner for the exchange, so the reply reaches it even if
// another task holds the channel.
int Dot4Engine::cmd_credit(Dot4Channel* channel, int credit) {
    const uint8_t body[] = {DOT4_CREDIT, uint8_t(channel->psid), uint8_t(channel->ssid),
                            uint8_t(credit >> 8), uint8_t(credit)};
    Dot4Packet* reply = command(channel, body, sizeof body, true);
    return simple_result(reply, reply_ok(reply, DOT4_CREDIT));
}

// The common part of both OpenChannel forms: the reply's packet sizes and its credit at
// credit_offset. Sizes below 7 would leave no payload: the open fails.
namespace {

// Takes over the reply and releases it on every path. The channel's sizes and credit change only
// when the whole reply is sound.
int open_reply(Dot4Channel* channel, Dot4Packet* reply, int credit_offset, bool busy_allowed) {
    uint8_t code = 0, result = 0xFF;
    if (!reply || !reply->byte_at(6, &code) || code != (DOT4_OPEN_CHANNEL | DOT4_REPLY) ||
        !reply->byte_at(7, &result)) {
        dot4_packet_release(reply);
        return DOT4_OPEN_FAILED;
    }
    if (result != 0) {
        dot4_packet_release(reply);
        // Result 4 means busy only in the form that allows it; elsewhere it is a plain failure.
        return busy_allowed && result == 4 ? DOT4_OPEN_BUSY : DOT4_OPEN_FAILED;
    }
    uint16_t send_size, receive_size, credit;
    bool whole = reply->word_at(10, &send_size) && reply->word_at(12, &receive_size) &&
                 reply->word_at(credit_offset, &credit);
    dot4_packet_release(reply);
    if (!whole || send_size <= DOT4_HEADER || receive_size <= DOT4_HEADER) return DOT4_OPEN_FAILED;
    // The smaller size of the two sides counts. If 1000 payload bytes were offered, a reply of 506
    // lowers the maximum to 500, while a reply of 2006 leaves it at 1000.
    channel->max_send = std::min(channel->max_send, send_size - DOT4_HEADER);
    channel->max_receive = std::min(channel->max_receive, receive_size - DOT4_HEADER);
    channel->credit += credit;
    return DOT4_OPEN_OK;
}

} // namespace

// Sends the sizes in bytes 3 to 6 of the body and finds the reply's credit at packet offset 16. A
// busy printer is reported as a failed open.
int Dot4Engine::cmd_open_channel(Dot4Channel* channel) {
    uint8_t body[9] = {DOT4_OPEN_CHANNEL, uint8_t(channel->psid), uint8_t(channel->ssid)};
    put_sizes(body + 3, channel);
    body[7] = body[8] = 0xFF;
    return open_reply(channel, command(channel, body, sizeof body), 16, false);
}

// Returns 1 for every well-formed grant, even one of 0, so the channel's credit tells whether
// sending is possible.
int Dot4Engine::cmd_credit_request(Dot4Channel* channel, int asked) {
    const uint8_t body[] = {DOT4_CREDIT_REQUEST, uint8_t(channel->psid), uint8_t(channel->ssid),
                            uint8_t(asked >> 8), uint8_t(asked)};
    return granted_credit(channel, command(channel, body, sizeof body)) ? 1 : 0;
}

// The name is sent without a terminator, as the packet length marks its end, and is cut at 40
// characters. A refusal, a short reply and silence all give 0.
int Dot4Engine::cmd_get_socket_id(Dot4Channel* channel, const char* name) {
    uint8_t body[1 + 40] = {DOT4_GET_SOCKET_ID};
    int length = int(strnlen(name, 40));
    memcpy(body + 1, name, size_t(length));
    Dot4Packet* reply = command(channel, body, 1 + length);
    uint8_t socket = 0;
    bool ok = reply_ok(reply, DOT4_GET_SOCKET_ID) && reply->byte_at(8, &socket);
    dot4_packet_release(reply);
    return ok ? socket : 0;
}

const char* Dot4Engine::cmd_get_service_name(Dot4Channel* channel, int socket, char* out,
                                             int size) {
    const uint8_t body[] = {DOT4_GET_SERVICE_NAME, uint8_t(socket)};
    Dot4Packet* reply = command(channel, body, sizeof body);
    uint8_t answered;
    // A size of 0 must be ruled out here: the clamp below would get an upper bound of -1, and the
    // terminator would have no place.
    bool ok = reply_ok(reply, DOT4_GET_SERVICE_NAME) && reply->byte_at(8, &answered) && size > 0;
    if (ok) {
        int end = std::min<int>(reply->length, DOT4_HEADER + DOT4_REPLY_KEPT);
        // The name starts at packet offset 9 and runs to the end of the reply, so a reply of 14
        // bytes holds 5 characters. Longer names are cut to leave room for the terminator.
        int count = std::clamp(end - 9, 0, size - 1);
        memcpy(out, reply->bytes + 9, size_t(count));
        out[count] = '\0';
    }
    dot4_packet_release(reply);
    return ok ? out : nullptr;
}

// Tells which channel an incoming transaction packet concerns, or null if its code is unknown, it
// is too short or no channel fits.
Dot4Channel* Dot4Engine::find_channel(const Dot4Header&, const uint8_t* payload, int length) {
    if (length < 1) return nullptr;
    uint8_t code = payload[0];
    if (code & DOT4_REPLY) {
        uint8_t command = code & 0x7F;
        // Replies in this range carry the socket pair in bytes 2 and 3. The rest are matched by
        // the state that command() set when it sent the request.
        if (command >= DOT4_OPEN_CHANNEL && command <= DOT4_CREDIT_REQUEST)
            return length >= 4 ? find_by_sockets(payload[2], payload[3]) : nullptr;
        return find_by_state(command);
    }
    // These are the printer's own commands. The general ones belong to the transaction channel,
    // while the channel commands name their socket in byte 1.
    switch (code) {
    case DOT4_INIT:
    case DOT4_EXIT:
    case DOT4_GET_SOCKET_ID:
    case DOT4_ERROR:
        return m_transaction;
    case DOT4_OPEN_CHANNEL:
    case DOT4_CLOSE_CHANNEL:
    case DOT4_CREDIT:
    case DOT4_CREDIT_REQUEST:
        return length >= 2 ? find_by_psid(payload[1]) : nullptr;
    default:
        return nullptr;
    }
}

int Dot4Engine::error_code(const Dot4Header&, const uint8_t* payload, int length) {
    // An Error packet too short for its code still takes the link down.
    return length >= 4 && payload[3] != 0 ? int(payload[3]) : int(DOT4_ERROR_MALFORMED);
}

// Sends a packet without taking a turn or waiting for anything, unlike command(). Returns 0 when
// no packet is free or the port below refuses it.
int Dot4Engine::answer(const uint8_t* body, int length, uint8_t credit) {
    Dot4Packet* packet = dot4_packet_take();
    if (!packet) return 0;
    dot4_header_put(packet->bytes, {0, 0, uint16_t(DOT4_HEADER + length), credit, 0});
    memcpy(packet->bytes + DOT4_HEADER, body, size_t(length));
    // While a pass handle is set the packet goes out through it, otherwise through the handle the
    // attach opened.
    int handle = m_pass_handle > 0 ? m_pass_handle : m_lower_handle;
    if (lower->write(handle, packet->as_block(DOT4_HEADER + length), 0) != 1) {
        dot4_packet_release(packet);
        return 0;
    }
    return 1;
}

int Dot4Engine::reply_init() {
    const uint8_t body[] = {DOT4_INIT | DOT4_REPLY, 1, 0x20};
    return answer(body, sizeof body, 1);
}

int Dot4Engine::reply_exit() {
    const uint8_t body[] = {DOT4_EXIT | DOT4_REPLY, 0};
    return answer(body, sizeof body, 1);
}

// Without a channel the size fields stay 0. The last four bytes are 0 in either case, so an
// accepted open grants no credit here; wait_peer_channel() sends what is owed afterwards.
int Dot4Engine::reply_open_channel(int result, int psid, int ssid, const Dot4Channel* channel) {
    uint8_t body[12] = {DOT4_OPEN_CHANNEL | DOT4_REPLY, uint8_t(result), uint8_t(psid),
                        uint8_t(ssid)};
    if (channel) put_sizes(body + 4, channel);
    return answer(body, sizeof body, 1);
}

int Dot4Engine::reply_close_channel(int result, int psid, int ssid) {
    const uint8_t body[] = {DOT4_CLOSE_CHANNEL | DOT4_REPLY, uint8_t(result), uint8_t(psid),
                            uint8_t(ssid)};
    return answer(body, sizeof body, 1);
}

int Dot4Engine::reply_credit(int psid, int ssid) {
    const uint8_t body[] = {DOT4_CREDIT | DOT4_REPLY, 0, uint8_t(psid), uint8_t(ssid)};
    return answer(body, sizeof body, 1);
}

int Dot4Engine::reply_credit_request(int psid, int ssid, int credit) {
    const uint8_t body[] = {DOT4_CREDIT_REQUEST | DOT4_REPLY,
                            0,
                            uint8_t(psid),
                            uint8_t(ssid),
                            uint8_t(credit >> 8),
                            uint8_t(credit)};
    return answer(body, sizeof body, 1);
}

// Sends the same body as cmd_credit() but does not wait for the reply, so 1 only means that the
// port below took the packet.
int Dot4Engine::send_credit(int psid, int ssid, int credit) {
    const uint8_t body[] = {DOT4_CREDIT, uint8_t(psid), uint8_t(ssid), uint8_t(credit >> 8),
                            uint8_t(credit)};
    return answer(body, sizeof body, 1);
}

// The header of an Error grants no credit, while the answers above each grant one.
int Dot4Engine::send_error(int code, int psid, int ssid) {
    const uint8_t body[] = {DOT4_ERROR, uint8_t(psid), uint8_t(ssid), uint8_t(code)};
    return answer(body, sizeof body, 0);
}

int Dot4EngineD4::cmd_init(Dot4Channel* channel) {
    return init_with(channel, 0x10);
}

// This form has two more body bytes than the base one, and all after the sizes are 0. The reply's
// credit lies at offset 14 instead of 16, and a busy printer is told apart from a failure.
int Dot4EngineD4::cmd_open_channel(Dot4Channel* channel) {
    uint8_t body[11] = {DOT4_OPEN_CHANNEL, uint8_t(channel->psid), uint8_t(channel->ssid)};
    put_sizes(body + 3, channel);
    return open_reply(channel, command(channel, body, sizeof body), 14, true);
}

// Two 0xFF bytes follow the wanted credit in this form, while the reply is read exactly as in the
// base one.
int Dot4EngineD4::cmd_credit_request(Dot4Channel* channel, int asked) {
    const uint8_t body[] = {DOT4_CREDIT_REQUEST,
                            uint8_t(channel->psid),
                            uint8_t(channel->ssid),
                            uint8_t(asked >> 8),
                            uint8_t(asked),
                            0xFF,
                            0xFF};
    return granted_credit(channel, command(channel, body, sizeof body)) ? 1 : 0;
}
