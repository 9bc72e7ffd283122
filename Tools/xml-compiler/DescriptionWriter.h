#pragma once

#include "XmlElement.h"

#include <string>
#include <vector>

namespace tul::xmlcompiler {

// Lays out an element tree as a binary description:
//
//   int32 N, int32 T (bytes of offset list and string bytes together),
//   N int32 string offsets counted from byte 8, the string bytes (UTF-8, each
//   ended by a zero byte), then the top-level record.
//
// A record is uint16 tag, uint16 name, then a node. An element node is
// uint8 0, uint16 attribute count, (uint16 name, uint16 value) pairs,
// uint16 child count, the child records. A template node is uint8 1,
// uint16 root tag, int32 body length, and the body: one record whose tag is
// the root tag and whose name is empty. All integers are little-endian.
//
// The form is canonical: every distinct string is stored once; string 0 is
// the empty string; strings are numbered in the order in which the bytes
// above first use them; the string bytes follow the offset list without gaps,
// sorted by their bytes.
//
// From the text: the top element's tag and name are not stored (the
// description is read into an object that exists already), so it takes no
// "name". An element's "name" attribute is its record's name and is not
// repeated as an attribute. An element tagged "template" holds exactly one
// element, the template's root: its tag is the root tag, its attributes and
// children are the body; the template takes no attribute but "name", its
// root takes no "name". Throws DescriptionError when the text breaks these
// rules or a count outgrows its field.
std::vector<unsigned char> writeDescription(const XmlElement& top, const std::string& fileName);

} // namespace tul::xmlcompiler
