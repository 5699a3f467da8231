#include "core/task_stack.h"

#include "core/unique_fd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace {

// Enough for the connections of the busiest services at once; more are unmapped.
constexpr int KEEP_MAX = 16;

// Bits of a /proc/self/pagemap entry.
constexpr uint64_t PAGE_PRESENT = uint64_t(1) << 63;
constexpr uint64_t PAGE_SWAPPED = uint64_t(1) << 62;
constexpr uint64_t PAGE_FILE = uint64_t(1) << 61;

TaskStack kept[KEEP_MAX];
int kept_count = 0;

// The fill file: the pattern, with the lower guard word where every stack begins (one
// page in, behind the guard page). Stacks map it privately: a page reads the pattern until
// its task writes to it, and only then gets a page of its own.
struct FillFile {
    UniqueFd fd;
    size_t bytes = 0;
    bool failed = false;
} fill_file;

// Makes the fill file cover a mapping of bytes; false when there is none (stacks are then
// anonymous memory filled by hand).
bool fill_file_cover(size_t bytes) {
    if (fill_file.failed) return false;
    if (fill_file.bytes >= bytes) return true;
    if (!fill_file.fd) {
        fill_file.fd.reset(memfd_create("task-stack-fill", MFD_CLOEXEC));
        if (!fill_file.fd) {
            fill_file.failed = true;
            return false;
        }
    }
    static uint32_t pattern[1024];
    std::fill(std::begin(pattern), std::end(pattern), STACK_FILL);
    if (ftruncate(fill_file.fd.get(), off_t(bytes)) != 0) return false;
    for (size_t offset = fill_file.bytes; offset < bytes;) {
        size_t piece = std::min(sizeof pattern, bytes - offset);
        ssize_t written = pwrite(fill_file.fd.get(), pattern, piece, off_t(offset));
        if (written <= 0) return false;
        offset += size_t(written);
    }
    if (fill_file.bytes == 0) {
        const uint32_t guard = STACK_GUARD;
        if (pwrite(fill_file.fd.get(), &guard, sizeof guard, off_t(page_size())) != sizeof guard)
            return false;
    }
    fill_file.bytes = bytes;
    return true;
}

void* mapping_of(const TaskStack& stack) {
    return reinterpret_cast<char*>(stack.words) - page_size();
}

void unmap(TaskStack* stack) {
    munmap(mapping_of(*stack), page_size() + stack->bytes);
    *stack = TaskStack{};
}

void fill_words(uint32_t* begin, uint32_t* end) {
    std::fill(begin, end, STACK_FILL);
}

// Which pages of the stack have a page of their own (a task wrote to them), from the
// kernel's page map: one read instead of comparing every word. Without the page map,
// every page counts as written.
int pagemap_fd() {
    static UniqueFd fd(open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
    return fd.get();
}

// Puts the pattern back into every page a task has written; the pages nobody wrote still
// read it from the fill file.
void refill(TaskStack* stack) {
    size_t page = page_size();
    size_t pages = stack->bytes / page;
    size_t page_words = page / 4;
    uint64_t entries[256]; // one read for the stacks of this host
    for (size_t first = 0; first < pages; first += std::size(entries)) {
        size_t count = std::min(std::size(entries), pages - first);
        auto address = reinterpret_cast<uintptr_t>(stack->words) + first * page;
        off_t offset = off_t(address / page * sizeof(uint64_t));
        ssize_t length = pagemap_fd() < 0 ? -1
                                          : pread(pagemap_fd(), entries, count * sizeof(uint64_t),
                                                  offset);
        for (size_t i = 0; i < count; ++i) {
            bool known = length >= ssize_t((i + 1) * sizeof(uint64_t));
            bool written = !known || (entries[i] & PAGE_SWAPPED) ||
                           ((entries[i] & PAGE_PRESENT) && !(entries[i] & PAGE_FILE));
            if (!written) continue;
            uint32_t* begin = stack->words + (first + i) * page_words;
            fill_words(begin, begin + page_words);
        }
    }
    stack->words[0] = STACK_GUARD;
}

bool map_new(size_t bytes, TaskStack* stack) {
    size_t page = page_size();
    bool from_file = fill_file_cover(page + bytes);
    void* mapping = from_file ? mmap(nullptr, page + bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE,
                                     fill_file.fd.get(), 0)
                              : mmap(nullptr, page + bytes, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return false;
    // The page under the stack faults on overflow instead of corrupting a neighbour.
    mprotect(mapping, page, PROT_NONE);
    stack->words = reinterpret_cast<uint32_t*>(static_cast<char*>(mapping) + page);
    stack->bytes = bytes;
    if (!from_file) {
        stack->words[0] = STACK_GUARD;
        fill_words(stack->words + 1, stack->words + bytes / 4);
    }
    return true;
}

} // namespace

size_t page_size() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

bool task_stack_take(size_t bytes, TaskStack* stack) {
    // The most recently kept stack of the size: its pages are the likeliest to be cached.
    int found = kept_count - 1;
    while (found >= 0 && kept[found].bytes != bytes)
        --found;
    if (found >= 0) {
        *stack = kept[found];
        std::copy(kept + found + 1, kept + kept_count, kept + found);
        kept[--kept_count] = TaskStack{};
    } else if (!map_new(bytes, stack)) {
        return false;
    }
    size_t n = bytes / 4;
    stack->words[n - 2] = 0;
    stack->words[n - 1] = STACK_GUARD;
    return true;
}

void task_stack_give(TaskStack* stack) {
    if (!stack->words) return;
    if (kept_count == KEEP_MAX) {
        unmap(stack);
        return;
    }
    refill(stack);
    kept[kept_count++] = *stack;
    *stack = TaskStack{};
}

// Reads the words of other tasks' stacks as plain memory.
__attribute__((no_sanitize("address"))) size_t task_stack_words_used(const TaskStack& stack) {
    size_t n = stack.bytes / 4;
    size_t untouched = 0;
    for (size_t i = 1; i < n - 1 && stack.words[i] == STACK_FILL; ++i)
        ++untouched;
    return n - untouched;
}

int task_stacks_kept() {
    return kept_count;
}
