// The step loop of a re-entrant state machine of the access point (the WPA authenticator's
// station machine, the 802.1X authenticator's session): its machines run pass after pass
// until nothing changes, a step asked for while the loop runs is folded into it, and a free
// asked for while the loop runs (a callback that removes the station) waits until the loop
// has ended, so that no pass touches a freed record.
#pragma once

struct StepLoop {
    bool in_step_loop = false;
    bool pending_deinit = false;
};

// Runs pass(machine) while it reports a change and no free is pending. A call made from
// inside the loop returns 0 at once (the running loop goes on). Returns 1 when the machine
// was released at the end of the loop (it must not be touched then), else 0.
template <typename Machine>
int step_loop_run(StepLoop& loop, Machine* machine, bool (*pass)(Machine*),
                  void (*release)(Machine*)) {
    if (loop.in_step_loop) return 0;
    loop.in_step_loop = true;
    while (!loop.pending_deinit && pass(machine)) {
    }
    loop.in_step_loop = false;
    if (!loop.pending_deinit) return 0;
    release(machine);
    return 1;
}

// Releases the machine now, or marks it for release at the end of the running loop. Returns 1
// when the release was deferred.
template <typename Machine>
int step_loop_release(StepLoop& loop, Machine* machine, void (*release)(Machine*)) {
    if (loop.in_step_loop) {
        loop.pending_deinit = true;
        return 1;
    }
    release(machine);
    return 0;
}
