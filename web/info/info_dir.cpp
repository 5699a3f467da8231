// The directory browser info/dir and the file view info/file (declared in
// web/info/info_pages.h). Both resolve a device path under the board root; the listing
// works through a descriptor of the listed directory, so the daemon's working directory
// never changes.
#include "web/info/info_pages.h"

#include "board/board_path.h"
#include "core/text_codecs.h"
#include "core/unique_fd.h"
#include "web/pieces/page_codecs.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

constexpr const char* FILE_DENIED = "Sorry, access denied.";
constexpr int FILE_PIECE = 4096;
// Longer link targets are cut to this many bytes, both in the text shown and in the path built
// from it.
constexpr size_t LINK_TEXT_SIZE = 128;

// The entries of scandirat, freed with the list.
class DirectoryEntries {
public:
    DirectoryEntries() = default;
    ~DirectoryEntries() {
        for (int i = 0; i < count; ++i)
            free(entries[i]);
        free(entries);
    }
    // A copy would free the same entries a second time. The list and its entries come from malloc
    // inside scandirat, so free is the matching release.
    DirectoryEntries(const DirectoryEntries&) = delete;
    DirectoryEntries& operator=(const DirectoryEntries&) = delete;

    dirent** entries = nullptr;
    int count = 0;
};

// An absolute path with "." and ".." worked out and empty components dropped; ".." never
// climbs above "/".
std::string normalized(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound is inclusive so that the part after the last slash is handled too, even when
    // empty. "/a/./b/../c/" leaves the parts a and c and gives "/a/c"; an empty text gives "/",
    // and "etc" gains a leading slash.
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        std::string part = text.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string path;
    for (const std::string& part : parts)
        path += "/" + part;
    return path.empty() ? "/" : path;
}

// Expects a normalized path: "/a/b" gives "/a", and both "/a" and "/" give "/".
std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The path of a name in the listed directory.
std::string child_of(const std::string& directory, const char* name) {
    // The root is replaced by an empty text, as "/" + "/" + name would begin with two slashes.
    return (directory == "/" ? "" : directory) + "/" + name;
}

// A failing call, its argument and the system's error text, as a row of the listing.
void error_row(PageWriter& out, const char* call, const std::string& argument, int error) {
    out.format("<tr><td colspan=6><pre>%s(\"", call);
    out.name(argument.c_str());
    out.format("\"): %s</pre></td></tr>\n", strerror(error));
}

// Writes one table row. The entry itself is examined without following a link; for a link the
// target is examined as well, because its type decides whether the row leads to dir or to file. A
// failing call produces an error row instead, and the listing goes on with the next name.
void entry_row(PageWriter& out, int directory_fd, const std::string& directory, const char* name) {
    std::string path = child_of(directory, name);
    struct stat status;
    if (fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error_row(out, "lstat", path, errno);
        return;
    }
    bool link = S_ISLNK(status.st_mode);
    struct stat target {};
    char link_text[LINK_TEXT_SIZE + 1] = {};
    std::string target_path;
    if (link) {
        // readlinkat does not terminate the text. The buffer has one byte more than the limit
        // given here, so the terminator below fits even when the limit is reached.
        ssize_t length = readlinkat(directory_fd, name, link_text, LINK_TEXT_SIZE);
        if (length < 0) {
            error_row(out, "readlink", path, errno);
            return;
        }
        link_text[length] = '\0';
        // The target as a device path; an absolute one lies under the board root as well.
        target_path = normalized(link_text[0] == '/' ? link_text : child_of(directory, link_text));
        // The kernel would resolve an absolute target from the real root, so that case goes
        // through the board path. A relative one can be followed from the open directory, which
        // flag 0 does.
        bool found = link_text[0] == '/' ? stat(board::path(target_path).c_str(), &target) == 0
                                         : fstatat(directory_fd, name, &target, 0) == 0;
        if (!found) {
            error_row(out, "stat", path, errno);
            return;
        }
    }
    // Stays empty when the time cannot be converted, and the row is written without a date.
    char modified[32] = "";
    tm local{};
    time_t when = status.st_mtime;
    if (localtime_r(&when, &local)) strftime(modified, sizeof modified, "%Y-%m-%d %T%z", &local);
    out.format("<tr><td>%s</td><td>%d</td><td>%d</td><td>%ld</td><td>%08lx %s</td>",
               file_mode_letters(status.st_mode).c_str(), int(status.st_uid), int(status.st_gid),
               long(status.st_size), static_cast<unsigned long>(status.st_ino), modified);
    // A refused entry keeps its attributes in the row but gets its name without a link. This comes
    // before the link branch, so a refused link does not show its target either.
    if (file_denied(path.c_str(), &status) || proc_link_refused(path)) {
        out.raw("<td><font color=\"green\">");
        out.name(name);
        out.raw("</font></td>");
    } else if (link) {
        out.raw("<td>");
        out.name(name);
        out.format(" -&gt; <a href=\"%s?", S_ISDIR(target.st_mode) ? "dir" : "file");
        // The reference carries the target's path, not the link's, so a click is checked again
        // under the path it really leads to. The visible text remains the target as stored in the
        // link.
        out.attr(info_path_query(target_path).c_str());
        out.raw("\">");
        out.name(link_text);
        out.raw("</a></td>");
    } else {
        out.format("<td><a href=\"%s?", S_ISDIR(status.st_mode) ? "dir" : "file");
        out.attr(info_path_query(path).c_str());
        out.raw("\">");
        out.name(name);
        out.raw("</a></td>");
    }
    out.raw("</tr>\n");
}

} // namespace

// Refuses the entries of a process that are kernel links to its directories, executable and open
// files, and whatever lies below them. "/proc/12/fd/3" is refused by its third part and
// "/proc/12/task/13/exe" by its fifth. The path must be normalized first, since "." and ".." are
// compared like ordinary names.
int proc_link_refused(const std::string& path) {
    static constexpr std::string_view LINKS[] = {"cwd", "root", "exe", "fd", "map_files"};
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        if (slash != 0) parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // /proc/<process>/... and /proc/<process>/task/<thread>/...
    if (parts.size() < 3 || parts[0] != "proc") return 0;
    size_t at = 2;
    // More than four parts are needed before part 4 may be read. "/proc/12/task/13" has just four,
    // so "task" itself is compared and passes.
    if (parts.size() > 4 && parts[2] == "task") at = 4;
    for (std::string_view link : LINKS)
        if (parts[at] == link) return 1;
    return 0;
}

// Decoding comes before normalizing, so an escaped ".." is worked out like a plain one:
// "/etc/%2E%2E/var" gives "/var". A null query gives "/".
std::string info_query_path(const char* query) {
    std::string text(query ? query : "");
    url_decode(text.data());
    // Decoding in place shortens the text but not the string's size; without this the leftover
    // bytes behind the terminator would become part of the path.
    text.resize(strlen(text.c_str()));
    return normalized(text);
}

// The counterpart of info_query_path for building links: a space becomes "%20", while slashes stay
// readable.
std::string info_path_query(const std::string& path) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string query;
    // Taken as unsigned, because a negative value for bytes from 0x80 up would index outside HEX.
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            strchr("-._~/", c)) {
            query += char(c);
        } else {
            query += '%';
            query += HEX[c >> 4];
            query += HEX[c & 0xF];
        }
    }
    return query;
}

std::string file_mode_letters(unsigned mode) {
    std::string letters(10, '-');
    if (S_ISLNK(mode))
        letters[0] = 'l';
    else if (S_ISDIR(mode))
        letters[0] = 'd';
    else if (S_ISCHR(mode))
        letters[0] = 'c';
    else if (S_ISBLK(mode))
        letters[0] = 'b';
    else if (S_ISFIFO(mode))
        letters[0] = 'p';
    else if (S_ISSOCK(mode))
        letters[0] = 's';
    const char* rwx = "rwxrwxrwx";
    // The mask moves from the owner's read bit (i = 0, position 1) to the others' execute bit (i =
    // 8, position 9). Mode 0755 gives "rwxr-xr-x" behind the type letter.
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i)) letters[size_t(i + 1)] = rwx[i];
    struct Special {
        unsigned bit;
        unsigned execute;
        size_t position;
        char set;
    };
    // These bits share the place of an execute letter, so they must be set after the loop above.
    // Lower case means execute is set as well: 04755 shows "rws" for the owner, 04644 shows "rwS".
    for (Special special : {Special{S_ISUID, S_IXUSR, 3, 's'}, Special{S_ISGID, S_IXGRP, 6, 's'},
                            Special{S_ISVTX, S_IXOTH, 9, 't'}})
        if (mode & special.bit)
            letters[special.position] =
                (mode & special.execute) ? special.set : char(special.set - 'a' + 'A');
    return letters;
}

// Resolves the path, refuses process links before anything is opened, then reads the whole
// directory before writing the table. A failed open and a failed scan share one error text, and no
// table is begun in that case.
void info_dir_section(WebRequest& request, PageWriter& out) {
    std::string path = info_query_path(request.query);
    out.raw("<hr><h3>File System Info</h3>\n");
    if (proc_link_refused(path)) {
        out.raw("<pre>");
        out.raw(FILE_DENIED);
        out.raw("</pre>");
        return;
    }
    UniqueFd directory(
        open(board::path(path).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    DirectoryEntries entries;
    // Scanning "." relative to the descriptor reads the very directory that was opened, and
    // entry_row examines the names through the same descriptor. The names come sorted by
    // alphasort.
    if (directory)
        entries.count = scandirat(directory.get(), ".", &entries.entries, nullptr, alphasort);
    if (!directory || entries.count < 0) {
        // Saved at once, because the output calls that follow may change errno before strerror
        // needs it.
        int error = errno;
        entries.count = 0;
        out.raw("<pre>scandir(\"");
        out.name(path.c_str());
        out.format("\"): %s</pre>", strerror(error));
        return;
    }
    out.raw("<h3>");
    out.name(path.c_str());
    out.raw("</h3>\n");
    out.raw("<table style=\"font-family:courier\"><thead>\n<tr><td width=120></td><td width=40>"
            "</td><td width=40></td><td width=80></td><td width=220></td><td width=250></td>"
            "</tr>\n</thead><tbody>\n");
    if (path != "/") {
        out.raw("<tr><td colspan=6><a href=\"dir?");
        out.attr(info_path_query(parent_of(path)).c_str());
        out.raw("\">&lt;parent directory&gt;</a></td></tr>\n");
    }
    for (int i = 0; i < entries.count; ++i) {
        const char* name = entries.entries[i]->d_name;
        // The parent row above replaces "..", and "." would just lead back to this page.
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        entry_row(out, directory.get(), path, name);
    }
    out.raw("\n</tbody></table>\n");
}

// Sends the bare file contents in pieces, without building a page. An empty query sends nothing.
void info_file_send(WebRequest& request) {
    if (!request.query || !request.query[0]) return;
    std::string path = info_query_path(request.query);
    if (proc_link_refused(path)) {
        stream_write(&request.stream, FILE_DENIED, int(strlen(FILE_DENIED)));
        return;
    }
    // Without O_NONBLOCK, opening a FIFO that has no writer would hold up the request
    // indefinitely.
    UniqueFd fd(open(board::path(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    // The status is taken from the open descriptor, so the check concerns the file that is then
    // read. The order matters: status is filled only once fstat has succeeded. A file that is
    // absent, denied or a directory gets the same answer.
    if (!fd || fstat(fd.get(), &status) != 0 || file_denied(path.c_str(), &status) ||
        S_ISDIR(status.st_mode)) {
        stream_write(&request.stream, FILE_DENIED, int(strlen(FILE_DENIED)));
        return;
    }
    char piece[FILE_PIECE];
    for (;;) {
        ssize_t count = read(fd.get(), piece, sizeof piece);
        // End of file, a read error and a non-blocking source with no data yet all end the
        // transfer here, with what was sent so far.
        if (count <= 0) return;
        // A short write means the connection no longer takes data, so reading on would be
        // pointless.
        if (stream_write(&request.stream, piece, int(count)) < count) return;
    }
}
