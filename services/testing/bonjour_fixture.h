// A fixture for the mDNS responder's tests: test ports with printers, the product's host
// name and address, a fresh responder whose messages are captured instead of sent.
#pragma once

#include "board/board_path.h"
#include "core/param_block.h"
#include "services/mdns/bonjour_state.h"
#include "services/testing/mdns_test_support.h"
#include "services/testing/service_test_support.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace mdns_test {

class BonjourTest : public service_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        std::filesystem::remove(board::path("/etc/params.dat"));
        saved_name = product.default_name;
        snprintf(product.default_name, sizeof product.default_name, "%s", "PS-5E1001");
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.http_port = 80;
        bonjour::state = bonjour::State{};
        bonjour::transmit_set(capture);
        sent().clear();
    }
    void TearDown() override {
        bonjour::transmit_set(nullptr);
        bonjour::state = bonjour::State{};
        snprintf(product.default_name, sizeof product.default_name, "%s", saved_name.c_str());
        sent().clear();
        ServiceTest::TearDown();
    }

    // Gives port n a printer with its device-ID fields.
    void printer(int n, const char* model, const char* manufacturer = "Acme",
                 const char* commands = "PCL,POSTSCRIPT") {
        printer_test::TestPort& test_port = port(n);
        snprintf(test_port.model, sizeof test_port.model, "%s", model);
        snprintf(test_port.manufacturer, sizeof test_port.manufacturer, "%s", manufacturer);
        snprintf(test_port.command_set, sizeof test_port.command_set, "%s", commands);
    }

    // The start of the task, without its socket.
    void start() {
        bonjour::start_run();
        bonjour_names_build(bonjour::ALL_PORTS);
        bonjour::state.running = true;
    }

    // Probe steps 25 ticks apart until the responder runs (announced).
    void probe_through() {
        for (int n = 0; n < 12 && bonjour::state.counter < bonjour::STATE_RUNNING; ++n) {
            bonjour::probe_step();
            clock.advance(bonjour::STEP_TICKS);
        }
    }

    // A message from another host of the LAN (the loop's steps 3 to 6).
    void receive(const std::string& bytes, uint16_t port = bonjour::MDNS_PORT,
                 const char* from = "192.0.2.1") {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_port = htons(port);
        source.sin_addr.s_addr = inet_addr(from);
        bool truncated = bonjour::message_receive(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size(), source);
        if (!truncated) bonjour::answer_pending();
    }

    std::string saved_name;
};

} // namespace mdns_test
