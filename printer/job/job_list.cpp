/*
 * Keeps the job records in a static array, threads them into a ring through their embedded nodes,
 * and converts the whole to and from a fixed byte image. Loading starts from a fresh list, checks
 * the image completely before any record changes, then copies the records, relinks them in the
 * stored order and settles states and counters. Writing renders all records again and overwrites
 * the file from its start. The open descriptor, the base address and the next id are shared state;
 * without a descriptor, writes do nothing.
 */
#include "printer/job/job_list.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "printer/job/print_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t FRESH_BASE = 0x00100000; // any address works; the device used its heap's
constexpr uint32_t HEAD_OFFSET = 4;
constexpr uint32_t RECORDS_OFFSET = 16;
// These lie below all record indices, and the two unusable results lie below HEAD, so a single
// test "< HEAD" rejects both NONE and INVALID.
constexpr int HEAD = -1;
constexpr int NONE = -2;
constexpr int INVALID = -3;

// A head that points to itself is the empty ring.
Node head(&head, &head);
PrintJob records[JOB_RECORDS];
// Replaced by the base of a loaded image, so that the links written later are addresses in the
// same range as those read.
uint32_t base_address = FRESH_BASE;
// Owns the descriptor between load and close. While it is empty the list lives in memory only.
UniqueFd file;
int32_t next_id = 1;

// Field offsets of the 368-byte record.
namespace at {
// Offsets in the file, independent of how the compiler lays out PrintJob, whose links are real
// pointers. The last three padding bytes start at 365 and end the record at 368.
constexpr size_t NEXT = 0, PREVIOUS = 4, OWNER = 8, ID = 12, URI = 16, NAME = 80, USER = 208,
                 STATE = 240, REASON = 244, RESERVED1 = 248, CREATED = 252, PROCESSING = 256,
                 COMPLETED = 260, IPP_VERSION = 264, HOST = 268, KIND = 332, BYTES = 336,
                 PAGES = 344, ACCOUNTED = 348, PADDING_A = 350, RESERVED2 = 352, PRINTER = 356,
                 OWNER_TASK = 360, RAW = 364, PADDING_B = 365;
} // namespace at

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. The
// casts come before the shifts because a byte of 128 or more shifted by 24 would overflow a signed
// int.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}
uint64_t get64(const uint8_t* p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}
void put64(uint8_t* p, uint64_t value) {
    put32(p, uint32_t(value));
    put32(p + 4, uint32_t(value >> 32));
}

uint32_t head_address() {
    return base_address + HEAD_OFFSET;
}
// With base 0x00100000, record 2 is at 0x00100000 + 16 + 736 = 0x001002F0.
uint32_t record_address(int index) {
    return base_address + RECORDS_OFFSET + uint32_t(index) * JOB_RECORD_BYTES;
}

// The node must be null, the head or the link of an element of records. The byte distance from the
// first link is divided by the size in memory, not by the 368 of the file, which gives the index
// wherever the link sits inside PrintJob.
uint32_t address_of(const Node* node) {
    if (!node) return 0;
    if (node == &head) return head_address();
    auto index =
        (reinterpret_cast<const char*>(node) - reinterpret_cast<const char*>(&records[0].link)) /
        ptrdiff_t(sizeof(PrintJob));
    return record_address(int(index));
}

// The node an address names in an image with the given base: HEAD, a record index, NONE for
// 0, INVALID for anything else.
int node_at(uint32_t address, uint32_t base) {
    if (address == 0) return NONE;
    if (address == base + HEAD_OFFSET) return HEAD;
    // Unsigned arithmetic: an address below the first record wraps to a huge distance and fails
    // the range test. A distance of 736 is record 2; 737 leaves a remainder and is invalid.
    uint32_t distance = address - base - RECORDS_OFFSET;
    if (distance % JOB_RECORD_BYTES != 0 || distance / JOB_RECORD_BYTES >= uint32_t(JOB_RECORDS))
        return INVALID;
    return int(distance / JOB_RECORD_BYTES);
}

bool terminated(const uint8_t* field, size_t size) {
    return memchr(field, 0, size) != nullptr;
}

// Resets all nodes without following any link. The contents of the records stay, but until they
// are appended again the list is empty.
void unlink_all() {
    head.make_head();
    for (PrintJob& job : records)
        job.link.next = job.link.previous = nullptr, job.link.owner = nullptr;
}

// The owner mark in the file is the record's own address, not the in-memory owner pointer. A
// record outside the list gets three zeros, by which image_order later recognises it.
void serialise(const PrintJob& job, int index, uint8_t* out) {
    bool linked = job.link.linked();
    put32(out + at::NEXT, linked ? address_of(job.link.next) : 0);
    put32(out + at::PREVIOUS, linked ? address_of(job.link.previous) : 0);
    put32(out + at::OWNER, linked ? record_address(index) : 0);
    put32(out + at::ID, uint32_t(job.id));
    memcpy(out + at::URI, job.printer_uri, JOB_URI_SIZE);
    memcpy(out + at::NAME, job.name, JOB_NAME_SIZE);
    memcpy(out + at::USER, job.user, JOB_USER_SIZE);
    put32(out + at::STATE, uint32_t(job.state));
    put32(out + at::REASON, uint32_t(job.reason));
    put32(out + at::RESERVED1, uint32_t(job.reserved1));
    put32(out + at::CREATED, uint32_t(job.created));
    put32(out + at::PROCESSING, uint32_t(job.processing));
    put32(out + at::COMPLETED, uint32_t(job.completed));
    put32(out + at::IPP_VERSION, uint32_t(job.ipp_version));
    memcpy(out + at::HOST, job.host, JOB_HOST_SIZE);
    put32(out + at::KIND, uint32_t(job.kind));
    put64(out + at::BYTES, job.bytes);
    put32(out + at::PAGES, uint32_t(job.pages));
    out[at::ACCOUNTED] = job.accounted[0];
    out[at::ACCOUNTED + 1] = job.accounted[1];
    // The padding bytes are carried along so that they survive a load followed by a write.
    memcpy(out + at::PADDING_A, job.padding, 2);
    put32(out + at::RESERVED2, uint32_t(job.reserved2));
    put32(out + at::PRINTER, uint32_t(job.logical_printer));
    put32(out + at::OWNER_TASK, uint32_t(job.owner_task));
    out[at::RAW] = job.raw;
    memcpy(out + at::PADDING_B, job.padding + 2, 3);
}

// Copies contents only; the links are left to the caller, who appends the records in the order
// found by image_order. The image must have passed that check, since the text fields are copied
// without looking for their terminating zero.
void deserialise(const uint8_t* in, PrintJob* job) {
    job->id = int32_t(get32(in + at::ID));
    memcpy(job->printer_uri, in + at::URI, JOB_URI_SIZE);
    memcpy(job->name, in + at::NAME, JOB_NAME_SIZE);
    memcpy(job->user, in + at::USER, JOB_USER_SIZE);
    job->state = int32_t(get32(in + at::STATE));
    job->reason = int32_t(get32(in + at::REASON));
    job->reserved1 = int32_t(get32(in + at::RESERVED1));
    job->created = int32_t(get32(in + at::CREATED));
    job->processing = int32_t(get32(in + at::PROCESSING));
    job->completed = int32_t(get32(in + at::COMPLETED));
    job->ipp_version = int32_t(get32(in + at::IPP_VERSION));
    memcpy(job->host, in + at::HOST, JOB_HOST_SIZE);
    job->kind = int32_t(get32(in + at::KIND));
    job->bytes = get64(in + at::BYTES);
    job->pages = int32_t(get32(in + at::PAGES));
    job->accounted[0] = in[at::ACCOUNTED];
    job->accounted[1] = in[at::ACCOUNTED + 1];
    memcpy(job->padding, in + at::PADDING_A, 2);
    job->reserved2 = int32_t(get32(in + at::RESERVED2));
    job->logical_printer = int32_t(get32(in + at::PRINTER));
    job->owner_task = int32_t(get32(in + at::OWNER_TASK));
    job->raw = in[at::RAW];
    memcpy(job->padding + 2, in + at::PADDING_B, 3);
}

// The list order of an image: the record indices from the newest, or false when a link,
// an owner mark or a text field is not what a job list holds.
bool image_order(const uint8_t* image, std::vector<int>* order, std::vector<int>* unlinked) {
    uint32_t base = get32(image);
    const uint8_t* head_bytes = image + HEAD_OFFSET;
    if (get32(head_bytes + 8) != 0) return false;
    int next[JOB_RECORDS], previous[JOB_RECORDS];
    bool linked[JOB_RECORDS];
    for (int i = 0; i < JOB_RECORDS; ++i) {
        const uint8_t* record = image + RECORDS_OFFSET + size_t(i) * JOB_RECORD_BYTES;
        uint32_t owner = get32(record + at::OWNER);
        linked[i] = owner != 0;
        // A linked record must carry its own address as owner mark; zero means that it is not in
        // the list.
        if (linked[i] && owner != base + RECORDS_OFFSET + uint32_t(i) * JOB_RECORD_BYTES)
            return false;
        next[i] = node_at(get32(record + at::NEXT), base);
        previous[i] = node_at(get32(record + at::PREVIOUS), base);
        // Both neighbours of a linked record must be the head or a record. This also keeps the
        // walk below inside the arrays, because it goes on only from linked records.
        if (linked[i] && (next[i] < HEAD || previous[i] < HEAD)) return false;
        if (!terminated(record + at::URI, JOB_URI_SIZE) ||
            !terminated(record + at::NAME, JOB_NAME_SIZE) ||
            !terminated(record + at::USER, JOB_USER_SIZE) ||
            !terminated(record + at::HOST, JOB_HOST_SIZE))
            return false;
    }
    int head_next = node_at(get32(head_bytes), base);
    int head_previous = node_at(get32(head_bytes + 4), base);
    if (head_next < HEAD || head_previous < HEAD) return false;

    bool visited[JOB_RECORDS] = {};
    int before = HEAD;
    // Follows the next links and checks each previous link against the node just left; visited
    // ends a chain that loops without reaching the head. For head, 3, 1, head, record 3 must point
    // back to the head, record 1 to record 3, and the head's previous link to record 1.
    for (int node = head_next; node != HEAD; node = next[node]) {
        if (!linked[node] || visited[node] || previous[node] != before) return false;
        visited[node] = true;
        order->push_back(node);
        before = node;
    }
    if (head_previous != before) return false;
    for (int i = 0; i < JOB_RECORDS; ++i) {
        // A record marked as linked but not reached from the head belongs to some separate chain,
        // so the image is refused.
        if (linked[i] && !visited[i]) return false;
        if (!linked[i]) unlinked->push_back(i);
    }
    return true;
}

// After a load: active jobs become aborted, the accounting counters and the next id follow
// the records.
void settle_loaded_list() {
    // The counts are not stored in the image, so they are rebuilt from the accounted flags of the
    // finished jobs.
    job_accounting_pending[0] = job_accounting_pending[1] = 0;
    // Starting at 0 makes the next id 1 when no record has a positive id. An id of INT32_MAX also
    // leads back to 1 instead of overflowing.
    int32_t highest = 0;
    for (PrintJob* job = job_newest(); job; job = job_older(job)) {
        if (job->id > highest) highest = job->id;
        if (job_active(job->state)) {
            job->state = JOB_ABORTED;
            job->reason = JOB_REASON_ABORTED;
            job->completed = job_time_now();
        } else if (job_finished(job->state)) {
            for (int recipient = 0; recipient < 2; ++recipient)
                if (!job->accounted[recipient]) ++job_accounting_pending[recipient];
        }
    }
    // The highest id, not the newest record's: a record taken but never opened sits at the
    // head with the id of its former job.
    next_id = highest < INT32_MAX ? highest + 1 : 1;
}

// Collects short reads and repeats interrupted ones until the buffer is full or the file ends. An
// error after some bytes returns what has arrived, which the size check of the image then refuses;
// -1 means that nothing was read.
ssize_t read_all(int fd, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? ssize_t(done) : -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

Node* job_list_head() {
    return &head;
}
PrintJob* job_records() {
    return records;
}
int32_t job_next_id() {
    return next_id;
}
void job_next_id_set(int32_t id) {
    next_id = id;
}

// Links are dropped before the records are appended again, in array order, so records[0] comes
// first. The open file is not touched.
void joblist_fresh() {
    unlink_all();
    base_address = FRESH_BASE;
    for (PrintJob& job : records) {
        job.id = 0;
        job.printer_uri[0] = job.name[0] = job.user[0] = job.host[0] = '\0';
        job.reason = job.reserved1 = job.ipp_version = 0;
        memset(job.padding, 0, sizeof job.padding);
        job.logical_printer = 0;
        job_reset(&job);
        list_append(&head, &job.link);
    }
    next_id = 1;
    job_accounting_pending[0] = job_accounting_pending[1] = 0;
}

std::vector<uint8_t> joblist_image() {
    std::vector<uint8_t> image(JOB_LIST_BYTES, 0);
    put32(image.data(), base_address);
    // In a fresh list the head's next link is 0x00100010, record 0, and its previous link
    // 0x00105AA0, record 63.
    put32(image.data() + HEAD_OFFSET, address_of(head.next));
    put32(image.data() + HEAD_OFFSET + 4, address_of(head.previous));
    put32(image.data() + HEAD_OFFSET + 8, 0);
    for (int i = 0; i < JOB_RECORDS; ++i)
        serialise(records[i], i, image.data() + RECORDS_OFFSET + size_t(i) * JOB_RECORD_BYTES);
    return image;
}

bool joblist_from_image(const uint8_t* image, size_t size) {
    std::vector<int> order, unlinked;
    // The size is tested first because image_order reads the full length. Nothing has changed up
    // to here, so a refused image leaves the current list intact.
    if (size != JOB_LIST_BYTES || !image_order(image, &order, &unlinked)) return false;
    unlink_all();
    base_address = get32(image);
    for (int i = 0; i < JOB_RECORDS; ++i)
        deserialise(image + RECORDS_OFFSET + size_t(i) * JOB_RECORD_BYTES, &records[i]);
    // Records keep their array slots; only this loop restores the order of the list.
    for (int index : order)
        list_append(&head, &records[index].link);
    // A record that was out of the list when the file was written would be lost for good;
    // it joins the free records at the tail.
    for (int index : unlinked) {
        job_reset(&records[index]);
        list_append(&head, &records[index].link);
    }
    settle_loaded_list();
    return true;
}

void joblist_load() {
    joblist_load_file(board::path("/var/JobList.1").c_str());
}

void joblist_load_file(const char* path) {
    file.reset();
    // Done before the file is touched, so whichever way the load ends there is a usable list.
    joblist_fresh();
    bool write_now = false;
    UniqueFd fd(open(path, O_RDWR | O_DSYNC));
    if (fd) {
        // One byte more than a valid file, so that a longer file shows up as a wrong size instead
        // of being read as its valid first part.
        std::vector<uint8_t> image(JOB_LIST_BYTES + 1);
        ssize_t n = read_all(fd.get(), image.data(), image.size());
        if (n > 0) {
            if (!joblist_from_image(image.data(), size_t(n))) {
                fprintf(stderr, "joblist_load(): \"%s\" is not a job list; starting a fresh one\n",
                        path);
                // The descriptor stays open and the refused contents are overwritten below.
                write_now = true;
            }
        } else {
            // Reached for an empty file as well as for a read error. Closing the descriptor here
            // sends control into the creation branch below.
            fd.reset();
            unlink(path);
        }
    }
    // Covers both a first open that failed and a file just deleted. If creation fails too, file
    // stays empty and the fresh list is kept in memory.
    if (!fd) {
        fd.reset(open(path, O_RDWR | O_CREAT | O_DSYNC, 0644));
        if (!fd) {
            fprintf(stderr, "%s() open(\"%s\"): %m\n", "joblist_load", path);
            return;
        }
        write_now = true;
    }
    // Must come before the write, which works on file and would return at once without it.
    file = std::move(fd);
    if (write_now) joblist_write(1);
}

void joblist_write(int keep_open) {
    if (!file) return;
    std::vector<uint8_t> image = joblist_image();
    // Writing at offset 0 is independent of the position left behind by the read. The truncation
    // that follows a full write cuts off what a longer earlier file had beyond the image.
    ssize_t n = pwrite(file.get(), image.data(), image.size(), 0);
    if (n != ssize_t(image.size()))
        fprintf(stderr, "%s() write: %m\n", "joblist_write");
    else if (ftruncate(file.get(), off_t(image.size())) != 0)
        fprintf(stderr, "%s() ftruncate: %m\n", "joblist_write");
    // Happens even after a failed write; from then on further calls return at the top.
    if (!keep_open) file.reset();
}

void joblist_close() {
    joblist_write(0);
}
