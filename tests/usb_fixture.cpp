// usb_fixture: the printer ports as the daemon runs them (the port factory, the task
// "usb_printer_portd", the port daemon "portd", the connection manager's poll and the port
// status poll), with jobs written through a logical printer the way a print service does.
// No print protocol exists yet to carry a job in from the network, so tests/e2e/test_usb.py
// drives this program instead, on a simulated board with the simulated printer.
//
// It reports on standard output, one line per event:
//   "port connected=C status=SSSS kind=K serial=S id=TEXT"
//                                          whenever port 0 changes (polled every 10 ticks):
//                                          K the active object's kind (4: a 1284.4 engine),
//                                          S the serial number the PJL parser read
//   "relay R"                               a relayed web connection ended (R 1: the
//                                          printer's side ended it)
//   "job-state ID STATE"                    every job state change (the job listeners)
//   "job-end ID STATE BYTES"                when a job's task ends it
//   "text TEXT"                             the port's status text, on request
// and takes commands on standard input:
//   "job FILE BLOCK"   print FILE through logical printer 1 in blocks of BLOCK bytes
//   "param NAME VALUE" set a parameter (params_set, forced)
//   "servicepage"      print the service page on logical printer 1, then report
//                      "servicepage done" (no caller of the service page exists yet)
//   "text"             report the port's status text
//   "query CODE"       ask port 0 query CODE from a task: "query CODE R HEX" (R the result;
//                      HEX the EPSON status bytes for 5, the number for 2, 200 and 300)
//   "exchanges N"      start N tasks at once that each run one exchange with port 0's
//                      printer, alternately the port daemon's keep-alive and a status query
//                      over the printer's own SNMP (hrMemorySize): "exchange K keep-alive R"
//                      (R 1: the link answered) or "exchange K status S" (S the SNMP status)
// and relays a TCP connection to 127.0.0.1:9137 to the printer's web channel (a QAMP
// printer behind a 1284.4 engine), as the web interface's printer pass-through does.
//   "quit"             shut the ports down (the printer is released), then end
#include "core/gpio.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/task.h"
#include "core/ticks.h"
#include "core/timer.h"
#include "net/link/net_poll.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"
#include "net/socket/service_table.h"
#include "net/socket/sock_io.h"
#include "net/stream/conn_stream.h"
#include "printer/dot4/dot4_engine.h"
#include "printer/job/job_events.h"
#include "printer/job/job_road.h"
#include "printer/pages/status_page.h"
#include "printer/port/port_factory.h"
#include "printer/port/port_snmp.h"
#include "printer/port/ports.h"
#include "printer/port/status_poll.h"
#include "tests/fixture/fixture_support.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

bool quit = false;

void listener_body(intptr_t, intptr_t);
JobListener listener(listener_body, "jobwatch", 1024);

// The listener's task is made with its first event (no arguments).
void listener_body(intptr_t, intptr_t) {
    for (;;) {
        JobEvent event;
        while (job_listener_take(&listener, &event))
            fixture_report("job-state %d %d", event.job_id, event.state);
        task_wait(EV_MESSAGE, 0);
    }
}

// Reports and argument of the print task.
struct PrintRequest {
    std::string file;
    size_t block = 4096;
};

// Everything with a destructor lives here: task_exit runs none.
void print_job(const PrintRequest& request) {
    std::ifstream input(request.file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    ServiceJob job({0, JOB_KIND_TCP, request.file.c_str(), "fixture", "localhost"});
    // As a print service does, the job waits while the printer is busy (for a while).
    int tries = 0;
    ClaimResult claimed = job.claim(0, {ClaimRetry::WhileClientLives,
                                        [](void* count) {
                                            task_wait(0, 10);
                                            return ++*static_cast<int*>(count) < 500;
                                        },
                                        &tries});
    if (claimed != ClaimResult::Claimed) {
        fixture_report("job-refused %d", int(claimed));
        job.discard();
        return;
    }
    for (size_t offset = 0; offset < data.size(); offset += request.block) {
        size_t length = std::min(request.block, data.size() - offset);
        if (!job.write_bytes(data.data() + offset, length)) break;
    }
    job.end();
    fixture_report("job-end %d %d %llu", job.record()->id, job.record()->state,
                   static_cast<unsigned long long>(job.record()->bytes));
}

void print_task(intptr_t argument, intptr_t) {
    auto* request = reinterpret_cast<PrintRequest*>(argument);
    print_job(*request);
    delete request;
    task_exit();
}

void servicepage_task(intptr_t, intptr_t) {
    servicepage_print(0);
    fixture_report("servicepage done");
    task_exit();
}

// The shutdown task's port step: the USB task releases the printer on its way out.
void quit_task(intptr_t, intptr_t) {
    ports_shutdown(0);
    quit = true;
    task_exit();
}

void report_text() {
    char text[2048] = "";
    PortQuery query;
    query.text = text;
    query.capacity = sizeof text;
    peripheral_query(port_active(0), 0, QUERY_STATUS_TEXT, query);
    fixture_report("text %s", text);
}

// Asks port 0 a query from a task, as the web pages, SNMP and ENPC do.
void query_task(intptr_t code, intptr_t) {
    uint8_t buffer[512];
    DataBlock block;
    block.data = buffer;
    block.size = sizeof buffer;
    uint32_t number = 0;
    PortQuery query;
    query.out = code == QUERY_EPSON_STATUS ? static_cast<void*>(&block) : &number;
    int result = port_query(0, int(code), query);
    std::string hex;
    char digits[12];
    if (code == QUERY_EPSON_STATUS) {
        for (int n = 0; result == 0 && n < block.length; ++n) {
            snprintf(digits, sizeof digits, "%02x", buffer[n]);
            hex += digits;
        }
    } else {
        snprintf(digits, sizeof digits, "%08x", number);
        hex = digits;
    }
    fixture_report("query %d %d %s", int(code), result, hex.c_str());
    task_exit();
}

// One exchange with port 0's printer, beside others: even tasks the keep-alive, odd ones a
// status query.
void exchange_task(intptr_t number, intptr_t) {
    if (number % 2 == 0) {
        fixture_report("exchange %d keep-alive %d", int(number), port_active(0)->link_check());
    } else {
        static constexpr uint8_t MEMORY_SIZE[] = {0x2B, 6, 1, 2, 1, 25, 2, 2, 0};
        SnmpOid oid;
        oid.length = uint8_t(sizeof MEMORY_SIZE);
        memcpy(oid.content, MEMORY_SIZE, sizeof MEMORY_SIZE);
        SnmpValue value;
        fixture_report("exchange %d status %d", int(number), port_snmp_get(&oid, &value, 0));
    }
    task_exit();
}

void command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "job") {
        auto* request = new PrintRequest;
        words >> request->file >> request->block;
        if (request->block == 0) request->block = 4096;
        if (task_create(print_task, 2048, reinterpret_cast<intptr_t>(request), 0, "print") < 0) {
            fixture_report("job-refused task");
            delete request;
        }
    } else if (verb == "param") {
        std::string name, value;
        words >> name;
        std::getline(words >> std::ws, value);
        fixture_report("param %s %d", name.c_str(),
                       params_set(name.c_str(), value.c_str(), PARAMS_FORCE));
    } else if (verb == "servicepage") {
        if (task_create(servicepage_task, PAGE_TASK_STACK, 0, 0, "SPg5") < 0)
            fixture_report("servicepage refused");
    } else if (verb == "text") {
        report_text();
    } else if (verb == "query") {
        int code = 0;
        words >> code;
        task_create(query_task, 2048, code, 0, "query");
    } else if (verb == "exchanges") {
        int count = 0;
        words >> count;
        for (int n = 0; n < count; ++n)
            task_create(exchange_task, 2048, n, 0, "exchange");
    } else if (verb == "quit") {
        if (task_create(quit_task, 2048, 0, 0, "shutdown") < 0) quit = true;
    }
}

// Reports port 0 when its connection, status word or device ID changed.
void watch_port() {
    static std::string last;
    char line[700];
    snprintf(line, sizeof line, "port connected=%d status=%04x kind=%d serial=%s id=%s",
             port_connected(0) ? 1 : 0, port_status_word(0), port_active(0)->kind,
             port_pjl_serial(0).c_str(), port_device_id(0).c_str());
    if (last == line) return;
    last = line;
    fixture_report("%s", line);
}

// A web client's connection to the printer's own web pages, through the 1284.4 engine.
void relay_task(intptr_t socket_argument, intptr_t) {
    auto* socket = reinterpret_cast<ConnSocket*>(socket_argument);
    PeripheralIO* active = port_active(0);
    if (active->kind == PORT_OBJECT_DOT4 && active->has_web_channel()) {
        auto* engine = static_cast<Dot4Engine*>(active);
        int handle = engine->open_channel(HANDLE_READ | HANDLE_WRITE, DOT4_SELECT_WEB);
        if (handle > 0) {
            ConnStream stream;
            stream_attach(&stream, socket, nullptr);
            fixture_report("relay %d", dot4_http_relay(engine, &stream) ? 1 : 0);
            stream.socket = nullptr; // closed below, as every other connection of the fixture
            engine->close_channel(handle);
        } else {
            fixture_report("relay no-channel");
        }
    } else {
        fixture_report("relay no-engine");
    }
    sock_shutdown_graceful(socket);
    delete socket;
    task_exit();
}

} // namespace

int main() {
    if (!fixture_in_test_namespace()) {
        fprintf(stderr, "usb_fixture: refusing to run in the machine's own network namespace\n");
        return 2;
    }
    if (!getenv("PRINTSRV_ROOT")) {
        fprintf(stderr, "usb_fixture: PRINTSRV_ROOT must name a board root\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ticks_init();
    task_table_reset();
    conn_manager_init();
    params_init();
    gpio_open();
    job_listener_add(&listener);

    fixture_commands_attach(command, &quit);
    service_add("relay", 9137, SOCK_STREAM, SERVICE_CONNECTIONS, relay_task, 0, 2048);
    param_block.ip_addr = inet_addr("127.0.0.1");
    net_set_interface_up(true);

    ports_init();
    fixture_report("fixture ready");
    Tick next_watch = ticks_now();
    while (!quit) {
        Tick now = ticks_now();
        port_status_poll();
        fixture_main_loop_pass();
        if (tick_reached(now, next_watch)) {
            next_watch = tick_add(now, 10);
            watch_port();
        }
    }
    fixture_report("fixture done");
    return 0;
}
