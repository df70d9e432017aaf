#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Runs the GUI thread's event loop until the condition holds; false when it still does
// not at the limit. The default bound is generous for a loaded machine.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs the event loop for a while (for checks that something does NOT happen).
void pumpFor(std::chrono::milliseconds duration);

} // namespace testsupport
