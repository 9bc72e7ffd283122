#pragma once

#include "XmlElement.h"

#include <string>
#include <string_view>

namespace tul::xmlcompiler {

// Parses a text description into its element tree; names and values come out
// as UTF-8 whatever the document's declared encoding. Throws DescriptionError
// for malformed XML, for text outside attributes, for a document type
// declaration (a description needs no DTD, and one could hide entities that
// the parser would silently skip) and for elements nested deeper than
// MaxNestingLevels.
XmlElement readXml(std::string_view text, const std::string& fileName);

} // namespace tul::xmlcompiler
