// The stored parameters: the partition "/etc/params.dat", exactly 8192 bytes of
// "name\0value\0" records from offset 0 with 0xFF free space behind them. Every change is
// appended; the last record of a name wins; a full partition is compacted.
//
// The partition has one handle, shared by the parameter store, the firmware-image stream
// and the shutdown task (which holds it so that no setting changes while the daemon goes
// down). The handle is a lock: whoever takes it keeps everyone else out until released.
// Whole-file rewrites (compaction, recovery from a failed write, the factory erase) write a
// new file beside the partition and rename it into place, so a crash at any moment leaves
// either the old or the new contents. The file is readable by its owner only (0600).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t PARTITION_SIZE = 8192;

// Who holds the partition's handle (the values are the open modes of the device).
enum class PartitionUser : uint8_t { None = 0, Parameters = 0x82, ImageStream = 0x62 };

// Takes the handle for user: true, or false while it is held (by anyone, user included).
bool partition_acquire(PartitionUser user);
// Gives the handle back; only its holder can.
void partition_release(PartitionUser user);
PartitionUser partition_holder();

// One record of a partition image; name and value point into the image.
struct PartitionRecord {
    const char* name;
    const char* value;
    size_t offset; // where the record starts
    size_t size;   // name, NUL, value, NUL
};

// The whole record starting at offset of image[0..size). False at the end of the records:
// a first byte 0x00 or 0xFF, the end of the image, or a record cut off before its second
// NUL (a write that power loss interrupted).
bool partition_record_at(const uint8_t* image, size_t size, size_t offset, PartitionRecord* record);

// The offset just past the last whole record.
size_t partition_records_end(const uint8_t* image, size_t size);

// Builds the compacted form of records image[0..size) into out (PARTITION_SIZE bytes): the
// newest record of each name once, newest first, 0xFF behind. Returns the end of the
// records in out.
size_t partition_compact_image(const uint8_t* image, size_t size, uint8_t* out);

// The parameter store's use of the handle. At most one is open at a time.
class ParamPartition {
public:
    ParamPartition() = default;
    ~ParamPartition() { close(); }
    ParamPartition(const ParamPartition&) = delete;
    ParamPartition& operator=(const ParamPartition&) = delete;

    // Takes the handle and reads the partition, creating it (all 0xFF) when it is missing.
    // Returns 0, or -1 when the handle is held or the file cannot be opened or created.
    int open();
    // Releases the handle.
    void close();
    bool is_open() const { return m_open; }

    // The partition's 8192 bytes as they are now.
    const uint8_t* view() const;
    // The end of the whole records.
    size_t end() const;

    // Appends one record behind the records. A failed write rewrites the whole partition
    // with the record (as compaction does). Returns 0, or -1 when it cannot be stored (the
    // partition then holds what it held) or it would leave no free byte.
    int append(const uint8_t* record, size_t length);
    // Keeps the newest record of each name only. Returns 0 or -1 (nothing changed).
    int compact();
    // Sets all 8192 bytes to 0xFF (the factory reset). Returns 0 or -1.
    int erase();

private:
    bool m_open = false;
};

// Where the partition lives (under the board root).
const char* partition_path();
