#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tul::xmlcompiler {

// How many levels an element tree may nest, the top element being level 1
// and a compile:use counting as a level of its own until it is expanded.
// The expander, the writer and the tree's own copies and destruction recurse
// once per level (the reader does not, but refuses a deeper document before
// it builds it); the deepest of these passes takes about 5.3 KiB of stack
// per level in the sanitizer build (0.3 KiB in a release build), so 256
// levels need about 1.4 MiB of the default 8 MiB main-thread stack. The
// product's descriptions nest at most 11 levels, and the loader reads no
// more than 128 below the top of a record tree, so the bound refuses
// nothing a description needs.
inline constexpr size_t MaxNestingLevels = 256;
inline const std::string NestedTooDeep = "nest more than " + std::to_string(MaxNestingLevels) + " levels deep";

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
