#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tul::xmlcompiler {

// One element of a text description as the parser read it: tag, attributes
// in document order, child elements in document order. Text is not kept: a
// description carries everything in attributes.
struct XmlElement {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
    long line = 0; // of the start tag, for messages
};

} // namespace tul::xmlcompiler
