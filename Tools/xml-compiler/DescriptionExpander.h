#pragma once

#include "XmlElement.h"

#include <cstdint>
#include <string>

namespace tul::xmlcompiler {

// Expands the compiler's shorthands in a text description, so that what
// follows sees only the elements the loader makes objects of. Two kinds of
// declaration, each a direct child of the top element, in any place among
// its children (they are removed and take effect over the whole document):
//
//   <compile:defaults tag="ui:textview" is-read-only="true" text-color="/Text"/>
//
// Every element of the tag, template roots and fragment output included,
// gets each of these attributes that it does not give itself. One
// declaration per tag; a default cannot be "name" (that is the record's
// name, not an attribute) nor "tag".
//
//   <compile:fragment name="digit" params="index x">
//     <ui:knob name="knob$(index)" x="$(x)"/>
//     ...
//   </compile:fragment>
//   <compile:use fragment="digit" index="0" x="12"/>
//
// A use, wherever it stands (inside templates and fragments too), is
// replaced by the fragment's elements, in order, with "$(param)" replaced
// by the use's argument in attribute values (XML names cannot hold it; a
// use's "fragment" is taken as written). A use gives every parameter,
// nothing else, and holds no element; "$(" must open a parameter of the
// fragment; a fragment may use others, but not itself through any chain.
//
// What a use expands to is measured before it is built, so that a few
// fragments that each use the one before twice cannot make an expansion
// that doubles with every fragment: the use past which the description
// would be larger than the size limit (see setExpansionSizeLimit) is
// refused, and so is a use past which elements and uses would nest more than
// MaxNestingLevels levels deep.
//
// The result is canonical, the same bytes whatever way the source spelled
// it: an element's own attributes keep their document order and its
// defaults follow them in the order of their declaration, so a description
// spelled with defaults and fragments compiles to exactly the bytes of the
// one spelled out with its attributes in that order. Other elements of the
// "compile:" prefix are errors. Throws DescriptionError with the line of
// the offending element.
XmlElement expandDescription(XmlElement top, const std::string& fileName);

// Test hook: the size past which an expanded description is refused, counted
// as its binary form would take it before strings are shared (each element 9
// bytes and its tag, each attribute 4 bytes, its name and its value; each
// use counted as an element too); 0 restores the default of 16 MiB.
void setExpansionSizeLimit(uint64_t bytes);

} // namespace tul::xmlcompiler
