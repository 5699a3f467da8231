/*
 * Thin layer over POSIX and the C library that gives the wireless code its time, randomness, file
 * contents and wiped memory. Two process-wide function pointers, one for the monotonic clock and
 * one for random bytes, are looked at on every read and win over the system when set. They are
 * plain globals without locking, so set them while no other thread reads. The wall clock and
 * os_random_u32 do not consult them.
 */
#include "wifi/helpers/os_services.h"

#include "board/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OsClockSource clock_source = nullptr;
OsRandomSource random_source = nullptr;


} // namespace

int os_clock_now(OsTime* now) {
    // The replacement's result is passed on unchanged, so a test can also play a failing clock.
    if (clock_source) return clock_source(now);
    timespec value{};
    if (clock_gettime(CLOCK_MONOTONIC, &value) != 0) return -1;
    now->sec = value.tv_sec;
    now->usec = value.tv_nsec / 1000;
    return 0;
}

void os_clock_set_source(OsClockSource source) {
    clock_source = source;
}

int os_wallclock_now(OsTime* now) {
    timeval value = board::clock_now();
    now->sec = value.tv_sec;
    now->usec = value.tv_usec;
    return 0;
}

bool os_time_earlier(const OsTime& a, const OsTime& b) {
    return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec);
}

OsTime os_time_diff(const OsTime& a, const OsTime& b) {
    OsTime result{a.sec - b.sec, a.usec - b.usec};
    // One borrow is enough while both inputs keep usec within 0..999,999. When a lies before b
    // only the seconds turn negative: {1, 0} - {1, 500000} gives {-1, 500000}.
    if (result.usec < 0) {
        result.sec--;
        result.usec += MICROSECONDS_PER_SECOND;
    }
    return result;
}

int os_time_split_utc(int64_t seconds, OsCalendar* out) {
    time_t value = time_t(seconds);
    tm fields{};
    // The round trip through time_t catches a platform whose time_t is narrower than 64 bits;
    // gmtime_r fails when the year does not fit an int.
    if (int64_t(value) != seconds || !gmtime_r(&value, &fields)) return -1;
    out->sec = fields.tm_sec;
    out->min = fields.tm_min;
    out->hour = fields.tm_hour;
    out->day = fields.tm_mday;
    out->month = fields.tm_mon + 1;
    out->year = fields.tm_year + 1900;
    return 0;
}

void os_pause(unsigned int seconds, unsigned int microseconds) {
    if (seconds) sleep(seconds);
    if (microseconds) usleep(microseconds);
}

int os_random_fill(uint8_t* buffer, size_t n) {
    if (random_source) return random_source(buffer, n);
    FILE* device = fopen("/dev/urandom", "rbe");
    if (!device) {
        printf("Could not open /dev/urandom.\n");
        return -1;
    }
    size_t got = fread(buffer, 1, n, device);
    fclose(device);
    // After a short read the buffer may be partly filled, so its content counts only when 0 is
    // returned.
    return got == n ? 0 : -1;
}

void os_random_set_source(OsRandomSource source) {
    random_source = source;
}

uint32_t os_random_u32() {
    return uint32_t(random());
}

char* os_file_read_all(const char* path, size_t* length) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    char* data = nullptr;
    if (fstat(fd, &status) == 0 && status.st_size >= 0) {
        size_t size = size_t(status.st_size);
        // malloc(0) may return nullptr, which would look like a failure; one byte keeps an empty
        // file apart from an error.
        data = static_cast<char*>(malloc(size ? size : 1));
        size_t got = 0;
        while (data && got < size) {
            ssize_t part = read(fd, data + got, size - got);
            // A signal that arrives before any byte is read is no error, so the read is repeated.
            // End of file before the expected size leaves the loop and fails below.
            if (part < 0 && errno == EINTR) continue;
            if (part <= 0) break;
            got += size_t(part);
        }
        if (data && got < size) {
            free(data);
            data = nullptr;
        }
        // The length is written only on success. The block has no terminating NUL.
        if (data) *length = size;
    }
    close(fd);
    return data;
}

char* os_rel_to_abs_path(const char* name) {
    if (name[0] == '/') return strdup(name);
    size_t size = 128;
    // Tries buffers of 128, 256, 512 and 1024 bytes.
    for (int attempt = 0; attempt < 4; ++attempt, size *= 2) {
        char* directory = static_cast<char*>(malloc(size));
        if (!directory) return nullptr;
        if (getcwd(directory, size)) {
            size_t directory_length = strlen(directory);
            size_t name_length = strlen(name);
            char* result = static_cast<char*>(malloc(directory_length + name_length + 2));
            if (result) {
                memcpy(result, directory, directory_length);
                result[directory_length] = '/';
                memcpy(result + directory_length + 1, name, name_length + 1);
            }
            free(directory);
            return result;
        }
        // Saved first because free() may change errno. Only ERANGE, a buffer too small, is worth
        // another round.
        int error = errno;
        free(directory);
        if (error != ERANGE) return nullptr;
    }
    return nullptr;
}

void* os_alloc_zeroed(size_t n) {
    return calloc(1, n);
}

void* os_realloc_n(void* block, size_t count, size_t size) {
    // Dividing tests the product without computing it; the check for size 0 avoids a division by
    // zero.
    if (size && count > SIZE_MAX / size) return nullptr;
    return realloc(block, count * size);
}

void os_wipe(void* block, size_t n) {
    if (block && n) explicit_bzero(block, n);
}

void os_free_wiped(void* block, size_t n) {
    os_wipe(block, n);
    free(block);
}

void os_free_string_wiped(char* text) {
    if (text) os_wipe(text, strlen(text));
    free(text);
}

size_t os_strcpy_bounded(char* destination, const char* source, size_t n) {
    size_t length = strlen(source);
    if (n > 0) {
        // With n = 4 and "abcdef", 3 characters and the NUL are written and 6 is returned; a
        // result of n or more tells the caller that the text was cut.
        size_t copied = length < n - 1 ? length : n - 1;
        memcpy(destination, source, copied);
        destination[copied] = '\0';
    }
    return length;
}

int os_compare_consttime(const void* a, const void* b, size_t n) {
    const volatile uint8_t* left = static_cast<const volatile uint8_t*>(a);
    const volatile uint8_t* right = static_cast<const volatile uint8_t*>(b);
    uint8_t difference = 0;
    // Differences are gathered with OR and there is no early exit; the volatile reads keep the
    // compiler from adding one.
    for (size_t i = 0; i < n; ++i)
        difference |= left[i] ^ right[i];
    return difference;
}
