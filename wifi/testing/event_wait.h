// How long a Wi-Fi unit test waits on the real clock for an event it expects (a frame, a
// kernel notification, a helper program serving). The wait ends as soon as the event comes;
// the bound is for a loaded machine (the whole suite in parallel under the sanitizers beside
// other builds), where an event that takes milliseconds alone can take many seconds.
#pragma once

namespace wifi_test {

constexpr unsigned EVENT_WAIT_SECONDS = 120;

} // namespace wifi_test
