/*
 * Turns XML text into an XmlElement tree by feeding it to expat and building the tree from expat's
 * callbacks. The free handler functions receive the TreeBuilder as user data and pass each event
 * on to it; a stack of open elements tells where the next child belongs. A handler that refuses
 * something records the failure and stops the parser instead of throwing. The exception leaves
 * only from finish(), after XML_Parse has returned to C++ code.
 */
#include "XmlReader.h"

#include "DescriptionError.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

namespace tul::xmlcompiler {

namespace {

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

class TreeBuilder {
public:
    TreeBuilder(XML_Parser parser, const std::string& fileName) : parser(parser), fileName(fileName) {}

    // Expat passes the attributes as one flat array, name then value, ended by a null: {"a", "1",
    // "b", "2", null} gives two pairs.
    void startElement(const XML_Char* tag, const XML_Char** attributes)
    {
        // Refused before it is built: the tree stays shallow enough for
        // every recursive pass, its own destruction included.
        if (openElements.size() == MaxNestingLevels) {
            fail(currentLine(), "elements " + NestedTooDeep);
            // Stopping the parser does not leave this callback, so without the return the element
            // would still be added.
            return;
        }
        XmlElement element;
        element.tag = tag;
        element.line = currentLine();
        for (const XML_Char** pair = attributes; pair[0]; pair += 2)
            element.attributes.emplace_back(pair[0], pair[1]);

        // The innermost open element is the last child of its parent, and a
        // parent's children only grow while that child is closed, so the
        // pointers on the stack stay valid.
        if (openElements.empty()) {
            top = std::move(element);
            openElements.push_back(&top);
        } else {
            std::vector<XmlElement>& siblings = openElements.back()->children;
            siblings.push_back(std::move(element));
            openElements.push_back(&siblings.back());
        }
    }

    void endElement() { openElements.pop_back(); }

    // Expat hands text over in pieces; only blanks between elements are
    // allowed.
    void characterData(const XML_Char* text, int length)
    {
        const std::string_view piece(text, static_cast<size_t>(length));
        const size_t solid = piece.find_first_not_of(" \t\r\n");
        if (solid == std::string_view::npos)
            return;
        const long line = currentLine() + static_cast<long>(std::count(piece.begin(), piece.begin() + solid, '\n'));
        fail(line, "text is not allowed in a description; give values as attributes");
    }

    void doctype() { fail(currentLine(), "document type declarations are not supported"); }

    // Callbacks run inside the C parser, which an exception must not cross.
    template <class Step>
    void guarded(Step step)
    {
        try {
            step();
        } catch (const std::exception& error) {
            fail(currentLine(), error.what());
        }
    }

    XmlElement finish(std::string_view text)
    {
        // XML_Parse takes an int length; feed large documents in parts.
        const size_t chunkSize = 1 << 20;
        size_t offset = 0;
        // The body runs once even for empty text, so that expat gets its final call and reports
        // the missing element. A text of 2.5 MiB goes in as 1, 1 and 0.5 MiB, with last set only
        // on the third call.
        do {
            const size_t length = std::min(chunkSize, text.size() - offset);
            const bool last = offset + length == text.size();
            if (XML_Parse(parser, text.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK)
                throw parseError();
            offset += length;
        } while (offset < text.size());
        return std::move(top);
    }

private:
    long currentLine() const { return static_cast<long>(XML_GetCurrentLineNumber(parser)); }

    void fail(long line, const std::string& message)
    {
        // The first failure is kept, as later callbacks may still arrive after the stop.
        if (!failure)
            failure = DescriptionError::at(fileName, line, message);
        // XML_FALSE makes the stop final: XML_Parse returns an error, which leads finish() to
        // parseError().
        XML_StopParser(parser, XML_FALSE);
    }

    DescriptionError parseError() const
    {
        // After a stop, expat's own code says only that parsing was aborted, so the recorded
        // failure goes first.
        if (failure)
            return *failure;
        const XML_Error code = XML_GetErrorCode(parser);
        // Expat counts columns from 0, the message from 1.
        const long column = static_cast<long>(XML_GetCurrentColumnNumber(parser)) + 1;
        return DescriptionError(fileName + ":" + std::to_string(currentLine()) + ":" + std::to_string(column) +
                                ": malformed XML: " + XML_ErrorString(code));
    }

    XML_Parser parser;
    const std::string& fileName;
    XmlElement top;
    // Points into top and its descendants, so the builder must not be copied or moved during
    // parsing.
    std::vector<XmlElement*> openElements;
    std::optional<DescriptionError> failure;
};

void XMLCALL onStartElement(void* data, const XML_Char* tag, const XML_Char** attributes)
{
    auto* builder = static_cast<TreeBuilder*>(data);
    builder->guarded([&] { builder->startElement(tag, attributes); });
}

void XMLCALL onEndElement(void* data, const XML_Char*)
{
    static_cast<TreeBuilder*>(data)->endElement();
}

void XMLCALL onCharacterData(void* data, const XML_Char* text, int length)
{
    auto* builder = static_cast<TreeBuilder*>(data);
    builder->guarded([&] { builder->characterData(text, length); });
}

void XMLCALL onStartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<TreeBuilder*>(data)->doctype();
}

} // namespace

XmlElement readXml(std::string_view text, const std::string& fileName)
{
    // No namespace processing: "core:object" and "ui:knob" are plain names.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser)
        throw DescriptionError(fileName + ": out of memory");
    TreeBuilder builder(parser.get(), fileName);
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), onStartElement, onEndElement);
    XML_SetCharacterDataHandler(parser.get(), onCharacterData);
    XML_SetStartDoctypeDeclHandler(parser.get(), onStartDoctype);
    return builder.finish(text);
}

} // namespace tul::xmlcompiler
