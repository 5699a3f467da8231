// The connection manager's descriptor sets: which descriptors its select() watches.
#pragma once

#include <cstdint>

constexpr int FD_SET_BITS = 1024;

struct FdSets {
    int bound = 0; // highest descriptor + 1
    uint32_t read[FD_SET_BITS / 32] = {};
    uint32_t write[FD_SET_BITS / 32] = {};

    bool in_read(int fd) const { return read[fd / 32] >> (fd % 32) & 1; }
    bool in_write(int fd) const { return write[fd / 32] >> (fd % 32) & 1; }
};

// Add fd to the read or write set, raising the bound when needed. Descriptors outside
// 0..1023 are refused with a message.
void set_readfds(FdSets* sets, int fd);
void set_writefds(FdSets* sets, int fd);

// Remove fd from the read set; when it was the highest and is not in the write set,
// lower the bound to one above the highest descriptor left (unchanged when none is).
// A negative fd is reported as an illegal call and changes nothing.
void clr_readfds(FdSets* sets, int fd);

// Remove fd from the write set, lowering the bound the same way.
void clr_writefds(FdSets* sets, int fd);
