// The supplicant's small wrappers around the operating system: clocks, pauses, random
// bytes, whole-file reads, zeroed and wiped memory, bounded copies and constant-time
// comparison. Everything is plain and synchronous.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int64_t MICROSECONDS_PER_SECOND = 1000000;

// A time as seconds and microseconds (0..999,999). The seconds are 64-bit so that wall-clock
// uses outlive 2038.
struct OsTime {
    int64_t sec = 0;
    int64_t usec = 0;
};

// A calendar time in UTC.
struct OsCalendar {
    int sec = 0;
    int min = 0;
    int hour = 0;
    int day = 0;   // of the month, 1..31
    int month = 0; // 1..12
    int year = 0;  // full year
};

// The time base of every interval, timeout and age of the wireless code. It runs on the
// monotonic clock, so that a step of the wall clock (the time client sets it) neither fires
// pending timeouts at once nor stalls them. 0, or -1 when the clock cannot be read.
int os_clock_now(OsTime* now);

// Tests replace the monotonic clock with their own; nullptr restores it.
using OsClockSource = int (*)(OsTime* now);
void os_clock_set_source(OsClockSource source);

// The wall clock, seconds since 1970, read through the board's clock seam (the clock the
// time client sets). For calendar uses only: NTP timestamps, the UTC split, entropy.
int os_wallclock_now(OsTime* now);

// True when a lies before b.
bool os_time_earlier(const OsTime& a, const OsTime& b);

// a - b, field by field, borrowing one second when the microseconds go negative.
OsTime os_time_diff(const OsTime& a, const OsTime& b);

// UTC calendar fields of a time in seconds since 1970: 0, or -1 when it cannot be converted.
int os_time_split_utc(int64_t seconds, OsCalendar* out);

// Blocks the calling thread (the whole supplicant) for the time given.
void os_pause(unsigned int seconds, unsigned int microseconds);

// n bytes from /dev/urandom: 0, or -1 on a short read or when the device cannot be opened
// (then "Could not open /dev/urandom." is printed).
int os_random_fill(uint8_t* buffer, size_t n);

// Tests replace the random source of os_random_fill with their own; nullptr restores it.
using OsRandomSource = int (*)(uint8_t* buffer, size_t n);
void os_random_set_source(OsRandomSource source);

// A non-cryptographic random number (the C library's random()): for jitter and identifiers
// only, never for keys.
uint32_t os_random_u32();

// The whole file in a new heap block (free with free()) and its length; nullptr when the
// file cannot be opened, its size cannot be found, or fewer bytes are read.
char* os_file_read_all(const char* path, size_t* length);

// An absolute path for a file name: a heap copy of an absolute name, or the current
// directory, "/" and the name. nullptr on failure. Free with free().
char* os_rel_to_abs_path(const char* name);

// calloc(1, n); nullptr when out of memory.
void* os_alloc_zeroed(size_t n);

// realloc for count * size bytes; nullptr, with the old block untouched, when the product
// overflows or memory is short.
void* os_realloc_n(void* block, size_t count, size_t size);

// Overwrites n bytes with zeros (in a way the compiler keeps), then frees. nullptr is fine.
void os_free_wiped(void* block, size_t n);

// Overwrites the characters of a heap string with zeros, then frees. nullptr is fine.
void os_free_string_wiped(char* text);

// Overwrites n bytes with zeros in a way the compiler keeps.
void os_wipe(void* block, size_t n);

// Copies at most n - 1 characters and terminates when n > 0; returns the source's length.
size_t os_strcpy_bounded(char* destination, const char* source, size_t n);

// 0 when the n bytes are equal, non-zero otherwise; the time does not depend on where a
// difference lies.
int os_compare_consttime(const void* a, const void* b, size_t n);
