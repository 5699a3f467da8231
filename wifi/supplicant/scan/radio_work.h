// Radio works as the rest of the supplicant core uses them: removing the works of an
// interface, ending one, and the timeout that starts the next work of a radio.
//
// Until radio works land, no work is ever queued.
#pragma once

struct RadioWork;
struct SharedRadio;
struct SuppIface;

// Removes the interface's works of the type (nullptr: every type), started ones too; with
// all_ifaces, those of every interface on its radio.
void radio_work_remove_all(SuppIface* iface, const char* type, int all_ifaces);

// The owner is done with the work.
void radio_work_finish(RadioWork* work);

// The timeout handler that starts the next work of a radio (first context: the radio).
void radio_work_run_next(void* radio, void* unused);
