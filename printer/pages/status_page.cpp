#include "printer/pages/status_page.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/task.h"
#include "core/texts.h"
#include "printer/job/lprinter.h"
#include "printer/pages/borrowed_printer.h"
#include "printer/pages/page_texts.h"
#include "printer/pages/printer_language.h"
#include "printer/port/ports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int first_connected_port() {
    for (int n = 0; n < PORT_SLOTS; ++n)
        if (port_connected(n)) return n;
    return -1;
}

// The page's one job on a logical printer, closed when it goes out of scope (before the
// borrowed settings are given back).
class PageJob {
public:
    explicit PageJob(int n) : m_n(n), m_open(lprinter_open(n, 0, -1) >= 0) {}
    ~PageJob() {
        if (m_open) lprinter_close(m_n, false);
    }
    PageJob(const PageJob&) = delete;
    PageJob& operator=(const PageJob&) = delete;
    bool open() const { return m_open; }

private:
    int m_n;
    bool m_open;
};

struct FreeBuffer {
    void operator()(char* buffer) const { free(buffer); }
};
using PageBuffer = std::unique_ptr<char, FreeBuffer>;

PageBuffer page_buffer() {
    return PageBuffer(static_cast<char*>(malloc(PAGE_BUFFER_SIZE)));
}

bool english_or_german() {
    const char* code = language_code();
    return strcmp(code, "en") == 0 || strcmp(code, "de") == 0;
}

// The contact block and the status page. What may wait is learnt first; the text is then
// built in English when the UI language is neither English nor German, and the language
// goes back before anything can wait, so no other task's text comes out in English and a
// change of the language made later is kept.
int printed_status_text(char* buffer, int language) {
    PageFacts facts;
    page_facts_gather(&facts);
    bool switch_language = !english_or_german();
    const char* previous = switch_language ? language_select("en") : nullptr;
    TextPage out(buffer, PAGE_BUFFER_SIZE, page_layout(language));
    write_contact_block(out, language, PageLabels::Localised);
    printf("statuspage %d\n", __LINE__);
    write_statuspage(out, language, facts);
    printf("statuspage %d\n", __LINE__);
    if (switch_language) language_select(previous);
    return out.result();
}

// On the label-printer hardware: a printer that speaks neither label language (nor
// ESC/POS) gets a Datamax and a ZPL page, any other one page in its own language.
void label_status_pages(int p) {
    int n = p < 0 ? 0 : p;
    uint8_t saved = param_block.sp_mode;
    int language = printer_language(n);
    uint8_t mode = uint8_t(language);
    param_block.sp_mode = mode;
    bool esc_pos = find_nocase(port_command_set(n).c_str(), "ESC/POS") != nullptr;
    if (language != LANGUAGE_DATAMAX && language != LANGUAGE_ZPL && !esc_pos) {
        param_block.sp_mode = mode = LANGUAGE_DATAMAX;
        statuspage(p);
        param_block.sp_mode = mode = LANGUAGE_ZPL;
    }
    statuspage(p);
    if (param_block.sp_mode == mode) param_block.sp_mode = saved;
}

} // namespace

void statuspage(int n) {
    int port = first_connected_port();
    if (port < 0) return;
    int lp = n < 0 ? 0 : n;
    if (lp >= LOGICAL_PRINTERS) return;
    int language = printer_language(n < 0 ? port : n);

    BorrowedPrinter printer(lp);
    printer.set(&LogicalPrinterParams::hexdump, 0);
    printer.set(&LogicalPrinterParams::banner, 0);
    if (n < 0) printer.set(&LogicalPrinterParams::prt_port, uint8_t(port));
    printer.set_language(language);

    PageJob job(lp);
    if (!job.open()) return;
    PageBuffer buffer = page_buffer();
    if (!buffer) return;
    int length = printed_status_text(buffer.get(), language);
    if (length >= 0) lprinter_send_copy(lp, buffer.get(), length, PAGE_RETRY_TIME);
}

void servicepage_print(int n) {
    if (edition_flags[EDITION_LABEL_FAMILY] || n < 0 || n >= LOGICAL_PRINTERS) return;
    int port = 0;
    if (port_count() > 1) {
        port = first_connected_port();
        if (port < 0) return;
    }
    int language = printer_language(port);

    BorrowedPrinter printer(n);
    printer.set(&LogicalPrinterParams::hexdump, 0);
    printer.set(&LogicalPrinterParams::banner, 0);
    printer.set(&LogicalPrinterParams::crlf, 1);
    printer.set(&LogicalPrinterParams::prt_port, uint8_t(port));
    printer.set(&LogicalPrinterParams::search, "");
    printer.set(&LogicalPrinterParams::replace, "");
    printer.set(&LogicalPrinterParams::ascii_ps, 0);
    printer.set(&LabelFlags::datamax, 0);
    printer.set(&LabelFlags::zpl, 0);
    printer.set(&LabelFlags::esc_page, 0);
    printer.set_language(language);
    if (language == LANGUAGE_ESC_PAGE) printer.set(&LogicalPrinterParams::crlf, 0);

    PageJob job(n);
    if (!job.open()) return;
    PageBuffer buffer = page_buffer();
    if (!buffer) return;
    // Each section holds at most SERVICE_SECTION_MAX bytes, so all of them fit the buffer.
    static_assert(SERVICE_SECTIONS * SERVICE_SECTION_MAX < PAGE_BUFFER_SIZE);
    size_t used = 0;
    for (int section = 0; section < SERVICE_SECTIONS; ++section) {
        int length = servicepage_section(buffer.get() + used, PAGE_BUFFER_SIZE - used, section);
        if (length > 0) used += size_t(length);
    }
    lprinter_send_copy(n, buffer.get(), int(used), PAGE_RETRY_TIME);

    // The listing shows the logical printer's own settings, not the page's.
    int listing =
        params_list(buffer.get(), PAGE_BUFFER_SIZE, ParamListing::Ordinary, n, &printer.saved());
    // A listing that filled the buffer may have been cut: it is not sent.
    if (size_t(listing) + 1 >= PAGE_BUFFER_SIZE) return;
    buffer.get()[listing] = '\f';
    lprinter_send_copy(n, buffer.get(), listing + 1, PAGE_RETRY_TIME);
}

void statuspage_print_task(intptr_t port_index, intptr_t mode) {
    int p = int(port_index);
    if (mode == PAGE_MODE_SERVICE)
        servicepage_print(p < 0 ? 0 : p);
    else if (edition_flags[EDITION_LABEL_FAMILY])
        label_status_pages(p);
    else
        statuspage(p);
    task_exit();
}
