// The port daemon "portd": watches every physical printer port, sets a port up when its
// printer appears (start, vendor preparation, and the 1284.4 engine or PJL parser where the
// printer speaks them), keeps the active-port table, and takes the port down again when
// the printer goes away. The 1284.4 mode detection lives here too.
#pragma once

#include <cstdint>

class PeripheralIO;

// Results of dot4_mode_detect.
enum Dot4Mode : int {
    DOT4_MODE_STANDARD = 1,       // IEEE 1284.4: the standard engine
    DOT4_MODE_EPSON_D4 = 2,       // EPSON "D4": the EPSON D4 engine
    DOT4_MODE_NONE = 3,           // no engine
    DOT4_MODE_LABEL_PARALLEL = 4, // a label printer's parallel port speaks the services
    DOT4_MODE_QAMP = 5,           // the label-printer family over 1284.4: the QAMP engine
};

// The "1284.4DL:" values the last detection left for the engine made next (defaults 0x4D
// and 0x4E for HP printers; 0 otherwise).
extern uint32_t dot4_link_values[2];

// Which 1284.4 variant the printer on the port speaks, from the port kind and the device
// ID (see Dot4Mode). Also sets dot4_link_values.
int dot4_mode_detect(PeripheralIO* port);

// Makes the 1284.4 engine of a mode (1, 2 or 5) stacked on the physical port, or nullptr
// when there is none for the mode. The engines register it; while none is registered no
// port is driven in 1284.4 mode.
using Dot4EngineFactory = PeripheralIO* (*)(PeripheralIO* lower, int mode);
void dot4_engine_factory_set(Dot4EngineFactory factory);

// Body of the task "portd" (stack 1024 units, arguments unused). A second instance ends at
// once. It ends at the stop event (EV_STOP) of the port shutdown.
void port_daemon_task(intptr_t argument1, intptr_t argument2);

// The port daemon's task id, -1 while it does not run. An engine posts EV_TIMEOUT to it
// when a printer leaves 1284.4 mode, to end its wait early.
int port_daemon_task_id();
