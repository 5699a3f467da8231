// Feeds job-list files to the loader: the whole input when it has the file's size, else
// the input patched into a valid list at an offset its first two bytes give. Whatever loads
// must be a consistent list that writes back and loads again.
#include "printer/job/job_history.h"
#include "printer/job/job_list.h"
#include "printer/job/print_job.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    joblist_fresh();
    std::vector<uint8_t> image;
    if (size == JOB_LIST_BYTES) {
        image.assign(data, data + size);
    } else {
        image = joblist_image();
        if (size >= 2) {
            size_t offset = (size_t(data[0]) << 8 | data[1]) * 2 % JOB_LIST_BYTES;
            size_t length = std::min(size - 2, JOB_LIST_BYTES - offset);
            memcpy(image.data() + offset, data + 2, length);
        }
    }
    if (!joblist_from_image(image.data(), image.size())) return 0;

    int count = 0;
    for (PrintJob* job = job_newest(); job; job = job_older(job))
        if (++count > JOB_RECORDS) abort(); // the list must be one cycle through the head
    if (count != JOB_RECORDS) abort();
    static char table[32768];
    int32_t last_id = 0;
    job_history_table(table, sizeof table, JOB_HISTORY_HTML, &last_id, 0);
    job_history_table(table, sizeof table, JOB_HISTORY_TEXT, &last_id, 1);
    job_accounting_page(table, sizeof table);

    std::vector<uint8_t> written = joblist_image();
    if (!joblist_from_image(written.data(), written.size())) abort();
    return 0;
}
