/*
 * Checks which rows the service table holds after registration, and in what order. Each test
 * starts from a freshly initialised manager with every body handed over, sets the global
 * parameters that decide what is registered, calls services_register_daemon and compares the
 * table, rendered as text, with the expected rows. The entries are only listed: the tests never
 * call service_open.
 */
#include "net/socket/service_table.h"

#include "core/options.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "net/socket/conn_manager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace {

// Does nothing; it serves as a non-null TaskBody, since a service whose body is null is left out
// of the table.
void body(intptr_t, intptr_t) {}

// One entry as text: "name port type maximum argument stack".
std::vector<std::string> table() {
    std::vector<std::string> rows;
    Node* head = &conn_manager.services;
    // The list is circular with its head inside the manager, so the walk ends on returning to the
    // head, and an empty table gives no rows.
    for (Node* node = head->next; node != head; node = node->next) {
        auto* entry = reinterpret_cast<ServiceEntry*>(reinterpret_cast<char*>(node) -
                                                      offsetof(ServiceEntry, link));
        rows.push_back(std::string(entry->name) + " " + std::to_string(entry->port) +
                       (entry->type == SOCK_STREAM ? " tcp " : " udp ") +
                       std::to_string(entry->maximum) + " " + std::to_string(entry->argument) +
                       " " + std::to_string(entry->stack_units));
    }
    return rows;
}

class ServiceTable : public ::testing::Test {
protected:
    // Copied when the fixture is constructed, so before SetUp clears the raw ports, and TearDown
    // can put the original values back.
    ParamBlock saved_params = param_block;
    ProductParams saved_product = product;
    void SetUp() override {
        conn_manager_init();
        ServiceBodies bodies;
        bodies.ftp = bodies.lpd = bodies.httpd = bodies.httpsd = bodies.ipp = body;
        bodies.raw_port = bodies.thinprint = bodies.enpc = bodies.snmp = body;
        service_bodies_set(bodies);
        // With every raw port at 0, the "tcpd" rows come only from ports a test sets itself.
        for (LogicalPrinterParams& printer : param_block.lp)
            printer.tcp_port = 0;
    }
    void TearDown() override {
        conn_manager_init();
        service_bodies_set({});
        param_block = saved_params;
        product = saved_product;
    }
};

TEST_F(ServiceTable, DaemonServicesInOrderUnderTheirConditions) {
    param_block.http = 1;
    param_block.http_port = 80;
    // Printers 0 and 2 get a port and printer 1 keeps 0, so two "tcpd" rows are expected, with
    // arguments 0 and 2: the argument is the printer's index, not a running count.
    param_block.lp[0].tcp_port = 9100;
    param_block.lp[2].tcp_port = 9102;
    param_block.tp_port = 4000;
    product.hw_project = 303;
    startup_options.https_port = 8443;
    services_register_daemon();
    EXPECT_EQ(table(), (std::vector<std::string>{
                           "ftpd 21 tcp 8 -1 4096",
                           "ftpsd 990 tcp 8 1 4096",
                           "lpd 515 tcp 8 0 4096",
                           "httpd 80 tcp 8 0 3072",
                           "httpsd 8443 tcp 8 0 3072",
                           "ippd 631 tcp 8 0 2048",
                           "tcpd 9100 tcp 1 0 2048",
                           "tcpd 9102 tcp 1 2 2048",
                           "thinprint 4000 tcp 8 0 2048",
                           "Enpc 3289 udp 0 0 1024",
                           "snmpd 161 udp 0 0 2048",
                       }));
    // The fixture does not save startup_options, so the test sets the port back to 443 itself; a
    // failed EXPECT_EQ does not end the test, so this still runs.
    startup_options.https_port = 443;
}

TEST_F(ServiceTable, AbsentWhenOffOrWithoutTheirCode) {
    param_block.http = 0;
    param_block.tp_port = 0;
    product.hw_project = 302;
    ServiceBodies only_snmp;
    only_snmp.snmp = body;
    service_bodies_set(only_snmp);
    services_register_daemon();
    EXPECT_EQ(table(), std::vector<std::string>{"snmpd 161 udp 0 0 2048"});

    // Initialising again empties the table, dropping the "snmpd" row from the first half.
    conn_manager_init();
    service_bodies_set({});
    service_add("test", 7000, SOCK_STREAM, 3, body, 5, 512);
    // The maximum of 3 is passed on purpose: the expected row shows 0, because a datagram service
    // takes no connection limit.
    service_add("test-udp", 7001, SOCK_DGRAM, 3, body, 0, 512);
    services_register_daemon();
    EXPECT_EQ(table(),
              (std::vector<std::string>{"test 7000 tcp 3 5 512", "test-udp 7001 udp 0 0 512"}));
}

} // namespace
