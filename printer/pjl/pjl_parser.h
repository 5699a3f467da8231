// The PJL status parser of a printer port: what a PJL printer tells about itself. It sends
// PJL requests on the print channel while no job holds the port, reads the printer's
// replies and unsolicited status messages from the port's back channel, and answers the
// port's status queries, the web pages' printer values and one subtree of the SNMP agent.
//
// A parser is a helper of its port (the port owns and frees it). Its task "pjld" and the
// tray refresh hold it across waits: they find it again by its id after every wait, so a
// port that stopped meanwhile (and freed it) only ends them.
#pragma once

#include "core/ticks.h"
#include "printer/port/peripheral_io.h"

#include <cstdint>
#include <string>
#include <string_view>

// Request codes (each line sent is "@PJL" and its pieces).
enum PjlRequest : uint8_t {
    PJL_INFO_CONFIG = 1,
    PJL_USTATUS_DEVICE = 2,
    PJL_USTATUS_PAGE = 3,
    PJL_INFO_PAGECOUNT = 4,
    PJL_USTATUS_JOB = 5,
    PJL_INFO_STATUS = 6,
    PJL_INFO_KCONFIG = 7,
    PJL_DINQUIRE_ASSET = 8,
    PJL_DEFAULT_ASSET = 9,
    PJL_INQUIRE_TONER = 10,
    PJL_INFO_TRAYS = 11,
    PJL_INFO_VARIABLES = 12,
    PJL_INFO_KVARIABLES = 13,
};

constexpr int PJL_REPLY_BUFFER = 8192;
constexpr int PJL_QUEUE = 64;
constexpr int PJL_BLOCK_LIMIT = 128;
constexpr int PJL_TRACKED = 16;
constexpr int PJL_DISPLAY_TEXT = 512;
constexpr int PJL_TEXT = 64;
constexpr int PJL_ASSET = 16;
constexpr int32_t PJL_CAPACITY_MOST = 10000000; // of a toner capacity the printer reports
constexpr int32_t PJL_SEND_RETRY = 50;
constexpr int32_t PJL_TRAY_FRESH = 100;
constexpr int32_t PJL_TRAY_WAIT = 300;

// A table of a reply: its lines after the "[n TABLE]" or "[n ENUMERATED]" line.
struct PjlTable {
    std::string text;
    int count = 0; // rows (TABLE: lines after the column header; ENUMERATED: lines)
    bool header = false;
    // Field f (0 before the leading tab) of row n; empty when absent.
    std::string_view field(int row, int f) const;
    void clear() {
        text.clear();
        count = 0;
    }
};

class PJL_Parser final : public PortHelper {
public:
    // Created by pjl_parser_attach.
    PJL_Parser(PeripheralIO* port, bool no_engine);
    ~PJL_Parser() override;
    PJL_Parser(const PJL_Parser&) = delete;
    PJL_Parser& operator=(const PJL_Parser&) = delete;

    Kind kind() const override { return Kind::Pjl; }
    void process_received(DataBlock* block) override { convert(block); }

    // Takes a stretch of back-channel data: complete replies (ended by a form feed) are
    // handled, the rest is kept for the next stretch.
    void convert(const DataBlock* block);
    // 0 answered, -1 not answered (the port answers then). Texts go into text/capacity with
    // their length in value; integers into value.
    int query(int code, PortQuery& argument);
    // Sends the queued requests in one block (or several, 128 bytes each); true when the
    // queue is empty afterwards.
    bool send_requests();
    // Queues a request; a full queue drops it.
    void queue(uint8_t code);

    const char* serial() const { return m_serial; }
    PeripheralIO* port() const { return m_port; }
    uint32_t id() const { return m_id; }
    bool no_engine() const { return m_no_engine; }
    bool config_seen() const { return m_config_seen; }
    int queued() const { return m_queue_count; }
    uint32_t status_flags() const { return m_flags; }
    int page_total() const { return m_total_pages; }

    // The values the web pages and the SNMP agent read.
    const PjlTable& input_trays() const { return m_in_trays; }
    const PjlTable& output_trays() const { return m_out_trays; }
    const PjlTable& papers() const { return m_papers; }
    const PjlTable& tray_status() const { return m_tray_status; }
    const std::string& variables() const { return m_variables; }
    const std::string& k_variables() const { return m_k_variables; }
    int media_types() const { return m_media_types; }
    // True once the printer reported its device status (its status texts are then known).
    bool status_seen() const { return m_status_seen; }
    const char* engine_version() const { return m_engine_firmware; }
    const char* asset_number() const { return m_asset; }
    // Percent, -1 while unknown.
    int32_t toner_level() const { return m_toner; }
    // 5 not full, 100 full, 0 while unknown.
    int32_t waste_toner_level() const { return m_waste_toner; }

private:
    void handle_reply(std::string_view reply);
    void info_config(std::string_view reply);
    void device_status(std::string_view reply);
    void display(std::string_view reply, const char* key, char lines[2][PJL_DISPLAY_TEXT],
                 int* line_count);
    void job_status(std::string_view reply);
    void kconfig(std::string_view reply);
    void page_status(std::string_view reply);
    void recompute_flags();
    void resynchronise(size_t from);
    bool value_of(std::string_view reply, std::string_view key, std::string_view* value);
    bool table_of(std::string_view reply, std::string_view key, const char* kind, int most,
                  bool header, PjlTable* table);
    int tray_empty(int code, PortQuery& argument);
    void track_start(int32_t job_id);
    void track_end(std::string_view reply, int pages, bool named_job, bool no_id);

    PeripheralIO* m_port;
    bool m_no_engine;
    uint32_t m_id;
    bool m_collecting = false;
    char m_reply[PJL_REPLY_BUFFER];
    int m_reply_length = 0;
    uint8_t m_queue[PJL_QUEUE] = {};
    int m_queue_read = 0;
    int m_queue_count = 0;
    bool m_config_seen = false;
    bool m_status_seen = false;
    int32_t m_memory = 0;
    int32_t m_display_lines = 0;
    int32_t m_display_width = 0;
    char m_display[2][PJL_DISPLAY_TEXT] = {};
    char m_display2[2][PJL_DISPLAY_TEXT] = {};
    int m_display_used = 0;  // lines of the first display set by the printer
    int m_display2_used = 0; // lines of the second display; 0 while none was seen
    char m_serial[PJL_TEXT] = {};
    char m_firmware[PJL_TEXT] = {};
    char m_engine_firmware[PJL_TEXT] = {};
    char m_asset[PJL_ASSET + 1] = {};
    int32_t m_code = 0;
    int32_t m_code2 = 0;
    bool m_online = true;
    uint32_t m_flags = 0;
    int32_t m_toner = -1;
    int32_t m_waste_toner = 0;
    int32_t m_toner_capacity = 0;
    int32_t m_total_pages = 0;
    int32_t m_untracked_pages = 0;
    struct Tracked {
        int32_t job_id;
        int32_t pages;
    };
    Tracked m_tracked[PJL_TRACKED] = {};
    int m_tracked_read = 0;
    int m_tracked_count = 0;
    PjlTable m_in_trays;
    PjlTable m_out_trays;
    PjlTable m_papers;
    PjlTable m_tray_status;
    std::string m_variables;
    std::string m_k_variables;
    int m_media_types = 0;
    uint32_t m_tray_replies = 0; // counts tray status replies
};

// Creates the parser of a port (one at most): it becomes one of the port's helpers and its
// parser, queues its first requests and starts "pjld". no_engine: the port has no 1284.4
// link. Memory exhausted ends the process with exit status 1.
PJL_Parser* pjl_parser_attach(PeripheralIO* port, bool no_engine);

// The live parser with this id, or nullptr once it is gone.
PJL_Parser* pjl_parser_find(uint32_t id);

// The time of the last tray status reply of any parser.
extern Tick pjl_tray_status_time;

// Body of the task "pjld" (argument: the parser's id).
void pjl_task(intptr_t id, intptr_t unused);
