/*
 * Turns a fatal signal into a text dump on standard output and ends the process, and turns milder
 * signals into flags that ordinary code polls. signal_handlers_install has to run first, since it
 * registers both the spare stack and the handlers. crash_handler passes one SignalWriter through
 * the register, stack and memory map steps, so their text leaves in that order. signal_handler
 * shares just two volatile variables with restart_signal_take and sigpipe_count, which read them
 * outside the handler.
 */
#include "core/signals.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Written inside a handler and read outside it, hence volatile sig_atomic_t: the access cannot be
// torn or cached in a register.
volatile sig_atomic_t restart_requested = 0;
volatile sig_atomic_t sigpipes = 0;

// The crash dump runs on this stack, so a task that ran out of stack can still be dumped.
alignas(16) char crash_stack[64 * 1024];

// A small async-signal-safe writer: no stdio, no allocation.
class SignalWriter {
public:
    explicit SignalWriter(int fd) : m_fd(fd) {}
    ~SignalWriter() { flush(); }

    SignalWriter& text(const char* text) {
        while (*text)
            put(*text++);
        return *this;
    }
    // Digits are filled from the right, so hex(0x2A, 4) gives 002a. A value wider than the digits
    // asked for loses its high part, and digits must not exceed the 16 places of the local array.
    SignalWriter& hex(uint64_t value, int digits) {
        char digits_text[16];
        for (int i = digits - 1; i >= 0; --i, value >>= 4)
            digits_text[i] = "0123456789abcdef"[value & 0xF];
        for (int i = 0; i < digits; ++i)
            put(digits_text[i]);
        return *this;
    }
    SignalWriter& decimal(int64_t value) {
        char digits_text[24];
        int count = 0;
        // Negating the smallest int64_t would overflow. Adding 1 before the negation and 1 after
        // it, now unsigned, gives 9223372036854775808 for it.
        uint64_t magnitude = value < 0 ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
        // The body runs at least once, so 0 prints as one digit. Digits come out lowest first and
        // are put in reverse.
        do {
            digits_text[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0)
            put('-');
        while (count)
            put(digits_text[--count]);
        return *this;
    }
    void flush() {
        size_t offset = 0;
        while (offset < m_length) {
            // write may take part of the buffer, so the loop goes on from offset. On an error the
            // rest is dropped, and m_length still returns to 0 so that put has room again.
            ssize_t written = write(m_fd, m_buffer + offset, m_length - offset);
            if (written <= 0)
                break;
            offset += size_t(written);
        }
        m_length = 0;
    }

private:
    void put(char c) {
        if (m_length == sizeof m_buffer)
            flush();
        m_buffer[m_length++] = c;
    }
    int m_fd;
    char m_buffer[512];
    size_t m_length = 0;
};

#if defined(__x86_64__)
// The host's saved registers in the kernel's order.
struct RegisterLabel {
    const char* label;
    int index;
};
constexpr RegisterLabel REGISTERS[] = {
    {"r8        =", REG_R8},  {"r9        =", REG_R9},   {"r10       =", REG_R10},
    {"r11       =", REG_R11}, {"r12       =", REG_R12},  {"r13       =", REG_R13},
    {"r14       =", REG_R14}, {"r15       =", REG_R15},  {"rdi       =", REG_RDI},
    {"rsi       =", REG_RSI}, {"rbp       =", REG_RBP},  {"rbx       =", REG_RBX},
    {"rdx       =", REG_RDX}, {"rax       =", REG_RAX},  {"rcx       =", REG_RCX},
    {"rsp       =", REG_RSP}, {"rip       =", REG_RIP},  {"eflags    =", REG_EFL},
    {"csgsfs    =", REG_CSGSFS},
};
#endif

// Copies memory that may not be readable without faulting again.
bool copy_readable(void* destination, uintptr_t source, size_t length) {
    // The kernel does the copying, so an unmapped address comes back as a failed call where a
    // plain load would raise a second SIGSEGV inside the handler.
    iovec local{destination, length};
    iovec remote{reinterpret_cast<void*>(source), length};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(length);
}

// Shows up to 512 bytes upwards from the stack pointer as 32-bit words, four to a line, and stops
// at the first word that cannot be read.
void dump_stack(SignalWriter& out, uintptr_t stack_pointer) {
    out.text("\nStack: ");
    for (int word = 0; word < 128; ++word) {
        uintptr_t address = stack_pointer + uintptr_t(word) * 4;
        uint32_t value;
        if (!copy_readable(&value, address, sizeof value))
            break;
        if (word % 4 == 0)
            out.text("\n").hex(address, sizeof(uintptr_t) * 2).text(": ");
        out.hex(value, 8).text(" ");
    }
    out.text("\n");
}

void dump_memory_map(SignalWriter& out) {
    // The map is written straight to the descriptor, past the writer's buffer. Text still held
    // there would otherwise appear after it.
    out.flush();
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char piece[255];
    ssize_t length;
    while ((length = read(fd, piece, sizeof piece)) > 0)
        if (write(STDOUT_FILENO, piece, size_t(length)) < 0)
            break;
    close(fd);
}

struct SignalName {
    int number;
    const char* failure;
};
// SIGIOT is another name for SIGABRT on Linux and SIGSEGV is listed twice; a repeated entry just
// installs the same handler again.
constexpr SignalName FATAL_SIGNALS[] = {
    {SIGSEGV, "SIGSEGV fail to install"}, {SIGILL, "SIGILL fail to install"},
    {SIGABRT, "SIGABRT fail to install"}, {SIGFPE, "SIGFPE fail to install"},
    {SIGSEGV, "SIGSEGV fail to install"}, {SIGBUS, "SIGBUS fail to install"},
    {SIGSYS, "SIGSYS fail to install"},   {SIGXCPU, "SIGXCPU fail to install"},
    {SIGIOT, "SIGIOT fail to install"},   {SIGXFSZ, "SIGXFSZ fail to install"},
};

} // namespace

void crash_handler(int signal_number, siginfo_t* information, void* context) {
    // Taken before anything else, because the writes below can change errno.
    int saved_errno = errno;
    SignalWriter out(STDOUT_FILENO);
    out.text("Signal ").decimal(signal_number).text(", errno ").decimal(saved_errno);
    out.text(", code ").decimal(information ? information->si_code : 0).text(", addr ");
    out.hex(information ? reinterpret_cast<uintptr_t>(information->si_addr) : 0, 16).text("\n");

    uintptr_t stack_pointer = 0;
#if defined(__x86_64__)
    // These are the registers at the moment of the signal, not those of this handler, so the stack
    // dump starts in the interrupted code.
    const auto* machine = &static_cast<ucontext_t*>(context)->uc_mcontext;
    out.text("trap_no   =").hex(uint32_t(machine->gregs[REG_TRAPNO]), 8).text("\n");
    out.text("error_code=").hex(uint32_t(machine->gregs[REG_ERR]), 8).text("\n");
    out.text("oldmask   =").hex(uint32_t(machine->gregs[REG_OLDMASK]), 8).text("\n");
    for (const RegisterLabel& reg : REGISTERS)
        out.text(reg.label).hex(uint64_t(machine->gregs[reg.index]), 16).text("\n");
    out.text("fault_addr=").hex(uint64_t(machine->gregs[REG_CR2]), 16).text("\n");
    stack_pointer = uintptr_t(machine->gregs[REG_RSP]);
#else
    (void)context;
#endif
    dump_stack(out, stack_pointer);
    // Its opening flush also sends the last of the buffered text. The writer's destructor cannot
    // do that here, as this function does not return.
    dump_memory_map(out);
    // The exit system call itself, not _exit(): the sanitizer build puts a stack clean-up
    // before every call that does not return, and on this signal stack that clean-up asks
    // the C library for the thread's stack, which allocates; when the signal came while the
    // allocator held its lock, the process would wait for ever.
    for (;;)
        syscall(SYS_exit_group, 0);
}

void signal_handler(int signal_number) {
    if (signal_number == SIGINT) {
        static const char message[] = "###### SIGINT ########\n";
        ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        restart_requested = 1;
    } else if (signal_number == SIGPIPE) {
        sigpipes = sigpipes + 1;
    }
}

// Clears the request as it reports it, so several SIGINTs between two calls give one restart.
bool restart_signal_take() {
    if (!restart_requested)
        return false;
    restart_requested = 0;
    return true;
}

int sigpipe_count() { return sigpipes; }

void signal_handlers_install() {
    stack_t alternate{};
    alternate.ss_sp = crash_stack;
    alternate.ss_size = sizeof crash_stack;
    // Registered before the handlers, which name it through SA_ONSTACK. An alternate stack belongs
    // to the calling thread alone.
    sigaltstack(&alternate, nullptr);

    struct sigaction action{};
    action.sa_sigaction = crash_handler;
    // SA_SIGINFO selects the three-argument handler form, which is where crash_handler gets the
    // fault address and the registers.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const SignalName& fatal : FATAL_SIGNALS) {
        if (sigaction(fatal.number, &action, nullptr) != 0) {
            perror(fatal.failure);
            return;
        }
    }
    struct sigaction plain{};
    plain.sa_handler = signal_handler;
    plain.sa_flags = SA_RESTART;
    sigemptyset(&plain.sa_mask);
    if (sigaction(SIGTERM, &plain, nullptr) != 0)
        perror("SIGTERM fail to install");
}
