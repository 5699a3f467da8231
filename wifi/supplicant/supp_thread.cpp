#include "wifi/supplicant/supp_thread.h"

#include <csignal>
#include <pthread.h>

void* supp_thread_main(void*) {
    // SIGTERM stays blocked in this thread from its creation on, so a stop sent before the
    // thread got here waits as pending and is taken now.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    int signal_number = 0;
    while (sigwait(&stop, &signal_number) != 0) {
    }
    return nullptr;
}
