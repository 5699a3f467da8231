// Radio works: the queue of a physical radio's uses (a scan, a connection attempt, a Wi-Fi
// Direct listen, an off-channel frame, an external job). A work waits in its radio's queue
// until the start rules let it run, keeps the radio until its owner finishes it, and is told
// (deinit 1) when it is removed instead. Works start only from a 0-second timeout, never
// inside the call that queued or finished one.
#pragma once

#include "wifi/helpers/os_services.h"

#include <cstdint>

struct SharedRadio;
struct SuppIface;
struct RadioWork;

// The bands a work needs (RadioWork::bands).
constexpr unsigned int BAND_2_4_GHZ = 0x1;
constexpr unsigned int BAND_5_GHZ = 0x2;
constexpr unsigned int BAND_60_GHZ = 0x4;

// Called with deinit 0 when the work starts, with deinit 1 when it is removed (queued or
// running); on deinit 1 the callback frees the work's context.
using RadioWorkCallback = void (*)(RadioWork* work, int deinit);

struct RadioWork {
    RadioWork* next; // in the radio's queue
    RadioWork* prev;
    unsigned int freq; // MHz; 0 when not tied to one frequency
    const char* type;  // "scan", "connect", ...; owned by whoever queued the work
    SuppIface* iface;
    RadioWorkCallback cb;
    void* ctx; // owned by the work's creator
    unsigned int started;
    OsTime time; // queued, then started
    unsigned int bands;
};

// Queues a work at the back (front: at the front); 0, or -1 when out of memory (the caller
// then frees its context).
int radio_work_add(SuppIface* iface, unsigned int freq, const char* type, int front,
                   RadioWorkCallback cb, void* ctx);

// The owner is done with the work: it is freed, and the radio's next work may start.
void radio_work_finish(RadioWork* work);

// Removes the interface's works of the type (nullptr: every type), started ones too, each
// told with deinit 1; with all_ifaces, those of every interface on its radio.
void radio_work_remove_all(SuppIface* iface, const char* type, int all_ifaces);

// The first work of the interface with that type, started or not; nullptr when none.
RadioWork* radio_work_find(SuppIface* iface, const char* type);

// Schedules a start attempt on the interface's radio (never inside the caller).
void radio_work_kick(SuppIface* iface);

// The timeout handler that starts works (first context: the radio).
void radio_work_run_next(void* radio, void* unused);

// Unlinks and frees the work without telling its callback; its context is left alone.
void radio_work_drop(RadioWork* work);

// The band of a frequency: below 3000 MHz 2.4 GHz, up to 50000 MHz 5 GHz, above 60 GHz.
unsigned int supp_band_of_freq(int freq);

// The bands of a zero-terminated frequency list; without a list, the bands of the
// interface's hardware modes that have channels.
unsigned int supp_bands_of_freqs(SuppIface* iface, const int* freqs);

// Usage flags of radio_shared_freqs_data.
constexpr unsigned int SHARED_FREQ_STATION = 0x1;
constexpr unsigned int SHARED_FREQ_P2P_CLIENT = 0x2;

struct SharedFreqData {
    int freq;
    unsigned int flags;
};

// The frequencies in use by the interfaces on the radio (at most n, each once, with how
// they are used): the count.
int radio_shared_freqs_data(SuppIface* iface, SharedFreqData* data, unsigned int n);

// The same, frequencies only: the count, or -1 when out of memory.
int radio_shared_freqs(SuppIface* iface, int* freqs, unsigned int n);
