/*
 * Exercises the job list through its file. A test loads a path in a temporary directory, fills in
 * some history, closes the list so that it is written, and then compares bytes or, after
 * joblist_fresh and a second load, records. That second load stands for a restart of the device,
 * and the fresh call before it makes sure that what is seen afterwards came from the file. Damaged
 * and relocated lists are made by editing the raw image with get32, put32 and record_at.
 */
#include "printer/job/job_list.h"

#include "printer/testing/printer_test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace printer_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Byte offsets in the image: the base address is the word at 0, the head's next, previous and
// owner words start at 4, and the records follow at 4 + 3 * 4 = 16.
constexpr size_t HEAD = 4;
constexpr size_t RECORDS = 16;

// Reads a little-endian word, whatever the byte order of the host: the bytes 08 c0 a1 40 give
// 0x40a1c008. The caller keeps at + 3 inside the image.
uint32_t get32(const Bytes& image, size_t at) {
    return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
           uint32_t(image[at + 3]) << 24;
}
void put32(Bytes& image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        image[at + size_t(i)] = uint8_t(value >> (8 * i));
}
// A record begins with the same three words as the head: next at +0, previous at +4, owner mark at
// +8.
size_t record_at(int index) {
    return RECORDS + size_t(index) * JOB_RECORD_BYTES;
}

class JobListTest : public PrinterTest {
protected:
    std::string directory;
    std::string path;

    void SetUp() override {
        PrinterTest::SetUp();
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/joblist_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
        path = directory + "/JobList.1";
    }
    void TearDown() override {
        // The list is closed while its directory still exists; the base fixture goes last, in the
        // reverse order of SetUp.
        joblist_close();
        std::filesystem::remove_all(directory);
        PrinterTest::TearDown();
    }

    // A file that cannot be opened reads as an empty vector, so a size check fails cleanly instead
    // of crashing.
    Bytes file() const {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write_file(const Bytes& bytes) const {
        // Truncation matters for the damaged images: a shorter one must not keep the tail of the
        // file before it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A list with some history: jobs 1..3 finished in three ways, job 4 printing.
    void make_history() {
        const int32_t states[] = {JOB_COMPLETED, JOB_CANCELED, JOB_ABORTED, JOB_PROCESSING};
        for (int i = 0; i < 4; ++i) {
            // The record taken last becomes the newest, so walking from job_newest meets the ids
            // 4, 3, 2, 1.
            PrintJob* job = job_init(job_take_free(), i % 2);
            job->id = i + 1;
            job->state = states[i];
            job->created = 100 + i;
            job->bytes = 1000u * uint64_t(i + 1);
            job->kind = JOB_KIND_LPR;
            job->accounted[0] = uint8_t(i == 0);
            job_set_name(job, ("doc" + std::to_string(i)).c_str());
            job_set_host(job, "pc1");
        }
        // The ids above were set by hand, so the counter has to be moved past them.
        job_next_id_set(5);
    }
};

TEST_F(JobListTest, AFreshDeviceCreatesTheFile) {
    joblist_load_file(path.c_str());
    Bytes bytes = file();
    ASSERT_EQ(bytes.size(), JOB_LIST_BYTES);
    ASSERT_EQ(bytes.size(), 23568u);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    int count = 0;
    for (PrintJob* job = job_newest(); job; job = job_older(job)) {
        EXPECT_EQ(job->state, JOB_FREE);
        ++count;
    }
    EXPECT_EQ(count, JOB_RECORDS);
    EXPECT_EQ(job_next_id(), 1);
    // Links are stored as addresses, not offsets: the base word plus the target's offset in the
    // image. Subtracting the base gives the place to look at.
    uint32_t base = get32(bytes, 0);
    EXPECT_EQ(get32(bytes, HEAD), base + RECORDS) << "head.next is record 0";
    EXPECT_EQ(get32(bytes, HEAD + 8), 0u) << "the head has no owner mark";
    EXPECT_EQ(get32(bytes, record_at(0) + 8), base + RECORDS) << "owner mark: own address";
    EXPECT_EQ(get32(bytes, record_at(63)), base + HEAD) << "the last record leads to the head";
}

// Compares the second and third generation of the file, not the first: loading relinks the taken
// record, so only an image made after a load can be expected to stay the same.
TEST_F(JobListTest, RoundTripByteForByte) {
    joblist_load_file(path.c_str());
    make_history();
    PrintJob* printing = job_newest();
    printing->state = JOB_COMPLETED; // nothing active: the load changes nothing
    // A record taken but not linked again when the daemon stopped.
    PrintJob* taken = job_take_free();
    (void)taken;
    joblist_close();
    Bytes written = file();
    ASSERT_EQ(written.size(), JOB_LIST_BYTES);

    joblist_fresh();
    joblist_load_file(path.c_str());
    EXPECT_EQ(job_newest()->id, 4);
    EXPECT_STREQ(job_newest()->name, "doc3");
    EXPECT_EQ(job_next_id(), 5);
    Bytes again = joblist_image();
    // The taken record is put back at the tail when loaded; apart from it the image is
    // unchanged.
    joblist_close();
    joblist_fresh();
    joblist_load_file(path.c_str());
    joblist_close();
    EXPECT_EQ(file(), again) << "a loaded list is written back as it was read";
    // Job 1 alone is marked as accounted in slot 0, which leaves jobs 2, 3 and 4 pending there;
    // slot 1 was marked for none, so all four are pending.
    EXPECT_EQ(job_accounting_pending[0], 3);
    EXPECT_EQ(job_accounting_pending[1], 4);
}

// With every record linked, already the first written file must survive a load and a close without
// change.
TEST_F(JobListTest, AListWithoutTakenRecordsIsWrittenBackUnchanged) {
    joblist_load_file(path.c_str());
    make_history();
    job_newest()->state = JOB_COMPLETED;
    joblist_close();
    Bytes written = file();
    joblist_fresh();
    joblist_load_file(path.c_str());
    joblist_close();
    EXPECT_EQ(file(), written);
}

TEST_F(JobListTest, AFileFromAnotherAddressIsRelocated) {
    joblist_fresh();
    make_history();
    job_newest()->state = JOB_COMPLETED;
    Bytes image = joblist_image();
    uint32_t old_base = get32(image, 0);
    uint32_t new_base = 0x40a1c008;
    // Unsigned arithmetic wraps, so adding the delta also works when the new base lies below the
    // old one.
    uint32_t delta = new_base - old_base;
    put32(image, 0, new_base);
    // Only the head's two links move. Its owner word is 0 and has to stay 0.
    for (size_t at : {HEAD, HEAD + 4})
        put32(image, at, get32(image, at) + delta);
    // Next, previous and owner mark are all addresses and move together; a zero word is no address
    // and is left alone.
    for (int i = 0; i < JOB_RECORDS; ++i)
        for (size_t field = 0; field < 12; field += 4)
            if (uint32_t value = get32(image, record_at(i) + field))
                put32(image, record_at(i) + field, value + delta);
    write_file(image);

    joblist_fresh();
    joblist_load_file(path.c_str());
    std::vector<int32_t> ids;
    for (PrintJob* job = job_newest(); job && job->state != JOB_FREE; job = job_older(job))
        ids.push_back(job->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{4, 3, 2, 1}));
    joblist_close();
    EXPECT_EQ(file(), image) << "written back at the address it was read with";
}

TEST_F(JobListTest, ActiveJobsBecomeAbortedOnLoad) {
    joblist_load_file(path.c_str());
    make_history(); // job 4 is processing
    joblist_close();
    // Moves the time away from the creation times, so that the completion time can only match if
    // the load sets it.
    clock.advance(12345 * TICKS_PER_SECOND);
    joblist_fresh();
    joblist_load_file(path.c_str());
    PrintJob* job = job_find(4);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->state, JOB_ABORTED);
    EXPECT_EQ(job->reason, JOB_REASON_ABORTED);
    EXPECT_EQ(job->completed, job_time_now());
    EXPECT_EQ(job_next_id(), 5);
    EXPECT_EQ(job_find(1)->state, JOB_COMPLETED);
}

TEST_F(JobListTest, BadFilesAreReplacedByAFreshList) {
    joblist_load_file(path.c_str());
    make_history();
    joblist_close();
    const Bytes good = file();
    uint32_t base = get32(good, 0);

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Each case breaks one rule in a copy of the good image. Adding 4 to a link points it inside a
    // record instead of at its start. Record 4's owner mark is its own address, so copying it into
    // record 5's next link makes 5 lead to 4. The last case fills 128 bytes from offset 80 of
    // record 0 and leaves no terminating zero there.
    const Case cases[] = {
        {"one byte short", [](Bytes& image) { image.pop_back(); }},
        {"one byte long", [](Bytes& image) { image.push_back(0); }},
        {"next link between records",
         [](Bytes& image) { put32(image, record_at(0), get32(image, record_at(0)) + 4); }},
        {"next link outside the image",
         [base](Bytes& image) { put32(image, record_at(2), base + 0x100000); }},
        {"previous link does not match",
         [base](Bytes& image) { put32(image, record_at(3) + 4, base + uint32_t(record_at(9))); }},
        {"a cycle that skips the head",
         [](Bytes& image) { put32(image, record_at(5), get32(image, record_at(4) + 8)); }},
        {"wrong owner mark",
         [base](Bytes& image) { put32(image, record_at(1) + 8, base + uint32_t(record_at(2))); }},
        {"head owner mark set", [](Bytes& image) { put32(image, HEAD + 8, 1); }},
        {"name not terminated",
         [](Bytes& image) { std::fill_n(image.begin() + long(record_at(0) + 80), 128, 'A'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = good;
        c.damage(damaged);
        write_file(damaged);
        joblist_fresh();
        make_history(); // must be replaced by the load
        joblist_load_file(path.c_str());
        // A next id of 1 and no job 1 show that neither the history in memory nor that of the
        // damaged file survived.
        EXPECT_EQ(job_next_id(), 1);
        EXPECT_EQ(job_find(1), nullptr);
        int free_records = 0;
        for (PrintJob* job = job_newest(); job; job = job_older(job))
            free_records += job->state == JOB_FREE;
        EXPECT_EQ(free_records, JOB_RECORDS);
        // Read before joblist_close, so the write must have come from the load itself.
        EXPECT_EQ(file().size(), JOB_LIST_BYTES) << "the fresh list replaces the file at once";
        joblist_close();
    }
}

TEST_F(JobListTest, AnEmptyFileIsMadeAnew) {
    write_file({});
    joblist_load_file(path.c_str());
    EXPECT_EQ(file().size(), JOB_LIST_BYTES);
    EXPECT_EQ(job_next_id(), 1);
}

// The directory does not exist, so the file can be neither read nor created; taking a record and
// closing must work all the same.
TEST_F(JobListTest, WithoutAFileTheListWorksInMemory) {
    std::string missing = directory + "/no/such/dir/JobList.1";
    joblist_load_file(missing.c_str());
    PrintJob* job = job_take_free();
    // The dummy is what a caller gets when no record is free, so this proves a real one was handed
    // out.
    EXPECT_NE(job, job_dummy());
    joblist_close();
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
