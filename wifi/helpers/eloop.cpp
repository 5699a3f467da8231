/*
 * Runs registered callbacks from a single thread around one pselect() wait. Registration calls
 * fill the shared record with sockets, timeouts and signals; eloop_main then repeats a pass that
 * waits, runs the handlers of caught signals, fires one due timeout and serves ready sockets. The
 * signal catcher only counts and forwards, leaving the real handler to the pass. Handlers may
 * register and remove entries while a pass runs, so the code copies entries before each call and
 * uses change flags to drop results that no longer fit the tables.
 */
#include "wifi/helpers/eloop.h"

#include "wifi/helpers/dl_list.h"
#include "wifi/helpers/os_services.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

struct SockEntry {
    int sock;
    void* context1;
    void* context2;
    EloopSockHandler handler;
};

struct SockTable {
    int count;
    SockEntry* entries; // heap array, one entry more per registration
    // Set when an entry is added or removed. A pass clears it before it runs handlers, then reads
    // it to learn whether one of them altered the table.
    int changed;
};

struct TimeoutEntry {
    TimeoutEntry* next;
    TimeoutEntry* prev;
    // An absolute time on the os_clock_now clock, not a delay.
    OsTime due;
    void* context1;
    void* context2;
    EloopTimeoutHandler handler;
};

// Read by the signal catcher, which may run in any thread at any time: a fixed array, so
// that a registration never moves what the catcher reads.
struct SignalEntry {
    volatile sig_atomic_t signal_number;
    void* context;
    EloopSignalHandler handler;
    // Catches since the handler last ran. Three catches before a pass still give one call, as only
    // non-zero matters.
    volatile sig_atomic_t caught;
};

constexpr int SIGNAL_TABLE_SIZE = 16;

struct EloopState {
    // Raised by registration and not lowered by a drop; a value that is too high only makes
    // pselect() look at more descriptors.
    int max_sock;
    int count; // registered sockets over all tables
    SockTable tables[3];
    DlList<TimeoutEntry> timeouts;
    volatile sig_atomic_t signal_count;
    SignalEntry signals[SIGNAL_TABLE_SIZE];
    // Catches of any signal since the last eloop_run_signals, so that a pass can skip the table
    // scan when it is 0.
    volatile sig_atomic_t pending_signals;
    volatile sig_atomic_t stop_alarm;
    int stop;
    // The thread that runs eloop_main, while it runs.
    pthread_t loop_thread;
    // Guards loop_thread, which is meaningful to the catcher only while this is 1.
    volatile sig_atomic_t loop_running;
};

EloopState eloop;

[[noreturn]] void assertion_failed(const char* condition, const char* function) {
    fprintf(stderr, "eloop: assertion \"%s\" failed in %s\n", condition, function);
    abort();
}

// The stop alarm: a SIGINT or SIGTERM the loop did not handle within two seconds ends the
// process, with a line that tells the status 1 from any other. exit() and printf() are not
// safe in a signal handler; write() and _exit() are.
void eloop_alarm_exit(int) {
    static const char line[] = "eloop: a stop signal was not handled within two seconds\n";
    // The length leaves out the terminating zero. The result is taken but not used, since the
    // process ends either way.
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    _exit(1);
}

void eloop_signal_catch(int signal_number) {
    // A signal sent to the process may reach another thread, whose select() it does not end:
    // it goes on to the loop's thread, which takes it at once.
    if (eloop.loop_running && !pthread_equal(pthread_self(), eloop.loop_thread)) {
        pthread_kill(eloop.loop_thread, signal_number);
        // Nothing is counted here: the catcher runs again in the loop's thread and counts the
        // signal there.
        return;
    }
    // Only the first stop signal arms the alarm; repeated ones do not push the two seconds further
    // out.
    if ((signal_number == SIGINT || signal_number == SIGTERM) && !eloop.stop_alarm) {
        eloop.stop_alarm = 1;
        struct sigaction action {};
        action.sa_handler = eloop_alarm_exit;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        alarm(2);
    }
    eloop.pending_signals = eloop.pending_signals + 1;
    int count = eloop.signal_count;
    for (int i = 0; i < count && i < SIGNAL_TABLE_SIZE; ++i) {
        if (eloop.signals[i].signal_number == signal_number) {
            eloop.signals[i].caught = eloop.signals[i].caught + 1;
            // Only the first entry with this number is marked.
            break;
        }
    }
}

void eloop_run_signals() {
    // Cleared before the scan, so that a signal caught while handlers run raises it again and is
    // not lost.
    eloop.pending_signals = 0;
    if (eloop.stop_alarm) {
        // Reaching this point counts as handling the stop signal, so the alarm is cancelled before
        // the handlers run, however long they take.
        alarm(0);
        eloop.stop_alarm = 0;
    }
    for (int i = 0; i < eloop.signal_count; ++i) {
        SignalEntry& entry = eloop.signals[i];
        if (entry.caught) {
            // Cleared before the call: a catch during the handler is kept for a later call.
            entry.caught = 0;
            entry.handler(entry.signal_number, entry.context);
        }
    }
}

// Rebuilds the set from the table on each pass, because pselect() overwrites its sets with the
// descriptors that are ready.
void sock_table_set_fds(const SockTable& table, fd_set* set) {
    FD_ZERO(set);
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].sock < 0)
            assertion_failed("table->table[i].sock >= 0", "eloop_sock_table_set_fds");
        FD_SET(table.entries[i].sock, set);
    }
}

void dispatch_table(SockTable& table, fd_set* ready) {
    if (!table.entries) return;
    // Forgets changes made by handlers of an earlier table. This table is walked with its present
    // entries, and a descriptor just added to it was not in the set that was waited on.
    table.changed = 0;
    for (int i = 0; i < table.count; ++i) {
        // A copy, because the handler may register a socket and so move the array.
        SockEntry entry = table.entries[i];
        if (!FD_ISSET(entry.sock, ready)) continue;
        entry.handler(entry.sock, entry.context1, entry.context2);
        // Indexes may have shifted. Sockets not reached are still ready and are reported again by
        // the next wait.
        if (table.changed) break;
    }
}

// The caller's signal mask with the signal table's signals blocked, and with them open.
void loop_masks(const sigset_t& running, sigset_t* checking, sigset_t* waiting) {
    *checking = running;
    *waiting = running;
    for (int i = 0; i < eloop.signal_count; ++i) {
        sigaddset(checking, eloop.signals[i].signal_number);
        // Opened for the wait even if the caller had the signal blocked.
        sigdelset(waiting, eloop.signals[i].signal_number);
    }
}

bool any_table_changed() {
    return eloop.tables[0].changed || eloop.tables[1].changed || eloop.tables[2].changed;
}

bool anything_registered() {
    return !eloop.timeouts.empty() || eloop.tables[0].count || eloop.tables[1].count ||
           eloop.tables[2].count;
}

// Compares contexts as plain values, so ELOOP_ALL_CTX is no wildcard here.
bool exact_match(const TimeoutEntry* entry, EloopTimeoutHandler handler, void* context1,
                 void* context2) {
    return entry->handler == handler && entry->context1 == context1 && entry->context2 == context2;
}

// The entry is gone afterwards; a caller that walks on must have read its next pointer before.
void remove_timeout(TimeoutEntry* entry) {
    eloop.timeouts.unlink(entry);
    free(entry);
}

OsTime remaining_time(const TimeoutEntry* entry) {
    OsTime now;
    os_clock_now(&now);
    // An overdue entry gives zero, never a negative time, which pselect() would refuse. Due at
    // 1007 s, it gives 4 s at 1003 s and 0 at 1013 s.
    if (!os_time_earlier(now, entry->due)) return OsTime{};
    return os_time_diff(entry->due, now);
}

} // namespace

int eloop_setup() {
    // Going through teardown frees what an earlier setup left registered.
    eloop_teardown();
    return 0;
}

int eloop_register_sock(int sock, int table_number, EloopSockHandler handler, void* context1,
                        void* context2) {
    if (sock < 0) assertion_failed("sock >= 0", "eloop_register_sock");
    if (table_number < 0 || table_number > 2) return -1;
    // FD_SET on such a descriptor would write outside the fd_set: 1023 is accepted, 1024 is not.
    if (sock >= ELOOP_MAX_SOCK) {
        fprintf(stderr, "eloop: descriptor %d is beyond the select() set\n", sock);
        return -1;
    }
    SockTable& table = eloop.tables[table_number];
    auto* entries = static_cast<SockEntry*>(
        os_realloc_n(table.entries, size_t(table.count) + 1, sizeof(SockEntry)));
    // The table still has its old pointer and count here, so a failed growth leaves it as it was.
    if (!entries) return -1;
    entries[table.count] = SockEntry{sock, context1, context2, handler};
    table.entries = entries;
    table.count++;
    if (sock > eloop.max_sock) eloop.max_sock = sock;
    eloop.count++;
    table.changed = 1;
    return 0;
}

int eloop_add_read_sock(int sock, EloopSockHandler handler, void* context1, void* context2) {
    return eloop_register_sock(sock, ELOOP_READ, handler, context1, context2);
}

void eloop_drop_sock(int sock, int table_number) {
    if (table_number < 0 || table_number > 2) return;
    SockTable& table = eloop.tables[table_number];
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].sock != sock) continue;
        // Closes the gap and keeps registration order, which is also dispatch order. With three
        // entries, dropping the first moves two; dropping the last moves none.
        memmove(&table.entries[i], &table.entries[i + 1],
                size_t(table.count - i - 1) * sizeof(SockEntry));
        table.count--;
        eloop.count--;
        table.changed = 1;
        // One registration goes per call, so a descriptor registered twice needs two drops.
        return;
    }
}

void eloop_drop_read_sock(int sock) {
    eloop_drop_sock(sock, ELOOP_READ);
}

int eloop_add_timeout(unsigned int seconds, unsigned int microseconds, EloopTimeoutHandler handler,
                      void* context1, void* context2) {
    auto* entry = static_cast<TimeoutEntry*>(calloc(1, sizeof(TimeoutEntry)));
    if (!entry) return -1;
    OsTime now;
    if (os_clock_now(&now) < 0) {
        free(entry);
        return -1;
    }
    entry->due.sec = now.sec + seconds;
    entry->due.usec = now.usec + microseconds;
    // At 1000 s, a delay of 2500000 microseconds becomes 1001 s and 1500000, then 1002 s and
    // 500000.
    while (entry->due.usec >= MICROSECONDS_PER_SECOND) {
        entry->due.sec++;
        entry->due.usec -= MICROSECONDS_PER_SECOND;
    }
    entry->context1 = context1;
    entry->context2 = context2;
    entry->handler = handler;
    TimeoutEntry* position = eloop.timeouts.head;
    // Passes entries due at the same time as well, which keeps equal due times in the order of
    // adding. A null position means that nothing is due later.
    while (position && !os_time_earlier(entry->due, position->due))
        position = position->next;
    eloop.timeouts.insert_before(position, entry);
    return 0;
}

int eloop_remove_timeouts(EloopTimeoutHandler handler, void* context1, void* context2) {
    int removed = 0;
    for (TimeoutEntry* entry = eloop.timeouts.head; entry;) {
        // Read first, as the entry may be freed below.
        TimeoutEntry* next = entry->next;
        if (entry->handler == handler &&
            (entry->context1 == context1 || context1 == ELOOP_ALL_CTX) &&
            (entry->context2 == context2 || context2 == ELOOP_ALL_CTX)) {
            remove_timeout(entry);
            ++removed;
        }
        entry = next;
    }
    return removed;
}

int eloop_take_timeout(EloopTimeoutHandler handler, void* context1, void* context2,
                       OsTime* remaining) {
    *remaining = OsTime{};
    for (TimeoutEntry* entry = eloop.timeouts.head; entry; entry = entry->next) {
        if (!exact_match(entry, handler, context1, context2)) continue;
        *remaining = remaining_time(entry);
        // Must follow the reading of the remaining time, since it frees the entry.
        remove_timeout(entry);
        return 1;
    }
    return 0;
}

int eloop_has_timeout(EloopTimeoutHandler handler, void* context1, void* context2) {
    for (TimeoutEntry* entry = eloop.timeouts.head; entry; entry = entry->next)
        if (exact_match(entry, handler, context1, context2)) return 1;
    return 0;
}

int eloop_shorten_timeout(unsigned int seconds, unsigned int microseconds,
                          EloopTimeoutHandler handler, void* context1, void* context2) {
    // The list is sorted, so the first match is the earliest one and decides for all of them.
    for (TimeoutEntry* entry = eloop.timeouts.head; entry; entry = entry->next) {
        if (!exact_match(entry, handler, context1, context2)) continue;
        // Carries whole seconds over before comparing: 1 s and 1500000 microseconds become 2 s and
        // 500000.
        OsTime requested{int64_t(seconds) + microseconds / MICROSECONDS_PER_SECOND,
                         microseconds % MICROSECONDS_PER_SECOND};
        // An equal time also keeps the existing entry. With 10 s left, a request for 20 s changes
        // nothing and one for 2 s replaces it.
        if (!os_time_earlier(requested, remaining_time(entry))) return 0;
        for (TimeoutEntry* match = eloop.timeouts.head; match;) {
            TimeoutEntry* next = match->next;
            if (exact_match(match, handler, context1, context2)) remove_timeout(match);
            match = next;
        }
        eloop_add_timeout(seconds, microseconds, handler, context1, context2);
        // The outer walk cannot go on, because its entry was freed by the inner loop.
        return 1;
    }
    return -1;
}

int eloop_add_signal(int signal_number, EloopSignalHandler handler, void* context) {
    if (eloop.signal_count >= SIGNAL_TABLE_SIZE) return -1;
    SignalEntry& entry = eloop.signals[eloop.signal_count];
    entry.signal_number = signal_number;
    entry.context = context;
    entry.handler = handler;
    entry.caught = 0;
    // Raised after the slot is filled, so the catcher never scans a half-written entry, and before
    // sigaction(), so that a signal arriving right after the installation finds its entry.
    eloop.signal_count = eloop.signal_count + 1;
    struct sigaction action {};
    action.sa_handler = eloop_signal_catch;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal_number, &action, nullptr) != 0) {
        eloop.signal_count = eloop.signal_count - 1;
        return -1;
    }
    return 0;
}

// Uses two slots of the signal table. SIGINT stays registered when only SIGTERM fails.
int eloop_add_stop_signals(EloopSignalHandler handler, void* context) {
    if (eloop_add_signal(SIGINT, handler, context) < 0) return -1;
    return eloop_add_signal(SIGTERM, handler, context);
}

int eloop_add_reload_signal(EloopSignalHandler handler, void* context) {
    return eloop_add_signal(SIGHUP, handler, context);
}

void eloop_main() {
    auto* sets = static_cast<fd_set*>(calloc(3, sizeof(fd_set)));
    if (!sets) return;
    fd_set* read_set = &sets[0];
    fd_set* write_set = &sets[1];
    fd_set* exception_set = &sets[2];
    // Stored before loop_running is set, because the catcher reads it as soon as that flag is 1.
    eloop.loop_thread = pthread_self();
    eloop.loop_running = 1;
    // The table's signals are held back from the check for caught stop signals to the wait,
    // and the wait (pselect) takes them: one that comes in between ends the wait at once.
    // Caught there, it would have been counted only, and select() would wait on for the
    // next wake-up, however far (and the stop alarm would end the process). The handlers run
    // with the caller's mask, so that a stop signal during a long step still arms the alarm.
    sigset_t running_mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &running_mask);
    // Signals do not count as registered: with no socket and no timeout left, the loop ends.
    while (!eloop.stop && anything_registered()) {
        sigset_t checking_mask;
        sigset_t waiting_mask;
        loop_masks(running_mask, &checking_mask, &waiting_mask);
        pthread_sigmask(SIG_SETMASK, &checking_mask, nullptr);
        if (eloop.stop_alarm) {
            if (eloop.pending_signals) eloop_run_signals();
            // The handler may just have asked for a stop; going on would enter a wait that can
            // last until the next timeout.
            if (eloop.stop) break;
        }
        timespec wait{};
        // Stays null when there is no timeout, which makes pselect() wait without limit. A timeout
        // already due gives a zero wait, so sockets are still polled in that pass.
        timespec* wait_pointer = nullptr;
        if (TimeoutEntry* first = eloop.timeouts.head) {
            OsTime left = remaining_time(first);
            wait.tv_sec = time_t(left.sec);
            wait.tv_nsec = long(left.usec) * 1000;
            wait_pointer = &wait;
        }
        sock_table_set_fds(eloop.tables[ELOOP_READ], read_set);
        sock_table_set_fds(eloop.tables[ELOOP_WRITE], write_set);
        sock_table_set_fds(eloop.tables[ELOOP_EXCEPTION], exception_set);
        int ready = pselect(eloop.max_sock + 1, read_set, write_set, exception_set, wait_pointer,
                            &waiting_mask);
        // EINTR is the normal way a signal ends the wait, and the pass goes on to run its handler.
        if (ready < 0 && errno != EINTR) {
            perror("eloop: select");
            break;
        }
        pthread_sigmask(SIG_SETMASK, &running_mask, nullptr);
        // From here on the flags show only what this pass's signal and timeout handlers change.
        for (SockTable& table : eloop.tables)
            table.changed = 0;
        if (eloop.pending_signals) eloop_run_signals();

        if (TimeoutEntry* first = eloop.timeouts.head) {
            OsTime now;
            os_clock_now(&now);
            if (!os_time_earlier(now, first->due)) {
                // Copied and removed before the call, so the handler can add the same timeout
                // again or empty the list.
                TimeoutEntry entry = *first;
                remove_timeout(first);
                entry.handler(entry.context1, entry.context2);
            }
        }

        // The sets describe the tables as they were before the wait. After a change they are
        // dropped, and the next pass asks again.
        if (ready <= 0 || any_table_changed()) continue;
        dispatch_table(eloop.tables[ELOOP_READ], read_set);
        dispatch_table(eloop.tables[ELOOP_WRITE], write_set);
        dispatch_table(eloop.tables[ELOOP_EXCEPTION], exception_set);
    }
    // Restores the caller's mask for the exits by break, which leave with the table's signals
    // blocked.
    pthread_sigmask(SIG_SETMASK, &running_mask, nullptr);
    eloop.loop_running = 0;
    // Lets the loop be run again. A stop requested before eloop_main starts is used up here
    // without a pass.
    eloop.stop = 0;
    free(sets);
}

void eloop_request_stop() {
    // Only a flag: it does not end a wait in progress, and a pass under way still finishes its
    // dispatch.
    eloop.stop = 1;
}

void eloop_teardown() {
    while (TimeoutEntry* entry = eloop.timeouts.pop_front())
        free(entry);
    for (SockTable& table : eloop.tables) {
        free(table.entries);
        // Null pointers and zero counts make a second teardown harmless and let registration start
        // from an empty table.
        table = SockTable{};
    }
    for (SignalEntry& entry : eloop.signals) {
        entry.caught = 0;
        entry.handler = nullptr;
        entry.context = nullptr;
        entry.signal_number = 0;
    }
    eloop.signal_count = 0;
    eloop.pending_signals = 0;
    eloop.max_sock = 0;
    eloop.count = 0;
    eloop.stop = 0;
}
