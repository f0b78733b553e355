#include "store/call_bound.h"

#include "store/monotonic_clock.h"

namespace lumbo {

CallBound::CallBound(int milliseconds) : m_milliseconds(milliseconds > 0 ? milliseconds : 0) { Restart(); }

void CallBound::Restart() { m_deadlineSeconds = MonotonicSeconds() + m_milliseconds / 1000.0; }

int CallBound::ProgressHandler(void* bound) {
    auto* self = static_cast<CallBound*>(bound);
    if (MonotonicSeconds() < self->m_deadlineSeconds) return 0;
    self->m_cut = true;
    return 1;
}

}  // namespace lumbo
