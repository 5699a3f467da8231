// Task ping-pong through the scheduler: one round is a post, a wait and two stack switches
// in each direction, as the main loop runs them. The peer is the same ping-pong between two
// ucontext contexts (swapcontext), the C library's own context switch.
#include "core/task.h"

#include <benchmark/benchmark.h>
#include <ucontext.h>

namespace {

constexpr uint32_t PING = 0x4;
constexpr uint32_t PONG = 0x8;
int ping_id;
int pong_id;
volatile bool running;

void ping_body(intptr_t, intptr_t) {
    while (running) {
        task_post(pong_id, PING);
        task_wait(PONG, 0);
    }
    task_exit();
}

void pong_body(intptr_t, intptr_t) {
    for (;;) {
        if (task_wait(PING | EV_STOP, 0) & EV_STOP)
            task_exit();
        task_post(ping_id, PONG);
    }
}

void BM_TaskPingPong(benchmark::State& state) {
    task_table_reset();
    running = true;
    ping_id = task_create(ping_body, 256, 0, 0, "ping");
    pong_id = task_create(pong_body, 256, 0, 0, "pong");
    for (auto _ : state) {
        scheduler_step(); // ping posts and waits
        scheduler_step(); // pong answers and waits
    }
    running = false;
    task_post(pong_id, EV_STOP);
    task_post(ping_id, PONG);
    while (!scheduler_idle())
        scheduler_step();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskPingPong);

ucontext_t main_context;
ucontext_t ping_context;
ucontext_t pong_context;
char ping_stack[64 * 1024];
char pong_stack[64 * 1024];

void ucontext_ping() {
    for (;;) {
        swapcontext(&ping_context, &pong_context);
        swapcontext(&ping_context, &main_context);
    }
}

void ucontext_pong() {
    for (;;)
        swapcontext(&pong_context, &ping_context);
}

void BM_UcontextPingPong(benchmark::State& state) {
    getcontext(&ping_context);
    ping_context.uc_stack = {ping_stack, 0, sizeof ping_stack};
    ping_context.uc_link = &main_context;
    makecontext(&ping_context, ucontext_ping, 0);
    getcontext(&pong_context);
    pong_context.uc_stack = {pong_stack, 0, sizeof pong_stack};
    pong_context.uc_link = &main_context;
    makecontext(&pong_context, ucontext_pong, 0);
    for (auto _ : state)
        swapcontext(&main_context, &ping_context); // main -> ping -> pong -> ping -> main
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UcontextPingPong);

} // namespace

BENCHMARK_MAIN();
