/*
 * Orders delays by class first and by value within a class: 50, 300, 0, -2, -1.
 */
#include "models/delay_state.h"

namespace mv {

namespace {
int delayClass(int delay) {
    return delay > 0 ? 0 : delay == 0 ? 1 : 2;
}
} // namespace

int DelayState::compareTo(const DelayState &other) const {
    const int a = delayClass(delay);
    const int b = delayClass(other.delay);
    if (a != b) return a < b ? -1 : 1;
    if (delay == other.delay) return 0;
    return delay < other.delay ? -1 : 1;
}

} // namespace mv
