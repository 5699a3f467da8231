// Radio works until the scanning work lands: a plain one-at-a-time queue, enough for a
// connection attempt to run as a work.
#include "wifi/supplicant/scan/radio_work.h"

#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>
#include <new>

namespace {

bool radio_busy(const SharedRadio* radio) {
    for (RadioWork* work = radio->work.head; work; work = work->next)
        if (work->started) return true;
    return false;
}

} // namespace

int radio_work_add(SuppIface* iface, unsigned int freq, const char* type, int front,
                   RadioWorkCallback cb, void* ctx) {
    auto* work = new (std::nothrow) RadioWork{};
    if (!work) return -1;
    work->freq = freq;
    work->type = type;
    work->iface = iface;
    work->cb = cb;
    work->ctx = ctx;
    os_clock_now(&work->time);
    if (front)
        iface->radio->work.push_front(work);
    else
        iface->radio->work.push_back(work);
    radio_work_kick(iface);
    return 0;
}

void radio_work_kick(SuppIface* iface) {
    if (!iface->radio || iface->radio->work.empty()) return;
    eloop_remove_timeouts(radio_work_run_next, iface->radio, nullptr);
    eloop_add_timeout(0, 0, radio_work_run_next, iface->radio, nullptr);
}

void radio_work_run_next(void* context, void*) {
    auto* radio = static_cast<SharedRadio*>(context);
    RadioWork* work = radio->work.head;
    if (!work || radio_busy(radio)) return;
    work->started = 1;
    os_clock_now(&work->time);
    radio->num_active_works++;
    work->cb(work, 0);
}

void radio_work_drop(RadioWork* work) {
    SharedRadio* radio = work->iface->radio;
    if (work->started && radio->num_active_works) radio->num_active_works--;
    radio->work.unlink(work);
    delete work;
}

void radio_work_finish(RadioWork* work) {
    SuppIface* iface = work->iface;
    bool started = work->started;
    radio_work_drop(work);
    if (started) radio_work_kick(iface);
}

void radio_work_remove_all(SuppIface* iface, const char* type, int all_ifaces) {
    if (!iface->radio) return;
    for (RadioWork* work = iface->radio->work.head; work;) {
        RadioWork* next = work->next;
        if ((!type || strcmp(work->type, type) == 0) && (all_ifaces || work->iface == iface)) {
            work->cb(work, 1);
            radio_work_drop(work);
        }
        work = next;
    }
    radio_work_kick(iface);
}

RadioWork* radio_work_find(SuppIface* iface, const char* type) {
    if (!iface->radio) return nullptr;
    for (RadioWork* work = iface->radio->work.head; work; work = work->next)
        if (work->iface == iface && strcmp(work->type, type) == 0) return work;
    return nullptr;
}

int radio_shared_freqs(SuppIface*, int*, unsigned int) {
    return 0;
}
