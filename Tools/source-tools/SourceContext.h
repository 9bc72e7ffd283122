#pragma once

// What the build tools that read text sources with the system's classes
// share: reporting an element of the source by file and line, its
// attributes and children, and the system's texts and errors in messages.

#include "Core/CErrorCodeInfo.h"
#include "Core/CString.h"
#include "DescriptionError.h"
#include "XmlElement.h"

#include <charconv>
#include <string>
#include <vector>

namespace tul::sourcetools {

using xmlcompiler::DescriptionError;
using xmlcompiler::XmlElement;

// Reports what is wrong with an element of the source.
struct CSourceContext {
    const std::string& fileName;

    [[noreturn]] void fail(const XmlElement& element, const std::string& message) const
    {
        throw DescriptionError::at(fileName, element.line, message);
    }

    const std::string* findAttribute(const XmlElement& element, const char* name) const
    {
        for (const auto& [key, value] : element.attributes)
            if (key == name)
                return &value;
        return nullptr;
    }

    const std::string& requireAttribute(const XmlElement& element, const char* name) const
    {
        const std::string* value = findAttribute(element, name);
        if (!value)
            fail(element, "<" + element.tag + "> needs the attribute \"" + name + "\"");
        return *value;
    }

    // The attribute as a number of type T (int or double); fallback when it
    // is missing. A value that is not wholly a number fails.
    template <typename T>
    T number(const XmlElement& element, const char* name, T fallback) const
    {
        const std::string* text = findAttribute(element, name);
        return text ? parse<T>(element, name, *text) : fallback;
    }
    template <typename T>
    T requireNumber(const XmlElement& element, const char* name) const
    {
        return parse<T>(element, name, requireAttribute(element, name));
    }

    // The children, each of which must have that tag.
    const std::vector<XmlElement>& children(const XmlElement& element, const char* tag) const
    {
        for (const XmlElement& child : element.children)
            if (child.tag != tag)
                fail(child, "<" + element.tag + "> holds only <" + tag + ">, not <" + child.tag + ">");
        return element.children;
    }

private:
    template <typename T>
    T parse(const XmlElement& element, const char* name, const std::string& text) const
    {
        T value{};
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            fail(element, std::string(name) + " \"" + text + "\" is not a number");
        return value;
    }
};

// Messages are ASCII: other characters keep their low 8 bits.
inline std::string messageLine(unsigned long error, int line)
{
    const CString narrow = errorInfo(error)->getLine(line).convertToASCII();
    return std::string(narrow.getChars(), size_t(narrow.getLength()));
}

inline CString toCString(const std::string& utf8)
{
    CString text;
    text.assignUTF8(reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    return text;
}

// Turns a system error met while writing path into the tool's exception,
// with every line of the error, and takes the error off the thread.
[[noreturn]] inline void failWith(unsigned long error, const std::string& path)
{
    std::string message = path + ": cannot write:";
    for (int i = 0; i < errorInfo(error)->getLineCount(); ++i)
        message.append(" ").append(messageLine(error, i));
    isError(error);
    throw DescriptionError(message);
}

} // namespace tul::sourcetools
