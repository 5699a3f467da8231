// Fuzz target: a parameter partition image as it might be found on the flash after a
// crash, a power loss or a faulty writer. Walking, compacting and checking its records must
// stay inside the image and keep the format.
#include "core/param_internal.h"
#include "core/param_partition.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t image[PARTITION_SIZE];
    static uint8_t compacted[PARTITION_SIZE];
    if (size > PARTITION_SIZE) size = PARTITION_SIZE;
    memset(image, 0xFF, PARTITION_SIZE);
    memcpy(image, data, size);

    size_t end = partition_records_end(image, PARTITION_SIZE);
    if (end > PARTITION_SIZE) abort();
    PartitionRecord record;
    for (size_t offset = 0; partition_record_at(image, end, offset, &record);
         offset += record.size) {
        ParamKey key = param_lookup_any(record.name);
        ParamValue value;
        if (key) param_value_parse(*key.row, record.value, &value);
    }

    size_t compacted_end = partition_compact_image(image, end, compacted);
    if (compacted_end > end || partition_records_end(compacted, PARTITION_SIZE) != compacted_end)
        abort();
    for (size_t i = compacted_end; i < PARTITION_SIZE; ++i)
        if (compacted[i] != 0xFF) abort();
    // Compacting again changes nothing but the order back to the original one's.
    static uint8_t again[PARTITION_SIZE];
    if (partition_compact_image(compacted, compacted_end, again) != compacted_end) abort();
    return 0;
}
