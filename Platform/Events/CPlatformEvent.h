#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tul {

// A four-character code ("tulx") as the 32-bit number that event classes,
// kinds and parameter names are: the first character in the top byte.
constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// An event of the main thread's event loop: its class and kind, and 32-bit
// parameters by name.
class CPlatformEvent {
public:
    CPlatformEvent(uint32_t eventClass, uint32_t eventKind) : eventClass(eventClass), eventKind(eventKind) {}

    uint32_t getClass() const { return eventClass; }
    uint32_t getKind() const { return eventKind; }

    // Sets a parameter, replacing an earlier value of the same name.
    void setParameter(uint32_t name, uint32_t value)
    {
        for (auto& parameter : parameters)
            if (parameter.first == name) {
                parameter.second = value;
                return;
            }
        parameters.emplace_back(name, value);
    }
    // False when the event has no parameter of that name.
    bool getParameter(uint32_t name, uint32_t& value) const
    {
        for (const auto& parameter : parameters)
            if (parameter.first == name) {
                value = parameter.second;
                return true;
            }
        return false;
    }

private:
    uint32_t eventClass;
    uint32_t eventKind;
    std::vector<std::pair<uint32_t, uint32_t>> parameters;
};

} // namespace tul
