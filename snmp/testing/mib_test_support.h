// Test support for the MIB's groups: a board whose parameters and MIB are set up as the
// agent's start sets them up, printer ports that answer the agent's queries from tables the
// test fills, and Get, Set and GetNext by dotted OID.
#pragma once

#include "core/params_test_fixture.h"
#include "core/task.h"
#include "net/snmp/ber.h"
#include "net/testing/net_test_support.h"
#include "printer/job/job_list.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/ports.h"
#include "snmp/mib/mib.h"
#include "snmp/mib/mib_table.h"
#include "snmp/start/snmp_init.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mib_test {

// A port whose printer answers the status word, its device ID and the queries the test sets
// (a number, or a text when one is given).
class QueryPort final : public PeripheralIO {
public:
    explicit QueryPort(int index) : PeripheralIO(0, index, "query") {
        kind = PORT_OBJECT_USB;
        connected = 1;
    }
    void identify(const char* id) {
        device_id_set(id, strlen(id));
        scan_device_id();
    }
    uint32_t status = 0;
    std::map<int, int32_t> numbers;
    std::map<int, std::string> texts;

    int query(int handle, int code, PortQuery& argument) override {
        if (code == QUERY_STATUS_WORD) {
            *static_cast<uint32_t*>(argument.out) = status;
            return 0;
        }
        if (auto text = texts.find(code); text != texts.end()) {
            snprintf(argument.text, argument.capacity, "%s", text->second.c_str());
            argument.value = intptr_t(text->second.size());
            return 0;
        }
        if (auto number = numbers.find(code); number != numbers.end()) {
            argument.value = number->second;
            return 0;
        }
        return PeripheralIO::query(handle, code, argument);
    }
};

inline SnmpOid oid_of(const std::string& dotted) {
    SnmpOid oid;
    oid.length = uint8_t(oid_from_text(dotted.c_str(), oid.content, SNMP_OID_MAX));
    return oid;
}

inline std::string dotted(const SnmpOid& oid) {
    std::string text = "1.3";
    const uint8_t* cursor = oid.content + 1;
    const uint8_t* end = oid.content + oid.length;
    while (cursor < end) {
        text += '.';
        text += std::to_string(oid_subid_read(&cursor, end));
    }
    return text;
}

// The first sub-identifier holds the first two arcs (40 x first + second, first at most 2).
inline std::string first_arcs(uint32_t subid) {
    uint32_t first = subid < 80 ? subid / 40 : 2;
    return std::to_string(first) + "." + std::to_string(subid - 40 * first);
}

// The dotted text of any OID, its first two arcs read from the first sub-identifier (dotted
// above takes them for 1.3).
inline std::string dotted_all_arcs(const SnmpOid& oid) {
    std::string text;
    const uint8_t* cursor = oid.content;
    const uint8_t* end = oid.content + oid.length;
    for (bool first = true; cursor < end; first = false) {
        uint32_t subid = oid_subid_read(&cursor, end);
        if (!first) text += '.';
        text += first ? first_arcs(subid) : std::to_string(subid);
    }
    return text;
}

inline std::string text_of(const SnmpValue& value) {
    return std::string(reinterpret_cast<const char*>(value.data), size_t(value.length));
}

inline SnmpValue integer(int32_t number) {
    SnmpValue value;
    value.set_integer(SNMP_INTEGER, number);
    return value;
}

inline SnmpValue octets(const std::string& text, uint8_t type = SNMP_OCTETS) {
    SnmpValue value;
    value.set_bytes(type, text.data(), int(text.size()));
    return value;
}

// A board with the given printer ports (QueryPorts), its parameters loaded and the MIB
// initialised; the per-printer rows of every port are on.
class MibTest : public params_test::ParamsTest {
protected:
    std::vector<std::unique_ptr<QueryPort>> ports;

    void start(int port_count) {
        ASSERT_FALSE(net_test::board_root().empty());
        ParamsTest::SetUp();
        std::string types(size_t(port_count), 'U');
        set_product("printer_ports=" + std::to_string(port_count) + "\nusb_ports_phy=" +
                    std::to_string(port_count) + "\ndevice_types=" + types + "\n");
        ParamsHooks hooks;
        hooks.mib_bind_string = mib_bind_string;
        params_hooks_set(hooks);
        params_init();
        task_table_reset();
        joblist_fresh();
        ports_clear();
        for (int n = 0; n < port_count; ++n) {
            ports.push_back(std::make_unique<QueryPort>(n));
            port_install(n, ports.back().get());
        }
        snmp_init();
        mib_bind_keys();
        snmp_enable_port_rows(port_count);
    }

    void SetUp() override { start(2); }

    void TearDown() override {
        ports_clear();
        ports.clear();
        joblist_fresh();
        task_table_reset();
        ParamsTest::TearDown();
        mib_bind_keys();
    }

    QueryPort& port(int n = 0) { return *ports[size_t(n)]; }

    // Get and Set by dotted OID: the status, the value in value.
    int get(const std::string& name, SnmpValue* value) {
        SnmpOid oid = oid_of(name);
        return mib_get(&oid, value, 0);
    }
    int set(const std::string& name, SnmpValue value, SnmpValue* echo = nullptr) {
        SnmpOid oid = oid_of(name);
        int status = mib_set(&oid, &value, 0);
        if (echo) *echo = value;
        return status;
    }
    int32_t number(const std::string& name) {
        SnmpValue value;
        EXPECT_EQ(get(name, &value), SNMP_NO_ERROR) << name;
        return value.integer();
    }
    std::string text(const std::string& name) {
        SnmpValue value;
        EXPECT_EQ(get(name, &value), SNMP_NO_ERROR) << name;
        return text_of(value);
    }
    // The OID GetNext finds after name, "" at the end of the MIB.
    std::string next(const std::string& name, SnmpValue* value = nullptr) {
        SnmpOid oid = oid_of(name);
        SnmpValue found;
        if (mib_getnext(&oid, &found, 0) != SNMP_NO_ERROR) return "";
        if (value) *value = found;
        return dotted(oid);
    }
    std::vector<std::pair<std::string, std::string>> records() {
        return params_test::records_of(partition_bytes());
    }
};

} // namespace mib_test
