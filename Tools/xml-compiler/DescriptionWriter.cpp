/*
 * Lays an expanded element tree out as bytes: two 32-bit header numbers, a list of string offsets,
 * the strings, then the records. RecordWriter walks the tree depth first and refers to strings by
 * 16-bit index, which StringNumbering hands out in order of first use. The records are therefore
 * written first, into a buffer of their own, because the string table that precedes them is
 * complete only after the walk.
 */
#include "DescriptionWriter.h"

#include "DescriptionError.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace tul::xmlcompiler {

namespace {

const char* const NameAttribute = "name";
const char* const TemplateTag = "template";
const uint8_t ElementNodeKind = 0;
const uint8_t TemplateNodeKind = 1;
// Header: N and T.
const size_t HeaderSize = 8;

// Puts numbers low byte first by shifting, so the result does not depend on the host: 0x0102
// becomes 02 01.
class ByteWriter {
public:
    void putU8(uint8_t value) { content.push_back(value); }

    void putU16(uint16_t value)
    {
        putU8(static_cast<uint8_t>(value));
        putU8(static_cast<uint8_t>(value >> 8));
    }

    void putI32(int32_t value)
    {
        const auto bits = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            putU8(static_cast<uint8_t>(bits >> shift));
    }

    void putString(const std::string& text)
    {
        content.insert(content.end(), text.begin(), text.end());
        putU8(0);
    }

    // Overwrites four bytes that must already have been put at `at`; the size does not change.
    void patchI32(size_t at, int32_t value)
    {
        const auto bits = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            content[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    }

    size_t size() const { return content.size(); }
    std::vector<unsigned char>& bytes() { return content; }

private:
    std::vector<unsigned char> content;
};

// Numbers strings by first use; the empty string is used first of all (the
// top record's tag), so it is string 0.
class StringNumbering {
public:
    explicit StringNumbering(const std::string& fileName) : fileName(fileName) {}

    uint16_t indexOf(const std::string& text)
    {
        const auto found = indexes.find(text);
        if (found != indexes.end())
            return found->second;
        // Tested before adding: with 65535 strings the next still gets index 65535, the last that
        // fits, while with 65536 the cast below would wrap to 0.
        if (numbered.size() > std::numeric_limits<uint16_t>::max())
            throw DescriptionError(fileName + ": more than 65536 distinct strings; string indexes are 16-bit");
        const auto index = static_cast<uint16_t>(numbered.size());
        indexes.emplace(text, index);
        numbered.push_back(text);
        return index;
    }

    // In index order: the string numbered n stands at position n.
    const std::vector<std::string>& strings() const { return numbered; }

private:
    const std::string& fileName;
    std::unordered_map<std::string, uint16_t> indexes;
    std::vector<std::string> numbered;
};

class RecordWriter {
public:
    RecordWriter(StringNumbering& strings, const std::string& fileName) : strings(strings), fileName(fileName) {}

    // The top record's tag and name are both the empty string; its node is
    // always an element node.
    void writeTop(const XmlElement& top)
    {
        if (findName(top))
            fail(top, "the top element takes no name; its tag and name are not stored");
        out.putU16(strings.indexOf(""));
        out.putU16(strings.indexOf(""));
        writeElementNode(top);
    }

    std::vector<unsigned char>& bytes() { return out.bytes(); }

private:
    // The tag and the name are numbered before anything inside the element.
    void writeChild(const XmlElement& child)
    {
        const std::string* name = findName(child);
        out.putU16(strings.indexOf(child.tag));
        // An element without a name and one with an empty name both store string 0.
        out.putU16(strings.indexOf(name ? *name : ""));
        if (child.tag == TemplateTag)
            writeTemplateNode(child);
        else
            writeElementNode(child);
    }

    // Kind, attribute count, name and value index pairs, child count, then the child records,
    // which come back here through writeChild. Attributes are numbered before children, so
    // changing this order changes the string indexes.
    void writeElementNode(const XmlElement& element)
    {
        out.putU8(ElementNodeKind);
        const bool named = findName(element) != nullptr;
        // The name already stands in the record's head, so name, x and y count as 2. The loop
        // below skips the name as well; count and pairs agree as long as an element holds at most
        // one.
        out.putU16(count(element, element.attributes.size() - (named ? 1 : 0), "attributes"));
        for (const auto& [name, value] : element.attributes) {
            if (name == NameAttribute)
                continue;
            out.putU16(strings.indexOf(name));
            out.putU16(strings.indexOf(value));
        }
        out.putU16(count(element, element.children.size(), "child elements"));
        for (const XmlElement& child : element.children)
            writeChild(child);
    }

    // Kind, root tag, body length, then the body as a record of its own. The checks come first, so
    // children.front() is reached only when there is exactly one child.
    void writeTemplateNode(const XmlElement& definition)
    {
        for (const auto& attribute : definition.attributes)
            if (attribute.first != NameAttribute)
                fail(definition, "a template takes no attribute but \"name\"; '" + attribute.first +
                                     "' belongs on its root element");
        if (definition.children.size() != 1)
            fail(definition, "a template holds exactly one element, its root");
        const XmlElement& root = definition.children.front();
        if (findName(root))
            fail(root, "the root element of a template takes no name");

        out.putU8(TemplateNodeKind);
        const uint16_t rootTag = strings.indexOf(root.tag);
        out.putU16(rootTag);
        // The body's length is known only once it is written, so four zero bytes hold its place
        // until patchI32 fills them in.
        const size_t lengthAt = out.size();
        out.putI32(0);
        // The body record: tag = root tag, empty name; always an element node,
        // even when the root's tag is "template".
        out.putU16(rootTag);
        out.putU16(strings.indexOf(""));
        writeElementNode(root);
        // Leaves out the length field itself. A root with no attributes or children takes 2 + 2 +
        // 1 + 2 + 2 = 9 bytes, so with the field at 20 the size is 33 and 33 - 20 - 4 gives 9.
        const size_t length = out.size() - lengthAt - 4;
        if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            fail(definition, "the template's body is larger than 2 GiB");
        out.patchI32(lengthAt, static_cast<int32_t>(length));
    }

    // Null means there is no name attribute; an empty name still returns a pointer, so name="" on
    // a template's root or the top element is refused too.
    static const std::string* findName(const XmlElement& element)
    {
        for (const auto& attribute : element.attributes)
            if (attribute.first == NameAttribute)
                return &attribute.second;
        return nullptr;
    }

    // Refuses a count that would lose its high bits in the 16-bit field; `what` names the counted
    // things in the message.
    uint16_t count(const XmlElement& element, size_t value, const char* what) const
    {
        if (value > std::numeric_limits<uint16_t>::max())
            fail(element, std::string("more than 65535 ") + what);
        return static_cast<uint16_t>(value);
    }

    [[noreturn]] void fail(const XmlElement& element, const std::string& message) const
    {
        throw DescriptionError::at(fileName, element.line, message);
    }

    StringNumbering& strings;
    const std::string& fileName;
    ByteWriter out;
};

} // namespace

std::vector<unsigned char> writeDescription(const XmlElement& top, const std::string& fileName)
{
    StringNumbering strings(fileName);
    RecordWriter records(strings, fileName);
    records.writeTop(top);

    const std::vector<std::string>& table = strings.strings();
    // Holds string indexes, sorted by the text they stand for. The strings themselves are not
    // moved, since the records already refer to their indexes.
    std::vector<size_t> byteOrder(table.size());
    std::iota(byteOrder.begin(), byteOrder.end(), size_t(0));
    // std::string compares as unsigned bytes, so UTF-8 sorts after ASCII.
    std::sort(byteOrder.begin(), byteOrder.end(), [&](size_t a, size_t b) { return table[a] < table[b]; });

    // Offsets count from byte 8, where the offset list starts.
    std::vector<size_t> offsets(table.size());
    // The first string follows the list of 4-byte offsets. For "", "b", "a" numbered 0, 1, 2 the
    // strings start at 12, 15 and 13, and the table ends at 17, each string taking one extra byte
    // for its zero.
    size_t offset = 4 * table.size();
    for (size_t index : byteOrder) {
        offsets[index] = offset;
        offset += table[index].size() + 1;
    }
    const size_t tableSize = offset;
    // Bounds the whole output, so the table size and each offset cast below fit in 32 signed bits.
    if (tableSize > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        HeaderSize + tableSize + records.bytes().size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw DescriptionError(fileName + ": the description is larger than 2 GiB");

    ByteWriter out;
    out.putI32(static_cast<int32_t>(table.size()));
    out.putI32(static_cast<int32_t>(tableSize));
    // Offsets go out by string index while the strings follow in byte order, so a reader finds
    // string n through the nth offset.
    for (size_t stringOffset : offsets)
        out.putI32(static_cast<int32_t>(stringOffset));
    for (size_t index : byteOrder)
        out.putString(table[index]);
    std::vector<unsigned char>& bytes = out.bytes();
    bytes.insert(bytes.end(), records.bytes().begin(), records.bytes().end());
    // `bytes` refers to a member of `out`, so without the move the whole buffer would be copied.
    return std::move(bytes);
}

} // namespace tul::xmlcompiler
