// The parser's life and its requests: creation, the request queue, sending, and "pjld".
#include "printer/pjl/pjl_parser.h"

#include "printer/port/ports.h"
#include "printer/port/tbcp.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

Tick pjl_tray_status_time = 0;

namespace {

// The live parsers, so that a task can tell whether the one it serves still exists.
constexpr int LIVE_MAX = 32;
PJL_Parser* live[LIVE_MAX];
// Ids count upwards, so a new parser that lands at a freed one's address is not mistaken for it.
uint32_t next_parser_id = 1;

// Indexed by PjlRequest, so the order must follow the enum. Codes start at 1 and row 0 holds null
// pieces, which request_line could not append; unused pieces elsewhere are therefore "" and not
// left out.
const char* const REQUEST_PIECES[][3] = {
    {},
    {" INFO", " CONFIG", ""},
    {" USTATUS", " DEVICE", " = ON"},
    {" USTATUS", " PAGE", " = ON"},
    {" INFO", " PAGECOUNT", ""},
    {" USTATUS", " JOB", " = ON"},
    {" INFO", " STATUS", ""},
    {" INFO", " KCONFIG", ""},
    {" DINQUIRE", " KASSETNUM", ""},
    {" DEFAULT", " KASSETNUM", ""}, // the asset number follows
    {" INQUIRE", " KTONERCAPACITY", ""},
    {" INFO", " KINTRAYSTATUS", ""},
    {" INFO", " VARIABLES", ""},
    {" INFO", " KVARIABLES", ""},
};

std::string request_line(uint8_t code, const char* asset) {
    std::string line = "@PJL";
    for (const char* piece : REQUEST_PIECES[code])
        line += piece;
    // With asset number A1 the line reads @PJL DEFAULT KASSETNUM="A1".
    if (code == PJL_DEFAULT_ASSET) line += std::string("=\"") + asset + "\"";
    return line + "\r\n";
}

// Sends until the queue is empty; false when the parser or its port went away meanwhile.
bool send_all(uint32_t id) {
    for (;;) {
        PJL_Parser* parser = pjl_parser_find(id);
        if (!parser || !parser->port()) return false;
        // false covers a port held by a job, a failed write and a queue only partly sent; each is
        // simply tried again after the delay.
        if (parser->send_requests()) return true;
        task_wait(0, PJL_SEND_RETRY);
    }
}

} // namespace

PJL_Parser::PJL_Parser(PeripheralIO* port, bool no_engine)
    : m_port(port), m_no_engine(no_engine), m_id(next_parser_id++) {
    for (PJL_Parser*& slot : live)
        if (!slot) {
            slot = this;
            break;
        }
    // pjl_task holds back its second batch until the configuration has been seen, so this request
    // has to go out in the first.
    queue(PJL_INFO_CONFIG);
    if (no_engine)
        for (uint8_t code : {PJL_INFO_STATUS, PJL_INFO_PAGECOUNT, PJL_INFO_TRAYS,
                             PJL_INFO_VARIABLES, PJL_INFO_KVARIABLES})
            queue(code);
}

PJL_Parser::~PJL_Parser() {
    // Clearing the slot is what tells a waiting task that its parser is gone: its next lookup by
    // id returns nullptr.
    for (PJL_Parser*& slot : live)
        if (slot == this) slot = nullptr;
}

PJL_Parser* pjl_parser_find(uint32_t id) {
    for (PJL_Parser* parser : live)
        if (parser && parser->id() == id) return parser;
    return nullptr;
}

void PJL_Parser::queue(uint8_t code) {
    if (m_queue_count >= PJL_QUEUE) return;
    // A ring: with the read index at 60 and 10 codes waiting, the new one goes to (60 + 10) % 64 =
    // 6.
    m_queue[(m_queue_read + m_queue_count) % PJL_QUEUE] = code;
    ++m_queue_count;
}

bool PJL_Parser::send_requests() {
    if (m_queue_count == 0) return true;
    if (!m_port) return false;
    int index = m_port->port_index;
    int holder = index >= 0 && index < PORT_SLOTS ? port_states[index].owner_task : -1;
    fprintf(stderr, "%s %ld\n", "is_open", long(holder));
    // A task owns the port, so nothing is taken from the queue and the caller tries later.
    if (holder >= 0) return false;
    int handle = m_port->open_channel(HANDLE_WRITE, 130);
    if (handle <= 0) return false;
    // Remembered so that a failed allocation or write can put the requests back: taking a code
    // only moves the indices and leaves the array as it was.
    int read = m_queue_read, count = m_queue_count;
    std::string block = UEL;
    while (m_queue_count > 0) {
        // Tested before a line is added, so a block can pass 128 bytes by its last line and the
        // closing UEL. The codes left over stay queued, the result is false, and the next call
        // sends them.
        if (block.size() > size_t(PJL_BLOCK_LIMIT)) {
            fprintf(stderr, "PJL REQ QUEUE OVERRUN!!\n");
            break;
        }
        block += request_line(m_queue[m_queue_read], m_asset);
        m_queue_read = (m_queue_read + 1) % PJL_QUEUE;
        --m_queue_count;
    }
    block += UEL;
    DataBlock data;
    bool written = false;
    if (data_block_alloc(&data, int32_t(block.size()))) {
        memcpy(data.data, block.data(), block.size());
        data.length = int32_t(block.size());
        written = m_port->write(handle, &data, 0) == 1;
        // A block the port accepted is no longer ours; only a refused one is released here.
        if (!written) data_block_release(&data);
    }
    if (!written) {
        m_queue_read = read;
        m_queue_count = count;
    }
    m_port->close_channel(handle);
    return written && m_queue_count == 0;
}

PJL_Parser* pjl_parser_attach(PeripheralIO* port, bool no_engine) {
    // A second call returns the existing parser, and its no_engine argument has no effect.
    if (port->pjl_parser) return port->pjl_parser;
    auto* parser = new (std::nothrow) PJL_Parser(port, no_engine);
    if (!parser) port_alloc_failed();
    port->helper_add(std::unique_ptr<PortHelper>(parser));
    port->pjl_parser = parser;
    // The task gets the id, not the pointer, since the port may free the parser before the task
    // first runs.
    task_create(pjl_task, 2048, intptr_t(parser->id()), 0, "pjld");
    return parser;
}

// Works in two rounds: it sends what the constructor queued, waits for the configuration reply,
// then queues and sends the status and asset requests. A printer that never replies keeps the task
// waiting for as long as the parser and its port exist.
void pjl_task(intptr_t argument, intptr_t) {
    auto id = uint32_t(argument);
    if (send_all(id)) {
        PJL_Parser* parser;
        while ((parser = pjl_parser_find(id)) && parser->port() && !parser->config_seen())
            task_wait(0, PJL_SEND_RETRY);
        if (parser && parser->port()) {
            if (parser->no_engine()) parser->queue(PJL_USTATUS_DEVICE);
            for (uint8_t code : {PJL_USTATUS_PAGE, PJL_USTATUS_JOB, PJL_INFO_KCONFIG,
                                 PJL_DINQUIRE_ASSET, PJL_INQUIRE_TONER})
                parser->queue(code);
            // The result does not matter, as the task ends either way.
            send_all(id);
        }
    }
    task_exit();
}
