#pragma once

#include "recorder/common/EventLog.h"

#include <exception>
#include <utility>

// Slots run inside other objects' event handlers: nothing may leave them as an exception.
// Wraps a slot so that an exception is logged and ends there.
template <typename F> auto guarded(F function)
{
    return [function](auto&&... arguments) {
        try {
            function(std::forward<decltype(arguments)>(arguments)...);
        } catch (const std::exception& error) {
            WriteLog("MAIN_MSG: command failed: %s", error.what());
        } catch (...) {
            WriteLog("MAIN_MSG: command failed");
        }
    };
}
