/*
 * Claims a physical port for a logical printer, sends the job's blocks through it and frees it
 * again. lprinter_open resets the port's row, the first framed write puts the header in front,
 * later writes pass the conversion chain, and lprinter_close adds the trailer. All progress is
 * kept in the PortState row, whose owner_task shows whether the port is taken (negative means
 * free). Calls for a job must come in the order open, write, close.
 */
#include "printer/job/lprinter.h"

#include "core/param_block.h"
#include "printer/job/lprinter_convert.h"
#include "printer/port/ports.h"
#include "printer/port/tbcp.h"

#include <cstring>

LabelFlags lprinter_label_flags[LOGICAL_PRINTERS];

namespace {

// The ZPL header places the first line at 40; the first line feed goes one step of 21 further, to
// 61.
constexpr int32_t ZPL_TOP = 61;

bool valid_printer(int n) {
    return n >= 0 && n < LOGICAL_PRINTERS;
}

// Reads the port's job id and decodes the job strings anew at each call, so it must run before
// lprinter_close resets the id.
FramingFacts framing_facts(int n, int p, const PortState& row) {
    const LogicalPrinterParams& settings = param_block.lp[n];
    FramingFacts facts;
    facts.pjl = port_active(p)->pjl_parser != nullptr;
    facts.family = port_active(p)->family;
    facts.job_id = row.job_id;
    facts.job_start = escape_decode(settings.job_start);
    facts.job_end = escape_decode(settings.job_end);
    return facts;
}

// Writes framing bytes to the port as one heap block; false when the port refused it or
// memory ran out (nothing stays allocated).
bool write_text(int p, const std::string& text) {
    DataBlock block;
    if (!data_block_alloc(&block, int32_t(text.size()))) return false;
    memcpy(block.data, text.data(), text.size());
    block.length = int32_t(text.size());
    if (port_write(p, &block)) return true;
    data_block_release(&block);
    return false;
}

} // namespace

// The lpN names are matched first and need no redirect. With several ports, LPT2 means port 1 and
// gives the lowest logical printer bound to it; if none is, the redirect decides between 0 and -1.
// With a single port the LPT and COM names are not looked at.
int lprinter_by_name(const char* name) {
    if (!name) return -1;
    if (name[0] == 'l' && name[1] == 'p' && name[2] >= '1' && name[2] <= '8' && name[3] == '\0')
        return name[2] - '1';
    bool redirect = param_block.lp_redirect != 0;
    if (port_count() <= 1) return redirect ? 0 : -1;
    int port;
    if (strncmp(name, "LPT", 3) == 0 && name[3] >= '1' && name[3] <= '3' && name[4] == '\0')
        port = name[3] - '1';
    else if (strcmp(name, "COM1") == 0)
        port = 3;
    else if (redirect)
        port = 0;
    else
        return -1;
    for (int n = 0; n < LOGICAL_PRINTERS; ++n)
        if (param_block.lp[n].prt_port == port) return n;
    return redirect ? 0 : -1;
}

// n indexes the settings without a check, so callers test the range first.
int lprinter_port(int n, bool raw) {
    return raw ? n : int(param_block.lp[n].prt_port);
}

int lprinter_port_free(int n) {
    if (!valid_printer(n)) return 0;
    int p = lprinter_port(n, false);
    return p < PORT_SLOTS && port_states[p].owner_task < 0 ? 1 : 0;
}

// The tests run from harmless to binding: range, status, owner, and only then the claim. Probe and
// check leave in between and change nothing in the row.
int lprinter_open(int n, uint32_t flags, int32_t job_id) {
    if (!valid_printer(n)) return -1;
    int p = lprinter_port(n, flags & PORT_FLAG_RAW);
    if (p < 0 || p >= port_count() || p >= PORT_SLOTS) return -1;
    if (port_status_word(p) & param_block.pp[p].critical_error) return -1;
    if (flags & PORT_FLAG_PROBE) return n;
    PortState& row = port_states[p];
    if (row.owner_task >= 0) return -1;
    if (flags & PORT_FLAG_CHECK) return n;

    // The owner is entered before the channel is opened and taken out again if that fails;
    // otherwise the port would stay busy with no job to close it.
    row.owner_task = task_current();
    row.flags = flags;
    if (!port_open_channel(p)) {
        row.owner_task = -1;
        row.flags = 0;
        return -1;
    }
    port_backchannel_flush(p);
    port_filters_attach(p);
    row.job_id = job_id;
    if (flags & PORT_FLAG_RAW) {
        row.convert = 0;
        return n;
    }

    const LogicalPrinterParams& settings = param_block.lp[n];
    const LabelFlags& labels = lprinter_label_flags[n];
    // Decided once for the whole job. When nothing needs framing or conversion, writes hand their
    // blocks straight to the port.
    row.convert = settings.job_start[0] || settings.search[0] || settings.crlf ||
                  settings.ascii_ps || settings.hexdump || labels.datamax || labels.zpl ||
                  labels.esc_page || port_active(p)->pjl_parser != nullptr;
    row.header_pending = 1;
    row.logical_printer = n;
    row.hexdump_offset = 0;
    row.hexdump_count = 0;
    row.text_line = labels.zpl ? ZPL_TOP : PS_TOP;
    row.label_line = LABEL_TOP;
    for (int32_t& match : row.match)
        match = 0;
    return n;
}

int lprinter_write(int n, DataBlock* block, int32_t) {
    if (!valid_printer(n)) {
        data_block_release(block);
        return 0;
    }
    int p = lprinter_port(n, false);
    if (p >= PORT_SLOTS) {
        data_block_release(block);
        return 0;
    }
    PortState& row = port_states[p];
    if (!row.convert) {
        if (port_write(p, block)) return 1;
        data_block_release(block);
        return 0;
    }

    ConversionSettings settings = conversion_settings(param_block.lp[n], lprinter_label_flags[n]);
    // The header uses the starting line positions in the row, so it has to be built before the
    // chain moves them. The mark is cleared only once the header is out.
    if (row.header_pending) {
        std::string header = job_header(framing_facts(n, p, row), settings, row);
        if (!header.empty() && !write_text(p, header)) {
            data_block_release(block);
            return 0;
        }
        row.header_pending = 0;
    }

    BlockList input;
    // From here the list owns the block, and each failure below releases it with the list.
    input.push(*block);
    ChainResult result = conversion_chain(std::move(input), settings, row);
    if (!result.ok) return 0;
    // Blocks handed to the port are forgotten; what is left is released with the list.
    for (DataBlock& out : result.list.blocks()) {
        if (out.length <= 0) continue;
        if (!port_write(p, &out)) return 0;
        out = DataBlock{};
    }
    return 1;
}

int lprinter_close(int n, bool raw) {
    if (!valid_printer(n)) return 1;
    int p = lprinter_port(n, raw);
    if (p < 0 || p >= PORT_SLOTS) return 1;
    PortState& row = port_states[p];
    if (row.owner_task < 0) return 1;
    row.flags &= ~PORT_FLAG_BACKCHANNEL;
    const LogicalPrinterParams& settings = param_block.lp[n];
    // A header still pending means that none was sent, because nothing was written or the job
    // needed no conversion, and then the trailer is left out too. A configured job-end string
    // overrides this.
    if (settings.job_end[0]) row.header_pending = 0;
    if (!raw && !row.header_pending) {
        ConversionSettings conversions = conversion_settings(settings, lprinter_label_flags[n]);
        std::string trailer = job_trailer(framing_facts(n, p, row), conversions, row);
        // The result is ignored on purpose: a port that refuses the trailer must still be closed
        // and freed.
        if (!trailer.empty()) write_text(p, trailer);
    }
    port_filters_detach(p);
    port_close_channel(p);
    row.flags = 0;
    // The owner goes last of the port's claim, after the channel is closed, so no other job can
    // take a port that is still open.
    row.owner_task = -1;
    // The port has no job any more: the main loop may wait again.
    row.job_id = -1;
    return 1;
}

// The port releases blocks on its own after sending, so the caller's text is copied into a heap
// block first.
int lprinter_send_copy(int n, const char* text, int length, int32_t retry_time) {
    DataBlock block;
    if (length < 0 || !data_block_alloc(&block, length)) return 0;
    memcpy(block.data, text, size_t(length));
    block.length = length;
    return lprinter_write(n, &block, retry_time);
}
