/*
 * Serves a small directory that exists only as a table of names. Listing formats the visible rows,
 * while retrieval finds the row by name and lets its content kind choose where the bytes come
 * from. Generated text is built in one work buffer per retrieval and its length is written back to
 * the row, so the next long listing shows it. That size is the only part of the table that
 * changes.
 */
#include "services/ftp/vfile.h"

#include "core/param_table.h"
#include "core/text_writer.h"
#include "net/wifi/wifi_status.h"
#include "printer/pages/page_texts.h"
#include "printer/port/status_poll.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Two rows may share a kind, as "printerport" and "printerports" do; they then retrieve the same
// text.
enum class Content {
    Script,
    Printers, // the printer names STOR prints to; never retrieved
    Parameters,
    Hidden,
    Empty,
    StatusPage,
    ServicePage,
    PortStates,
    WifiStatistics,
};

struct VirtualFile {
    const char* name;
    bool hidden;
    const char* permissions; // of the listing's long form
    Content content;
    int size; // scripts: their length; produced files: the last retrieval's length
};

// In the order of the listing.
VirtualFile files[] = {
    {"aix.sh", false, "r--r--r--", Content::Script, 0},
    {"bsd.sh", false, "r--r--r--", Content::Script, 0},
    {"sys5.sh", false, "r--r--r--", Content::Script, 0},
    {"lpn (n=1,..,8)", false, "-w--w--w-", Content::Printers, 0},
    {"parameters", false, "rw-rw-rw-", Content::Parameters, 0},
    {"hidden", true, "", Content::Hidden, 0},
    {"binfile", false, "rw-rw-rw-", Content::Empty, 0},
    {"imgfile", true, "", Content::Empty, 0},
    {"statuspage", false, "r--r--r--", Content::StatusPage, 0},
    {"servicepage", false, "r--r--r--", Content::ServicePage, 0},
    {"printerport", false, "r--r--r--", Content::PortStates, 0},
    {"printerports", true, "", Content::PortStates, 0},
    {"netstat", true, "", Content::WifiStatistics, 0},
};

// Skips the printers row, so its placeholder name appears in listings but can't be retrieved. The
// row is returned writable because vfile_send records the size in it.
VirtualFile* find(const char* name) {
    for (VirtualFile& file : files)
        if (file.content != Content::Printers && strcmp(file.name, name) == 0) return &file;
    return nullptr;
}

// A script's row keeps size 0, so its length is taken from the text itself.
int listed_size(const VirtualFile& file) {
    if (file.content == Content::Script) return int(vfile_script(file.name).size());
    return file.size;
}

// The work buffer comes from malloc and so must go back through free, not delete.
struct FreeBuffer {
    void operator()(char* buffer) const { free(buffer); }
};

// Sends one piece through the stream's temporary file (and so through its TLS session).
bool send_piece(ConnStream* stream, const char* data, size_t length) {
    // An empty piece counts as sent, so a section without text doesn't end the service page as a
    // failure.
    if (length == 0) return true;
    if (stream_temp_write(stream, data, int(length)) != int(length)) return false;
    return stream_temp_flush(stream, 0) == 0;
}

// The contact block and the status page as text.
size_t status_page(char* buffer, size_t size) {
    size_t length =
        written_length(contact_block_text(buffer, size, 0, PageLabels::Localised), buffer, size);
    // With no room beyond the terminator, the second text is left out. Otherwise it starts on the
    // first one's terminator, which joins the two into one string.
    if (length + 1 >= size) return length;
    return length + written_length(statuspage_text(buffer + length, size - length, 0),
                                   buffer + length, size - length);
}

// The whole listing: the ordinary rows, then those only the extended listing shows.
size_t full_parameter_listing(char* buffer, size_t size) {
    size_t length = written_length(params_list(buffer, size, ParamListing::Ordinary), buffer, size);
    if (length + 1 >= size) return length;
    return length +
           written_length(params_list(buffer + length, size - length, ParamListing::Extended),
                          buffer + length, size - length);
}

size_t produce(const VirtualFile& file, char* buffer, size_t size) {
    switch (file.content) {
    case Content::Parameters:
        return written_length(params_list(buffer, size, ParamListing::Ordinary), buffer, size);
    case Content::Hidden:
        return full_parameter_listing(buffer, size);
    case Content::StatusPage:
        return status_page(buffer, size);
    case Content::PortStates:
        return written_length(port_status_list_text(buffer, size, 0), buffer, size);
    case Content::WifiStatistics:
        return written_length(wifi_stats_text(buffer, size, 0), buffer, size);
    // Scripts, the service page and empty files don't get this far: vfile_send deals with them
    // first.
    default:
        return 0;
    }
}

bool send_script(ConnStream* stream, const VirtualFile& file) {
    std::string_view text = vfile_script(file.name);
    // Goes straight from the stored text without the work buffer. A text of 20000 bytes would
    // leave as 16384 and then 3616.
    for (size_t offset = 0; offset < text.size(); offset += VFILE_BUFFER_SIZE) {
        size_t piece = std::min(VFILE_BUFFER_SIZE, text.size() - offset);
        if (!send_piece(stream, text.data() + offset, piece)) return false;
    }
    return true;
}

// Each section as soon as it is made.
bool send_service_page(ConnStream* stream, VirtualFile& file, char* buffer) {
    size_t total = 0;
    bool sent = true;
    // Each section reuses the buffer from its start, so the page as a whole may be longer than
    // VFILE_BUFFER_SIZE. The first failed send ends the loop.
    for (int section = 0; section < SERVICE_SECTIONS && sent; ++section) {
        size_t length = written_length(servicepage_section(buffer, VFILE_BUFFER_SIZE, section),
                                       buffer, VFILE_BUFFER_SIZE);
        sent = send_piece(stream, buffer, length);
        total += length;
    }
    file.size = int(total);
    return sent;
}

} // namespace

int vfile_exists(const char* name) {
    return find(name) ? 1 : 0;
}

// Only fills the temporary file; ftp_list flushes it after the opening reply and the TLS
// handshake.
int vfile_list(ConnStream* stream, int long_form) {
    int visible = 0;
    for (const VirtualFile& file : files)
        if (!file.hidden) ++visible;
    // Counted ahead of the rows because the total line comes first; with the present table it is 9
    // of 13.
    if (visible == 0) return 0;
    if (long_form) stream_temp_printf(stream, "total %d\r\n", visible);
    for (const VirtualFile& file : files) {
        if (file.hidden) continue;
        if (long_form)
            stream_temp_printf(stream, "-%s   1 root     root     %8d %s %s\r\n", file.permissions,
                               listed_size(file), "Jul  3  1998", file.name);
        else
            stream_temp_printf(stream, "%s\r\n", file.name);
    }
    return 1;
}

int vfile_send(ConnStream* stream, const char* name) {
    std::unique_ptr<char, FreeBuffer> buffer(static_cast<char*>(malloc(VFILE_BUFFER_SIZE)));
    VirtualFile* file = find(name);
    if (!buffer || !file) return 0;
    // The buffer is a valid empty string before a producer sees it.
    buffer.get()[0] = '\0';
    switch (file->content) {
    case Content::Script:
        return send_script(stream, *file) ? 1 : 0;
    case Content::ServicePage:
        return send_service_page(stream, *file, buffer.get()) ? 1 : 0;
    // Success without sending a byte: the client receives an empty file.
    case Content::Empty:
    case Content::Printers:
        return 1;
    default:
        break;
    }
    size_t length = produce(*file, buffer.get(), VFILE_BUFFER_SIZE);
    // Recorded before sending, so the size changes even when the connection then fails.
    file->size = int(length);
    return send_piece(stream, buffer.get(), length) ? 1 : 0;
}

// Script sizes in the listing stay as they are, since listed_size doesn't read them from the
// table.
void vfile_sizes_reset() {
    for (VirtualFile& file : files)
        file.size = 0;
}
