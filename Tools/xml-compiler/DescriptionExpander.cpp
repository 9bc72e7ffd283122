#include "DescriptionExpander.h"

#include "DescriptionError.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

namespace tul::xmlcompiler {

namespace {

const std::string CompilePrefix = "compile:";
const std::string DefaultsTag = "compile:defaults";
const std::string FragmentTag = "compile:fragment";
const std::string UseTag = "compile:use";
const std::string FragmentAttribute = "fragment";
const std::string ParameterOpen = "$(";

// The size of an expanded description is counted as its binary form would
// take it before strings are shared: each element 9 record bytes (tag, name,
// kind, two counts) and its tag, each attribute 4 record bytes, its name and
// its value; a compile:use counts as an element too, since expanding copies
// it. The product's larger description, UserInterface.xml, counts 376 KB.
// At 16 MiB the binary form stays below 17 MiB (each distinct string adds
// only its offset and its zero byte, and there are at most 65536 of them),
// far from the 2 GiB its 32-bit sizes allow, and expanding takes at most
// about 200 MB: an element counts 10 bytes or more and takes 88 in the tree,
// an attribute 5 or more and 64.
const uint64_t DefaultSizeLimit = uint64_t(16) << 20;
const uint64_t ElementRecordBytes = 9;
const uint64_t AttributeRecordBytes = 4;

uint64_t sizeLimit = DefaultSizeLimit;

// Sizes stop growing just past the limit, so that adding and multiplying
// them cannot wrap, however many times a fragment's output is doubled: the
// limit stays below 2^32, so every product of two capped sizes fits.
uint64_t capped(uint64_t size)
{
    return std::min(size, sizeLimit + 1);
}

void grow(uint64_t& total, uint64_t amount)
{
    total = capped(total + capped(amount));
}

uint64_t times(uint64_t a, uint64_t b)
{
    return capped(capped(a) * capped(b));
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// What a fragment's body expands to, measured once before its first use is
// expanded. Its arguments are known only at each use, so the size is a fixed
// part plus a part for each byte of each argument.
struct Extent {
    uint64_t size = 0;
    std::vector<uint64_t> sizePerArgumentByte; // by parameter, in declared order
    size_t levels = 0;                         // that the body nests
};

struct Fragment {
    std::string name;
    std::vector<std::string> params;
    std::vector<XmlElement> body;
    std::optional<Extent> extent;
    bool measuring = false; // its body is being measured: a use of it now uses itself
};

const std::string* findAttribute(const XmlElement& element, const std::string& name)
{
    for (const auto& attribute : element.attributes)
        if (attribute.first == name)
            return &attribute.second;
    return nullptr;
}

// A use's "fragment" is taken as written, never substituted, so that what a
// use expands to is known from the fragment's text alone.
bool isFragmentName(const XmlElement& element, const std::string& attribute)
{
    return element.tag == UseTag && attribute == FragmentAttribute;
}

// Checks and measures the whole description, in document order, before
// anything is expanded; then expands it, which can no longer fail.
class Expander {
public:
    explicit Expander(const std::string& fileName) : fileName(fileName) {}

    XmlElement run(XmlElement top)
    {
        std::vector<XmlElement> kept;
        for (XmlElement& child : top.children) {
            if (child.tag == DefaultsTag)
                declareDefaults(child);
            else if (child.tag == FragmentTag)
                declareFragment(std::move(child));
            else
                kept.push_back(std::move(child));
        }
        top.children = std::move(kept);
        Extent document;
        measureElement(top, nullptr, 1, document);
        top.children = expandChildren(std::move(top.children));
        applyDefaults(top);
        return top;
    }

private:
    void declareDefaults(const XmlElement& declaration)
    {
        if (!declaration.children.empty())
            fail(declaration, "compile:defaults holds no element");
        const std::string* tag = findAttribute(declaration, "tag");
        if (!tag || tag->empty())
            fail(declaration, "compile:defaults needs the tag it gives defaults to");
        Attributes values;
        for (const auto& attribute : declaration.attributes) {
            if (attribute.first == "tag")
                continue;
            if (attribute.first == "name")
                fail(declaration, "\"name\" cannot be a default: it is the record's name, not an attribute");
            values.push_back(attribute);
        }
        if (!defaults.emplace(*tag, std::move(values)).second)
            fail(declaration, "a second compile:defaults for '" + *tag + "'");
    }

    void declareFragment(XmlElement declaration)
    {
        const std::string* name = findAttribute(declaration, "name");
        if (!name || name->empty())
            fail(declaration, "compile:fragment needs a name");
        Fragment fragment;
        fragment.name = *name;
        for (const auto& [attribute, value] : declaration.attributes) {
            if (attribute == "params") {
                std::istringstream words(value);
                for (std::string param; words >> param;) {
                    if (std::find(fragment.params.begin(), fragment.params.end(), param) != fragment.params.end())
                        fail(declaration, "parameter '" + param + "' is listed twice");
                    fragment.params.push_back(param);
                }
            } else if (attribute != "name") {
                fail(declaration, "compile:fragment takes only \"name\" and \"params\", not '" + attribute + "'");
            }
        }
        fragment.body = std::move(declaration.children);
        if (!fragments.emplace(*name, std::move(fragment)).second)
            fail(declaration, "a second compile:fragment named '" + *name + "'");
    }

    // Measuring. Each function adds what `element` expands to, at `level`
    // (the top element is level 1) in the body of `fragment` (null: in the
    // document), to `into`, and returns the levels it nests. In the document
    // the size is checked after each element and each use, so that the
    // first one past the limit is named.
    size_t measure(const XmlElement& element, const Fragment* fragment, size_t level, Extent& into)
    {
        if (level > MaxNestingLevels)
            failTooDeep(outermostUse ? *outermostUse : element);
        if (element.tag == UseTag)
            return measureUse(element, fragment, level, into);
        if (element.tag == DefaultsTag || element.tag == FragmentTag)
            fail(element, element.tag + " must be a direct child of the top element");
        if (element.tag.starts_with(CompilePrefix))
            fail(element, "unknown compiler element '" + element.tag + "'");
        return measureElement(element, fragment, level, into);
    }

    size_t measureElement(const XmlElement& element, const Fragment* fragment, size_t level, Extent& into)
    {
        addOwnSize(element, fragment, into);
        const auto found = defaults.find(element.tag);
        if (found != defaults.end())
            for (const auto& [name, value] : found->second)
                if (!findAttribute(element, name))
                    grow(into.size, AttributeRecordBytes + name.size() + value.size());
        if (!fragment && into.size > sizeLimit)
            fail(element, "the description is larger than " + std::to_string(sizeLimit) + " bytes");
        size_t levels = 0;
        for (const XmlElement& child : element.children)
            levels = std::max(levels, measure(child, fragment, level + 1, into));
        return levels + 1;
    }

    // The use's own attributes are measured first, as expanding substitutes
    // them before it expands the use.
    size_t measureUse(const XmlElement& use, const Fragment* fragment, size_t level, Extent& into)
    {
        addOwnSize(use, fragment, into);
        Fragment& used = usedFragment(use);
        if (!fragment)
            outermostUse = &use;
        const Extent& made = extentOf(used, level);
        grow(into.size, made.size);
        for (size_t param = 0; param < used.params.size(); ++param)
            addValueSize(*findAttribute(use, used.params[param]), use, fragment, made.sizePerArgumentByte[param], into);
        if (!fragment) {
            outermostUse = nullptr;
            if (level + made.levels > MaxNestingLevels)
                failTooDeep(use);
            if (into.size > sizeLimit)
                fail(use, "fragment '" + used.name + "' makes the description larger than " +
                              std::to_string(sizeLimit) + " bytes");
        }
        return made.levels + 1;
    }

    // The body is measured at the levels of its first use; memoised, since
    // what a body expands to does not depend on where it is used.
    const Extent& extentOf(Fragment& fragment, size_t useLevel)
    {
        if (!fragment.extent) {
            fragment.measuring = true;
            Extent extent;
            extent.sizePerArgumentByte.assign(fragment.params.size(), 0);
            for (const XmlElement& element : fragment.body)
                extent.levels = std::max(extent.levels, measure(element, &fragment, useLevel + 1, extent));
            fragment.measuring = false;
            fragment.extent = std::move(extent);
        }
        return *fragment.extent;
    }

    void addOwnSize(const XmlElement& element, const Fragment* fragment, Extent& into) const
    {
        grow(into.size, ElementRecordBytes + element.tag.size());
        for (const auto& [name, value] : element.attributes) {
            grow(into.size, AttributeRecordBytes + name.size());
            addValueSize(value, element, isFragmentName(element, name) ? nullptr : fragment, 1, into);
        }
    }

    // Adds `weight` for each byte that `value` of `element` will have: in a
    // fragment's body, for each of its own bytes and for each byte of the
    // argument of each parameter it names.
    void addValueSize(const std::string& value, const XmlElement& element, const Fragment* fragment, uint64_t weight,
                      Extent& into) const
    {
        if (!fragment) {
            grow(into.size, times(weight, value.size()));
            return;
        }
        scanValue(
            value, element, *fragment, [&](size_t, size_t length) { grow(into.size, times(weight, length)); },
            [&](size_t param) { grow(into.sizePerArgumentByte[param], weight); });
    }

    // The fragment that a use names, once the use is checked.
    Fragment& usedFragment(const XmlElement& use)
    {
        const std::string* name = findAttribute(use, FragmentAttribute);
        if (!name)
            fail(use, "compile:use needs the fragment it uses");
        const auto found = fragments.find(*name);
        if (found == fragments.end())
            fail(use, "no compile:fragment named '" + *name + "'");
        Fragment& fragment = found->second;
        if (fragment.measuring)
            fail(use, "fragment '" + *name + "' uses itself");
        if (!use.children.empty())
            fail(use, "compile:use holds no element");
        for (const auto& attribute : use.attributes)
            if (attribute.first != FragmentAttribute &&
                std::find(fragment.params.begin(), fragment.params.end(), attribute.first) == fragment.params.end())
                fail(use, "fragment '" + *name + "' has no parameter '" + attribute.first + "'");
        for (const std::string& param : fragment.params)
            if (!findAttribute(use, param))
                fail(use, "fragment '" + *name + "' needs parameter '" + param + "'");
        return fragment;
    }

    [[noreturn]] void failTooDeep(const XmlElement& at) const
    {
        if (at.tag == UseTag)
            fail(at, "fragment '" + *findAttribute(at, FragmentAttribute) + "' makes elements " + NestedTooDeep);
        fail(at, "elements " + NestedTooDeep);
    }

    // Calls plain(from, length) for each run of plain text in `text` and
    // parameter(index) for each "$(param)", in order.
    template <class Plain, class Parameter>
    void scanValue(const std::string& text, const XmlElement& element, const Fragment& fragment, Plain plain,
                   Parameter parameter) const
    {
        size_t from = 0;
        for (size_t open; (open = text.find(ParameterOpen, from)) != std::string::npos;) {
            const size_t close = text.find(')', open);
            if (close == std::string::npos)
                fail(element, "'" + ParameterOpen + "' without ')' in '" + text + "'");
            const std::string param = text.substr(open + ParameterOpen.size(), close - open - ParameterOpen.size());
            const auto found = std::find(fragment.params.begin(), fragment.params.end(), param);
            if (found == fragment.params.end())
                fail(element, "fragment '" + fragment.name + "' has no parameter '" + param + "'");
            plain(from, open - from);
            parameter(static_cast<size_t>(found - fragment.params.begin()));
            from = close + 1;
        }
        plain(from, text.size() - from);
    }

    // Expanding, after measuring has checked every use it meets. The
    // elements with every use replaced by its fragment's elements, in place.
    std::vector<XmlElement> expandChildren(std::vector<XmlElement> elements) const
    {
        std::vector<XmlElement> expanded;
        for (XmlElement& element : elements) {
            if (element.tag == UseTag) {
                for (XmlElement& made : expandUse(element))
                    expanded.push_back(std::move(made));
                continue;
            }
            element.children = expandChildren(std::move(element.children));
            expanded.push_back(std::move(element));
        }
        return expanded;
    }

    std::vector<XmlElement> expandUse(const XmlElement& use) const
    {
        const Fragment& fragment = fragments.find(*findAttribute(use, FragmentAttribute))->second;
        std::vector<const std::string*> arguments;
        for (const std::string& param : fragment.params)
            arguments.push_back(findAttribute(use, param));
        std::vector<XmlElement> body;
        for (const XmlElement& element : fragment.body)
            body.push_back(substituted(element, fragment, arguments));
        return expandChildren(std::move(body));
    }

    XmlElement substituted(const XmlElement& element, const Fragment& fragment,
                           const std::vector<const std::string*>& arguments) const
    {
        XmlElement copy;
        copy.tag = element.tag;
        copy.line = element.line;
        for (const auto& attribute : element.attributes) {
            // Named references, not a structured binding: the lambda below
            // captures the value, which clang accepts from version 16 only.
            const std::string& name = attribute.first;
            const std::string& value = attribute.second;
            std::string result;
            if (isFragmentName(element, name))
                result = value;
            else
                scanValue(
                    value, element, fragment, [&](size_t from, size_t length) { result.append(value, from, length); },
                    [&](size_t param) { result += *arguments[param]; });
            copy.attributes.emplace_back(name, std::move(result));
        }
        for (const XmlElement& child : element.children)
            copy.children.push_back(substituted(child, fragment, arguments));
        return copy;
    }

    // The defaults after the element's own attributes, in their declared
    // order.
    void applyDefaults(XmlElement& element) const
    {
        const auto found = defaults.find(element.tag);
        if (found != defaults.end())
            for (const auto& attribute : found->second)
                if (!findAttribute(element, attribute.first))
                    element.attributes.push_back(attribute);
        for (XmlElement& child : element.children)
            applyDefaults(child);
    }

    [[noreturn]] void fail(const XmlElement& element, const std::string& message) const
    {
        throw DescriptionError::at(fileName, element.line, message);
    }

    const std::string& fileName;
    std::map<std::string, Attributes> defaults;
    std::map<std::string, Fragment> fragments;
    // The use in the document whose fragment is being measured: the one
    // named when the levels pass the bound inside it.
    const XmlElement* outermostUse = nullptr;
};

} // namespace

XmlElement expandDescription(XmlElement top, const std::string& fileName)
{
    return Expander(fileName).run(std::move(top));
}

void setExpansionSizeLimit(uint64_t bytes)
{
    sizeLimit = bytes ? std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()) : DefaultSizeLimit;
}

} // namespace tul::xmlcompiler
