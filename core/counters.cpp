/*
 * Keeps small decimal counters in files and does the bookkeeping of a program start. The start-up
 * routine reads the old values, takes a readable run marker as the sign of a crash, writes the new
 * values and keeps them in memory for start_counters, which gives zeros until then.
 */
#include "core/counters.h"

#include "board/board_path.h"
#include "core/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* LIFE_FILE = "/etc/life";
constexpr const char* CRASH_FILE = "/etc/crash";
constexpr const char* ALIVE_FILE = "/tmp/alive";
StartCounters counters;
} // namespace

int counter_file_read(const char* path, int* value) {
    *value = 0;
    UniqueFd fd(open(board::path(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return 0;
    char text[81];
    // Reads one byte less than the buffer holds, which leaves room for the terminator.
    ssize_t length = read(fd.get(), text, 80);
    if (length <= 0)
        return 0;
    // A lone newline is kept; strtol then finds no digits and the result is 0.
    if (length > 1 && text[length - 1] == '\n')
        --length;
    text[length] = '\0';
    char* end;
    errno = 0;
    long number = strtol(text, &end, 10);
    if (end == text || errno != 0)
        return 0;
    *value = int(number);
    return 1;
}

int counter_file_write(const char* path, int value) {
    std::string file = board::path(path);
    UniqueFd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    char text[16];
    int length = snprintf(text, sizeof text, "%d", value);
    // A short write counts as a failure too.
    if (!fd || write(fd.get(), text, size_t(length)) != length) {
        perror(file.c_str());
        return 0;
    }
    return 1;
}

int cert_present(const char* path) {
    std::string file = board::path(path);
    struct stat status;
    if (stat(file.c_str(), &status) != 0)
        return 0;
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        chmod(file.c_str(), 0600);
    return 1;
}

void counters_update_at_start() {
    int life, crash, alive;
    counter_file_read(LIFE_FILE, &life);
    counter_file_read(CRASH_FILE, &crash);
    if (!counter_file_write(LIFE_FILE, life + 1))
        fprintf(stderr, "*** ERROR can't write %s ***\n", LIFE_FILE);
    // The marker has to be read before it is rewritten below, or each start would look like one
    // after a crash. With crash 2 and marker 1 found, the files then hold 3 and 2.
    bool crashed = counter_file_read(ALIVE_FILE, &alive) != 0;
    if (crashed && !counter_file_write(CRASH_FILE, crash + 1))
        fprintf(stderr, "*** ERROR can't write %s ***\n", CRASH_FILE);
    if (!counter_file_write(ALIVE_FILE, alive + 1))
        fprintf(stderr, "*** ERROR can't write %s ***\n", ALIVE_FILE);
    counters.starts = life + 1;
    counters.crashes = crashed ? crash + 1 : crash;
    counters.run_marker = alive;
}

const StartCounters& start_counters() {
    return counters;
}
