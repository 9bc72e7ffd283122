#pragma once

#include <stdexcept>
#include <string>

namespace tul::xmlcompiler {

// A description that cannot be compiled. The text is complete: it starts
// with the file and, where there is one, the line ("Data/UI.xml:12: ...").
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    static DescriptionError at(const std::string& fileName, long line, const std::string& message)
    {
        return DescriptionError(fileName + ":" + std::to_string(line) + ": " + message);
    }
};

} // namespace tul::xmlcompiler
