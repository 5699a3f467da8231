// The information pages under "info": a plain service view of the device's inside for
// support staff (identity, versions, counters and times, tasks, memory, parameters, network,
// DNS cache, LPD slots, printers, connections, job accounting) and a read-only browser over
// the device's files, whose files info/file sends.
#pragma once

#include <string>

class PageWriter;
class WebRequest;

// Every information page (indices 118-138): the heading, the menu and the page's section.
// Returns the length written.
int info_page(WebRequest& request);

// The section of info/dir: the directory the request's query names, one row per entry
// with its mode, owner, group, size, inode and time, and links that open directories and
// the files others may read.
void info_dir_section(WebRequest& request, PageWriter& out);

// info/file: after the plain-text header, the file named by the request's query, or
// "Sorry, access denied." for a file that others may not read, a device, a socket or a
// FIFO (file_denied), or a path through a process's links (proc_link_refused). Sends on the
// connection.
void info_file_send(WebRequest& request);

// The device path a query of info/dir or info/file names: percent-decoded, made absolute,
// with "." and ".." worked out and empty components dropped ("/" for an empty query; ".."
// never climbs above "/").
std::string info_query_path(const char* query);

// A device path as the query of a link: every byte but letters, digits, "-._~" and '/'
// written as %XX.
std::string info_path_query(const std::string& path);

// 1 when the device path is, or lies under, one of a process's links in /proc that lead
// out of the device's own view of its files: its working and root directories, its program
// and its open descriptors (/proc/self/cwd, /proc/1/root/etc, /proc/self/task/7/fd/3, ...).
// info/dir and info/file refuse them.
int proc_link_refused(const std::string& path);

// The ten letters of a file mode as ls writes them ("drwxrwxrwt", "-rwsr-xr-x").
std::string file_mode_letters(unsigned mode);
