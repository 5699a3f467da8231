/*
 * Keeps two bit sets and the one bound they share, as select() needs them. Setting a bit raises
 * the bound if necessary; clearing one searches downwards for the next descriptor that either set
 * still holds.
 */
#include "core/fd_sets.h"

#include "core/task.h"

#include <cstdio>

namespace {

bool valid(const char* operation, int fd) {
    if (fd >= 0 && fd < FD_SET_BITS)
        return true;
    fprintf(stderr, "%s(%d) illegal call?! (%s)\n", operation, fd, task_name(task_current()));
    return false;
}

void lower_bound_from(FdSets* sets, int fd) {
    // The caller has cleared its bit already. Only the highest descriptor, gone from both sets,
    // can lower the bound: with 3 and 9 set, clearing 9 finds 3 and gives 4.
    if (sets->bound != fd + 1 || sets->in_read(fd) || sets->in_write(fd))
        return;
    for (int candidate = fd - 1; candidate >= 0; --candidate) {
        if (sets->in_read(candidate) || sets->in_write(candidate)) {
            sets->bound = candidate + 1;
            return;
        }
    }
}

void set_bit(uint32_t* words, FdSets* sets, int fd) {
    words[fd / 32] |= 1u << (fd % 32);
    if (fd + 1 > sets->bound)
        sets->bound = fd + 1;
}

} // namespace

void set_readfds(FdSets* sets, int fd) {
    if (valid("set_readfds", fd))
        set_bit(sets->read, sets, fd);
}

void set_writefds(FdSets* sets, int fd) {
    if (valid("set_writefds", fd))
        set_bit(sets->write, sets, fd);
}

void clr_readfds(FdSets* sets, int fd) {
    if (!valid("clr_readfds", fd))
        return;
    sets->read[fd / 32] &= ~(1u << (fd % 32));
    lower_bound_from(sets, fd);
}

void clr_writefds(FdSets* sets, int fd) {
    if (!valid("clr_writefds", fd))
        return;
    sets->write[fd / 32] &= ~(1u << (fd % 32));
    lower_bound_from(sets, fd);
}
