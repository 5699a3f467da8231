// The device's facts as the device configuration MIB shows them: the product description,
// the firmware version, the number of printer ports, the firmware-update error flag, the
// push button's count and the mail service's counters. The rows read them from one record
// that is filled afresh before every request of the group.
#pragma once

#include "snmp/mib/mib.h"

#include <cstdint>

struct DeviceFacts {
    char default_name[17] = {}; // the product's default device name
    uint8_t mac[6] = {};
    int32_t hw_project = 0;
    int32_t firmware = 0; // the firmware version word
    int32_t serial_no = 0;
    int32_t year = 0;
    int32_t month = 0;
    int32_t hw_major = 0;
    int32_t hw_minor = 0;
    int32_t network_type = 0;
    int32_t port_count = 0;
    int32_t firmware_update_error = 0; // 1 after an image transfer failed in flash
    int32_t button_events = 0;
    // nf_pop3_p3his, nf_pop3_smtphis, nf_pop3_p3ctr, nf_pop3_smtpctr, nf_pop3_p3err,
    // nf_pop3_smtperr
    uint32_t mail_counters[6] = {};
};
extern DeviceFacts device_facts;

// What other parts of the system count for these rows. main registers them; an empty slot
// reads as 0.
struct SnmpDeviceSources {
    // Events read from the push button since start.
    int (*button_events)() = nullptr;
    // The mail service's counter 0-5 (in the order of DeviceFacts::mail_counters).
    uint32_t (*mail_counter)(int which) = nullptr;
    // When the mail service polls next, in seconds of the process clock; 0 when no poll
    // is due.
    int32_t (*mail_poll_due)() = nullptr;
};
void snmp_device_sources_set(const SnmpDeviceSources& sources);
const SnmpDeviceSources& snmp_device_sources();

// Fills the record afresh.
void device_facts_refresh();

// The handlers of the device configuration groups: the generic ones, after the facts have
// been filled afresh.
extern const MibHandlerSet mib_device_handlers;

// The result of the last command (the command variable of both device groups).
extern uint8_t mib_command_result;
