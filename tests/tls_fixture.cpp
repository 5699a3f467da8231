// tls_fixture: the task kernel and the connection manager with a TLS test service and the
// certificate store, run inside the device namespace of the test network by
// tests/e2e/test_tls.py. It reports what happens on standard output, one line per event,
// and takes commands on standard input (a socket object with a callback):
//   certgen                            run the start-up task "certgenerator"
//   connect ADDRESS PORT HOST MESSAGE  TLS client: handshake checking HOST ("-": the
//                                      address), send MESSAGE and a newline, report the reply
//   storeca PATH                       store the PEM file at the device path as a CA
//   pkcs12 PATH PASSWORD               import a PKCS#12 file at the device path
//   quit
//
// Service: TCP 9443 "tlsecho": a TLS server that answers the first line with "echo:" and
// the line, then closes.
#include "board/board_path.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/ticks.h"
#include "core/timer.h"
#include "net/link/net_poll.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"
#include "net/socket/service_table.h"
#include "net/socket/sock_io.h"
#include "net/stream/conn_stream.h"
#include "net/stream/stream_text.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_generator.h"
#include "net/tls/cert_store.h"
#include "net/tls/tls.h"
#include "tests/fixture/fixture_support.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace {

constexpr int TLS_SERVICE_PORT = 9443;
constexpr int TLS_TASK_STACK = 4096;

bool quit = false;
bool certgen_running = false;

void tls_echo(intptr_t argument, intptr_t) {
    ConnStream stream;
    stream_attach(&stream, reinterpret_cast<NetSocket*>(argument), nullptr);
    stream.timeout = 1000;
    if (!stream_start_tls(&stream, TlsSide::Server)) {
        fixture_report("server handshake failed");
        stream_close(&stream);
        task_exit();
    }
    fixture_report("server handshake ok");
    std::string line;
    char byte;
    while (stream_read(&stream, &byte, 1) == 1 && byte != '\n')
        line += byte;
    fixture_report("server got %s", line.c_str());
    stream_printf(&stream, "echo:%s\n", line.c_str());
    stream_close(&stream);
    task_exit();
}

struct ConnectRequest {
    uint32_t address = 0;
    int port = 0;
    std::string host;
    std::string message;
};
ConnectRequest connect_request;

void tls_client(intptr_t, intptr_t) {
    auto* socket = new (std::nothrow) NetSocket;
    if (!socket || !sock_create(socket, AF_INET, SOCK_STREAM, 0) || !sock_set_nonblock(socket)) {
        fixture_report("client socket failed");
        delete socket;
        task_exit();
    }
    sock_set_remote_ipv4(socket, connect_request.address, connect_request.port);
    manager_link(socket);
    socket->owner = task_current();
    if (!sock_connect(socket, 500)) {
        fixture_report("client connect failed");
        delete socket;
        task_exit();
    }
    const char* host = connect_request.host == "-" ? nullptr : connect_request.host.c_str();
    TlsSession* session = ssl_connect(2, socket, host);
    if (!session) {
        fixture_report("client handshake failed");
        delete socket;
        task_exit();
    }
    fixture_report("client handshake ok");
    std::string message = connect_request.message + "\n";
    tls_write(session, message.data(), int(message.size()), WriteMode::Wait, 500);
    std::string reply;
    DataBlock block{};
    while (reply.find('\n') == std::string::npos && tls_read(session, &block, 500, nullptr) > 0) {
        reply.append(reinterpret_cast<char*>(block.data), size_t(block.length));
        data_block_release(&block);
    }
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    fixture_report("client got %s", reply.c_str());
    tls_free(session);
    sock_shutdown_graceful(socket);
    delete socket;
    task_exit();
}

// A fresh work object: a generation that has finished leaves its object behind.
CertWork* fresh_work_object() {
    if (cert_gen_state() != CERT_GEN_VALIDATED && cert_gen_state() != CERT_GEN_RUNNING)
        cert_work_free();
    return cert_work_create();
}

void store_ca(const std::string& path) {
    CertWork* object = fresh_work_object();
    std::ifstream file(board::path(path));
    std::stringstream text;
    text << file.rdbuf();
    std::string pem = text.str();
    if (!object || !file || pem.size() >= sizeof object->pem) {
        fixture_report("storeca failed");
        return;
    }
    cert_buffer_clear(object);
    memcpy(object->pem, pem.data(), pem.size());
    fixture_report("storeca %d", cert_store(object, CERT_INDEX_ROOT));
}

void command_line(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "certgen") {
        certgen_running =
            task_create(certgenerator, CERTGENERATOR_STACK, 0, 0, "certgenerator") >= 0;
        fixture_report("certgen started %d", certgen_running ? 1 : 0);
    } else if (command == "connect") {
        std::string address;
        words >> address >> connect_request.port >> connect_request.host;
        std::getline(words >> std::ws, connect_request.message);
        connect_request.address = inet_addr(address.c_str());
        task_create(tls_client, TLS_TASK_STACK, 0, 0, "tlsclient");
    } else if (command == "storeca") {
        std::string path;
        words >> path;
        store_ca(path);
    } else if (command == "pkcs12") {
        std::string path;
        std::string password;
        words >> path >> password;
        fixture_report("pkcs12 %d", cert_pkcs12_import(path.c_str(), password.c_str()));
    } else if (command == "quit") {
        quit = true;
    }
}

void report_certgen_end() {
    if (certgen_running && task_find("certgenerator") < 0) {
        certgen_running = false;
        fixture_report("certgen done %d", cert_gen_state());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!fixture_in_test_namespace()) {
        fprintf(stderr, "tls_fixture: refusing to run in the machine's own network namespace\n");
        return 2;
    }
    if (!getenv("PRINTSRV_ROOT")) {
        fprintf(stderr, "tls_fixture: PRINTSRV_ROOT must name a board root\n");
        return 2;
    }
    setvbuf(stderr, nullptr, _IONBF, 0);
    const char* address = argc > 1 ? argv[1] : "192.0.2.10";
    ticks_init();
    task_table_reset();
    conn_manager_init();
    // What start-up does before the certificate store is used.
    product_params_read(&product);
    mkdir(board::path(CERT_DIRECTORY).c_str(), 0744);
    tls_init();

    service_add("tlsecho", TLS_SERVICE_PORT, SOCK_STREAM, SERVICE_CONNECTIONS, tls_echo, 0,
                TLS_TASK_STACK);

    fixture_commands_attach(command_line, &quit);
    fixture_serve(address, &quit, report_certgen_end);
    fixture_report("fixture done");
    return 0;
}
