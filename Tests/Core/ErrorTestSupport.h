#pragma once

// Reading an error code's record in tests. Both helpers free the record.

#include "Core/CErrorCodeInfo.h"
#include "StringTestSupport.h"

#include <string>
#include <vector>

namespace tul::test {

// The lines of an error's record, first to last; none for success.
inline std::vector<std::string> takeErrorLines(unsigned long error)
{
    std::vector<std::string> lines;
    if (!error)
        return lines;
    const CErrorCodeInfo* info = errorInfo(error);
    for (int i = 0; i < info->getLineCount(); ++i)
        lines.push_back(toStdString(info->getLine(i)));
    isError(error);
    return lines;
}

// The first line of an error (its message); empty for success.
inline std::string errorMessage(unsigned long error)
{
    if (!error)
        return std::string();
    const std::string line = toStdString(errorInfo(error)->getLine(0));
    isError(error);
    return line;
}

} // namespace tul::test
