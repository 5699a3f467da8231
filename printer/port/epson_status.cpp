/*
 * Puts an EPSON printer's status into a caller's block, asking the printer when that is possible
 * now and otherwise using the last reply or a fixed default. A status query reaches
 * epson_status_read, which picks the EPSON-CTRL channel or the remote-mode request by the port's
 * kind; either way a channel is opened, written, read and closed again. Fresh replies are copied
 * into the reader's cache, which later fallbacks draw on. The restart query has to give the port
 * its reader before a status query can succeed.
 */
#include "printer/port/epson_status.h"

#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "printer/port/peripheral_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// ESC "(R" 8 0 0 "REMOTE1", then the remote commands, then ESC 0 0 0 (exit).
const uint8_t EPSON_BDC_REQUEST[29] = {0x1B, '(', 'R', 0x08, 0x00, 0x00, 'R', 'E', 'M', 'O',
                                       'T',  'E', '1', 'S',  'T',  0x02, 0x00, 0x00, 0x01,
                                       'S',  'M', 0x02, 0x00, 0x00, 0x02, 0x1B, 0x00, 0x00,
                                       0x00};
// The same frame as the request, but the last byte of ST is 0 instead of 1 and no SM command
// follows.
const uint8_t EPSON_BDC_STOP[23] = {0x1B, '(', 'R', 0x08, 0x00, 0x00, 'R',  'E',
                                    'M',  'O', 'T', 'E',  '1',  'S',  'T',  0x02,
                                    0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00};
const uint8_t EPSON_EJL_REQUEST[28] = {0x1B, 0x01, '@', 'E', 'J', 'L', ' ', 'R', 'E', 'Q',
                                       'U',  'E',  'S', 'T', ' ', 'S', 'T', 'A', 'T', 'U',
                                       'S',  ' ',  '=', ' ', '2', ' ', '\r', '\n'};
const uint8_t EPSON_EJL_STOP[28] = {0x1B, 0x01, '@', 'E', 'J', 'L', ' ', 'R', 'E', 'Q',
                                    'U',  'E',  'S', 'T', ' ', 'S', 'T', 'A', 'T', 'U',
                                    'S',  ' ',  '=', ' ', '0', ' ', '\r', '\n'};
const uint8_t EPSON_CTRL_STATUS[5] = {'s', 't', 0x01, 0x00, 0x01};
const char EPSON_DEFAULT_STATUS[] = "@BDC ST\r\nST:00;ER:06;IQ:2A2A2A2A;RV:0;\f";
static_assert(sizeof EPSON_DEFAULT_STATUS - 1 == 39);

namespace {

constexpr char BDC_START[] = "@BDC";
constexpr char BDC_REPLY[] = "@BDC ST2";
constexpr int BDC_HEADER = 12; // "@BDC ST2\r\n" and the length

// The position must not be past length: the difference is converted to unsigned, so a negative one
// would pass as plenty of room.
bool text_at(const uint8_t* bytes, int length, int position, const char* text) {
    size_t size = strlen(text);
    return position >= 0 && size_t(length - position) >= size &&
           memcmp(bytes + position, text, size) == 0;
}

// In BDC mode any "@BDC" is a candidate, whatever follows it; in EJL mode a bare "@" is enough.
// reply_end decides whether the candidate counts.
int next_start(int mode, const uint8_t* bytes, int length, int from) {
    for (int position = from; position < length; ++position)
        if (mode == EPSON_MODE_BDC ? text_at(bytes, length, position, BDC_START)
                                   : bytes[position] == '@')
            return position;
    return -1;
}

// The end of the reply that starts at start, or -1 while it is not complete.
int reply_end(int mode, const uint8_t* bytes, int length, int start) {
    if (mode == EPSON_MODE_EJL) {
        // Stops one byte short so that the LF can be looked at; a CR as the last byte is therefore
        // not an end yet.
        for (int position = start; position + 1 < length; ++position)
            if (bytes[position] == '\r' && bytes[position + 1] == '\n') return position + 2;
        return -1;
    }
    if (!text_at(bytes, length, start, BDC_REPLY) || length - start < BDC_HEADER) return -1;
    // Low byte first: 0x14 0x00 gives 20, so the reply ends 32 bytes after its start.
    int announced = bytes[start + 10] | bytes[start + 11] << 8;
    // The length field is the printer's: an end past what arrived is no reply.
    if (announced > length - start - BDC_HEADER) return -1;
    return start + BDC_HEADER + announced;
}

void cache_store(EpsonStatusReader* reader, const uint8_t* bytes, int length) {
    // A longer reply is cut to the cache size. The length must be above 0, since a cache_length of
    // 0 means that nothing is cached.
    int kept = std::min(length, EPSON_CACHE_SIZE);
    memcpy(reader->cache, bytes, size_t(kept));
    reader->cache_length = kept;
}

// Writes a fixed request on the open channel: true when the port took it.
bool send_bytes(PeripheralIO* port, int handle, const uint8_t* bytes, int length,
                int32_t limit) {
    DataBlock block;
    if (!data_block_alloc(&block, length)) return false;
    memcpy(block.data, bytes, size_t(length));
    block.length = length;
    // A result of 1 hands the block over to the port. On any other result it still belongs to this
    // function and has to be released here.
    if (port->write(handle, &block, limit) == 1) return true;
    data_block_release(&block);
    return false;
}

int answer_cached(EpsonStatusReader* reader, DataBlock* block) {
    const uint8_t* source = reader->cache;
    int length = reader->cache_length;
    if (length == 0) {
        source = reinterpret_cast<const uint8_t*>(EPSON_DEFAULT_STATUS);
        length = int(sizeof EPSON_DEFAULT_STATUS - 1);
    }
    // A small block gets the beginning of the status without further notice; a block of size 0
    // gets nothing, and the answer is then 0.
    length = std::max(0, std::min(length, int(block->size)));
    memcpy(block->data, source, size_t(length));
    block->length = length;
    return length > 0 ? 1 : 0;
}

// The EPSON-CTRL channel of a 1284.4 engine: 1 with the reply in the block.
int read_ctrl(EpsonStatusReader* reader, DataBlock* block) {
    PeripheralIO* port = reader->port;
    int handle = port->open_channel(HANDLE_READ | HANDLE_WRITE, EPSON_CTRL_SELECTOR);
    if (handle <= 0) return 0;
    int result = 0;
    if (send_bytes(port, handle, EPSON_CTRL_STATUS, int(sizeof EPSON_CTRL_STATUS), 0)) {
        // Reads straight into the caller's block, so the reply may be longer than the cache copy
        // made from it.
        int count = port->read(handle, block->data, block->size, EPSON_CTRL_TICKS);
        if (count > 0) {
            block->length = count;
            cache_store(reader, block->data, count);
            result = 1;
        }
    }
    port->close_channel(handle);
    return result;
}

// Asks a plain port with the mode's request and collects the reply from its receive ring.
int read_remote(EpsonStatusReader* reader, DataBlock* block) {
    PeripheralIO* port = reader->port;
    int handle = port->open_channel(HANDLE_READ | HANDLE_WRITE, 0);
    if (handle <= 0) return 0;
    bool bdc = reader->mode == EPSON_MODE_BDC;
    // Taken before the request is sent, so the time spent writing counts against the 300 ticks for
    // the reply.
    Tick begin = ticks_now();
    if (!send_bytes(port, handle, bdc ? EPSON_BDC_REQUEST : EPSON_EJL_REQUEST,
                    bdc ? int(sizeof EPSON_BDC_REQUEST) : int(sizeof EPSON_EJL_REQUEST),
                    EPSON_REQUEST_TICKS)) {
        port->close_channel(handle);
        return 0;
    }
    uint8_t collected[EPSON_COLLECT_SIZE];
    int have = 0;
    Tick deadline = tick_add(begin, EPSON_REPLY_TICKS);
    int result = 0;
    while (!tick_reached(ticks_now(), deadline)) {
        // Once the buffer is full nothing more is read and the loop runs out its time. Leading
        // noise and reply together must therefore fit in 256 bytes.
        int count = have < EPSON_COLLECT_SIZE
                        ? port->read(handle, collected + have, EPSON_COLLECT_SIZE - have)
                        : 0;
        if (count <= 0) {
            task_wait(0, 1);
            continue;
        }
        have += count;
        int start = 0;
        int end = 0;
        // Searches everything collected so far, because a reply can be split over several reads.
        if (!epson_reply_find(reader->mode, collected, have, &start, &end)) continue;
        int length = std::min(end - start, int(block->size));
        memcpy(block->data, collected + start, size_t(length));
        block->length = length;
        // The cache gets the whole reply even when the caller's block was too small for it.
        cache_store(reader, collected + start, end - start);
        // The result is not checked: the reply is already copied, so a failed stop does not change
        // the answer.
        send_bytes(port, handle, bdc ? EPSON_BDC_STOP : EPSON_EJL_STOP,
                   bdc ? int(sizeof EPSON_BDC_STOP) : int(sizeof EPSON_EJL_STOP),
                   EPSON_REQUEST_TICKS);
        result = 1;
        break;
    }
    port->close_channel(handle);
    return result;
}

} // namespace

bool epson_reply_find(int mode, const uint8_t* bytes, int length, int* start, int* end) {
    if (mode != EPSON_MODE_BDC && mode != EPSON_MODE_EJL) return false;
    // Going on from the next byte lets a whole reply be found behind an unfinished or different
    // one: with "@BDC PS" CR LF in front, the start at 0 fails and the one at 9 is taken.
    for (int from = next_start(mode, bytes, length, 0); from >= 0;
         from = next_start(mode, bytes, length, from + 1)) {
        int found = reply_end(mode, bytes, length, from);
        if (found >= 0) {
            *start = from;
            *end = found;
            return true;
        }
    }
    return false;
}

int epson_status_read(EpsonStatusReader* reader, DataBlock* block) {
    if (!reader || !block || !block->data || reader->mode == EPSON_MODE_NONE) return 0;
    block->length = 0;
    PeripheralIO* port = reader->port;
    if (port->kind == PORT_OBJECT_DOT4) {
        if (read_ctrl(reader, block)) return 1;
        return answer_cached(reader, block);
    }
    // With an empty cache the setting has no effect, so the first status is still fetched from the
    // printer.
    if (param_block.enpcCache && reader->cache_length > 0) return answer_cached(reader, block);
    constexpr uint32_t UNFIT = PRT_MISC_ERROR | PRT_SERVICE_CALL | PRT_NO_SELECT | PRT_PAPER_JAM;
    if (port->status_word & UNFIT) return answer_cached(reader, block);
    fprintf(stderr, "%s %ld\n", "is_open", long(port->owner_task));
    // Only a task may wait for the printer.
    if (port->owner_task >= 0 || task_current() < 0) return answer_cached(reader, block);
    if (read_remote(reader, block)) return 1;
    return answer_cached(reader, block);
}

int epson_reader_create(PeripheralIO* port) {
    if (port->family != FAMILY_EPSON) return -1;
    // The old reader goes together with its cache, so a restart also forgets the last reply.
    epson_reader_free(port);
    auto* reader = new (std::nothrow) EpsonStatusReader;
    if (!reader) port_alloc_failed();
    reader->heap_marker = reader;
    reader->port = port;
    // BDC is looked for first and wins when both names are present. With neither, the mode stays
    // none and status reads give 0.
    if (strstr(port->command_set, "BDC"))
        reader->mode = EPSON_MODE_BDC;
    else if (strstr(port->command_set, "EJL"))
        reader->mode = EPSON_MODE_EJL;
    port->epson_reader = reader;
    return 0;
}

void epson_reader_free(PeripheralIO* port) {
    EpsonStatusReader* reader = port->epson_reader;
    port->epson_reader = nullptr;
    // The marker points to the reader itself from its creation on; a reader whose marker does not
    // match is left undeleted.
    if (reader && reader->heap_marker == reader) delete reader;
}

int epson_reader_query(PeripheralIO* port, int code, PortQuery& argument) {
    if (code == QUERY_EPSON_RESTART) return epson_reader_create(port);
    if (code != QUERY_EPSON_STATUS) return -1;
    return epson_status_read(port->epson_reader, static_cast<DataBlock*>(argument.out)) == 1
               ? 0
               : -1;
}
