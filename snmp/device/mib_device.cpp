#include "snmp/device/mib_device.h"

#include "snmp/mib/mib_special.h"

#include <iterator>

namespace {

MibVar device_rows[] = {
    // read_community2: a secret, read as "*****" while set; an empty text turns it off.
    {.value = &mib_dummy_storage,
     .name = "read_community2",
     .type = SNMP_DISPLAY_STRING,
     .access = MIB_READ_WRITE,
     .length = 16,
     .handler = MIB_HANDLER_SECRET,
     .keyed = true,
     .suffix_length = 3,
     .suffix = {7, 10, 0}},
};

} // namespace

constinit const MibTableRef mib_device_table{device_rows, int(std::size(device_rows))};
