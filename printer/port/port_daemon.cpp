#include "printer/port/port_daemon.h"

#include "core/param_block.h"
#include "core/task.h"
#include "printer/pjl/pjl_parser.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/ports.h"

#include <cctype>
#include <cstdio>
#include <cstring>

uint32_t dot4_link_values[2];

namespace {

constexpr int32_t PASS_TICKS = 200;
constexpr int PROBE_PASSES = 2; // probed every third pass

int daemon_task = -1;
Dot4EngineFactory engine_factory = nullptr;

struct PortWatch {
    bool attached = false;
    int countdown = 0;
};

bool is_letter(char c) {
    return isalpha(static_cast<unsigned char>(c)) != 0;
}

// "D4" as a token of its own in the command set: "D4" or "D4L3", with no letter before it
// and none after the token.
bool has_d4_token(const char* command_set) {
    for (const char* found = strstr(command_set, "D4"); found; found = strstr(found + 1, "D4")) {
        int token = found[2] == 'L' && found[3] == '3' ? 4 : 2;
        bool letter_before = found > command_set && is_letter(found[-1]);
        if (!letter_before && !is_letter(found[token])) return true;
    }
    return false;
}

bool engine_mode(int mode) {
    return mode == DOT4_MODE_STANDARD || mode == DOT4_MODE_EPSON_D4 || mode == DOT4_MODE_QAMP;
}

// Stacks the engine of the mode on the physical port; false when there is none or it did
// not connect (the physical port is then restarted and works without 1284.4).
PeripheralIO* stack_engine(int index, PeripheralIO* physical, int mode) {
    if (!engine_factory || !engine_mode(mode)) return nullptr;
    PeripheralIO* engine = engine_factory(physical, mode);
    if (!engine) return nullptr;
    port_set_active(index, engine);
    engine->start();
    if (engine->connected) return engine;
    port_set_active(index, physical);
    engine->stop();
    port_free(engine);
    physical->stop();
    physical->start();
    // The restarted port is prepared anew, now for plain printing: unprepared, it would
    // refuse every job.
    if (physical->connected) physical->vendor_prepare(1);
    return nullptr;
}

void probe(int index, PortWatch* watch) {
    PeripheralIO* physical = physical_ports[index];
    physical->start();
    bool no_dot4 = true;
    if (param_block.pp[index].ieee1284_4) {
        int mode = dot4_mode_detect(physical);
        // Without an engine to stack, a 1284.4 printer is driven plainly.
        no_dot4 = mode == DOT4_MODE_NONE || (engine_mode(mode) && !engine_factory);
    }
    task_yield();
    if (!physical->connected) {
        physical->stop();
        return;
    }
    PeripheralIO* active = physical;
    if (physical->vendor_prepare(no_dot4 ? 1 : 0) >= 0 && !no_dot4) {
        if (PeripheralIO* engine = stack_engine(index, physical, dot4_mode_detect(physical)))
            active = engine;
    }
    if (param_block.pp[index].pjl && strstr(active->command_set, "PJL")) {
        int mode = dot4_mode_detect(active);
        bool services = mode == DOT4_MODE_STANDARD || mode == DOT4_MODE_EPSON_D4 ||
                        mode == DOT4_MODE_LABEL_PARALLEL || mode == DOT4_MODE_QAMP;
        // A printer that could speak 1284.4 but is driven plainly has no engine either.
        bool no_engine = !services || (engine_mode(mode) && active == physical);
        pjl_parser_attach(active, no_engine);
    }
    if (active->family == FAMILY_EPSON) {
        PortQuery query;
        peripheral_query(active, 0, QUERY_EPSON_RESTART, query);
    }
    port_set_active(index, active);
    watch->attached = true;
}

// The printer of an attached port went away, or brought a device ID it had not: the port
// is taken down, so that the next pass sets it up again. The stopped physical port stays
// in the table: it answers like an empty slot (status 0x0200, no device ID) but refuses
// print data, so a job sent meanwhile is aborted instead of dropped as printed.
void take_down(int index, PortWatch* watch) {
    int held = port_table_lock_take();
    PeripheralIO* active = port_active(index);
    PeripheralIO* physical = physical_ports[index];
    if (active != port_dummy()) active->stop();
    port_set_active(index, physical);
    if (held) port_table_lock_release();
    if (active != physical && active != port_dummy()) port_free(active);
    watch->attached = false;
    watch->countdown = 0;
}

void link_test(int index, PortWatch* watch) {
    bool had_id = port_physical_kind(index) == PORT_OBJECT_LUVO || !port_device_id(index).empty();
    int up = port_active(index)->link_check();
    if (!up || (!had_id && !port_device_id(index).empty())) take_down(index, watch);
}

} // namespace

int dot4_mode_detect(PeripheralIO* port) {
    dot4_link_values[0] = dot4_link_values[1] = 0;
    if (port->kind == PORT_OBJECT_QAMP) return DOT4_MODE_STANDARD;
    bool parallel = port->kind == PORT_OBJECT_PARALLEL;
    if (parallel && port->qamp_capable()) return DOT4_MODE_LABEL_PARALLEL;
    switch (port->family) {
    case FAMILY_HP: {
        int index = port->port_index;
        if (parallel && index >= 0 && index < PP_COUNT && !param_block.pp[index].ecp)
            return DOT4_MODE_NONE;
        dot4_link_values[0] = 0x4D;
        dot4_link_values[1] = 0x4E;
        const char* key = strstr(port->device_id, "1284.4DL:");
        if (!key) return DOT4_MODE_NONE;
        unsigned first, second;
        int read = sscanf(key + 9, "%x,%x", &first, &second);
        if (read >= 1) dot4_link_values[0] = first;
        if (read >= 2) dot4_link_values[1] = second;
        return DOT4_MODE_STANDARD;
    }
    case FAMILY_EPSON:
        return has_d4_token(port->command_set) ? DOT4_MODE_EPSON_D4 : DOT4_MODE_NONE;
    case FAMILY_LABEL:
        if (port->qamp_capable())
            return strstr(port->command_set, "QAMP") ? DOT4_MODE_QAMP : DOT4_MODE_NONE;
        return DOT4_MODE_NONE;
    default:
        return DOT4_MODE_NONE;
    }
}

void dot4_engine_factory_set(Dot4EngineFactory factory) {
    engine_factory = factory;
}

int port_daemon_task_id() {
    return daemon_task;
}

void port_daemon_task(intptr_t, intptr_t) {
    const Task* recorded = task_entry(daemon_task);
    if (daemon_task != task_current() && recorded && recorded->state != TaskState::Free &&
        recorded->body == port_daemon_task)
        task_exit();
    daemon_task = task_current();
    PortWatch watches[PORT_SLOTS];
    for (;;) {
        for (int index = 0; index < port_count(); ++index) {
            if (!port_table_lock_take()) continue;
            if (task_poll_events(EV_STOP)) {
                port_table_lock_release();
                daemon_task = -1;
                task_exit();
            }
            PortWatch& watch = watches[index];
            if (!watch.attached && --watch.countdown < 0) {
                watch.countdown = PROBE_PASSES;
                PeripheralIO* physical = physical_ports[index];
                if (physical && physical != port_dummy()) probe(index, &watch);
            }
            port_table_lock_release();
            if (watch.attached) link_test(index, &watch);
        }
        if (task_wait(EV_STOP | EV_TIMEOUT, PASS_TICKS) & EV_STOP) break;
    }
    daemon_task = -1;
    task_exit();
}
