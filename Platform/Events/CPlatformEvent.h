#pragma once

#include "Platform/FourCharCode.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tul {

using ::fourCharCode;

// A point of an event, in global screen pixels (y grows downwards).
struct CEventPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CEventPoint&) const = default;
};

// An event of the main thread's event loop: its class and kind, and typed
// parameters by name. A parameter is read only as the type it was set with,
// as a platform refuses a parameter asked for in another type.
class CPlatformEvent {
public:
    // The types a parameter may have: 32-bit values (indices, modifiers,
    // click counts, key codes), a signed 32-bit wheel delta, a 16-bit mouse
    // button or wheel axis, a 64-bit tracking-area id, a point, UTF-16 text
    // and a drawing context.
    using CValue = std::variant<uint32_t, int32_t, uint16_t, uint64_t, CEventPoint, std::u16string, void*>;

    CPlatformEvent(uint32_t eventClass, uint32_t eventKind) : eventClass(eventClass), eventKind(eventKind) {}

    uint32_t getClass() const { return eventClass; }
    uint32_t getKind() const { return eventKind; }

    // Sets a parameter, replacing an earlier value of the same name.
    template <class T>
    void set(uint32_t name, T value)
    {
        for (auto& parameter : parameters)
            if (parameter.first == name) {
                parameter.second = CValue(std::move(value));
                return;
            }
        parameters.emplace_back(name, CValue(std::move(value)));
    }
    // False, out unchanged, when the event has no parameter of that name or
    // it has another type.
    template <class T>
    bool get(uint32_t name, T& out) const
    {
        for (const auto& parameter : parameters)
            if (parameter.first == name) {
                const T* value = std::get_if<T>(&parameter.second);
                if (!value)
                    return false;
                out = *value;
                return true;
            }
        return false;
    }

    // The 32-bit unsigned parameter of the system's own events.
    void setParameter(uint32_t name, uint32_t value) { set(name, value); }
    bool getParameter(uint32_t name, uint32_t& value) const { return get(name, value); }

private:
    uint32_t eventClass;
    uint32_t eventKind;
    std::vector<std::pair<uint32_t, CValue>> parameters;
};

} // namespace tul
