#include "DescriptionExpander.h"

#include "DescriptionError.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

namespace tul::xmlcompiler {

namespace {

const std::string CompilePrefix = "compile:";
const std::string DefaultsTag = "compile:defaults";
const std::string FragmentTag = "compile:fragment";
const std::string UseTag = "compile:use";
const std::string ParameterOpen = "$(";

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Fragment {
    std::vector<std::string> params;
    std::vector<XmlElement> body;
};

const std::string* findAttribute(const XmlElement& element, const std::string& name)
{
    for (const auto& attribute : element.attributes)
        if (attribute.first == name)
            return &attribute.second;
    return nullptr;
}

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
        std::vector<std::string> activeFragments;
        top.children = expandChildren(std::move(kept), activeFragments);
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

    // The elements with every use replaced by its fragment's elements, in
    // place; the chain of fragments being expanded catches a fragment that
    // uses itself.
    std::vector<XmlElement> expandChildren(std::vector<XmlElement> elements, std::vector<std::string>& activeFragments)
    {
        std::vector<XmlElement> expanded;
        for (XmlElement& element : elements) {
            if (element.tag == UseTag) {
                for (XmlElement& made : expandUse(element, activeFragments))
                    expanded.push_back(std::move(made));
                continue;
            }
            if (element.tag == DefaultsTag || element.tag == FragmentTag)
                fail(element, element.tag + " must be a direct child of the top element");
            if (element.tag.starts_with(CompilePrefix))
                fail(element, "unknown compiler element '" + element.tag + "'");
            element.children = expandChildren(std::move(element.children), activeFragments);
            expanded.push_back(std::move(element));
        }
        return expanded;
    }

    std::vector<XmlElement> expandUse(const XmlElement& use, std::vector<std::string>& activeFragments)
    {
        const std::string* name = findAttribute(use, "fragment");
        if (!name)
            fail(use, "compile:use needs the fragment it uses");
        const auto found = fragments.find(*name);
        if (found == fragments.end())
            fail(use, "no compile:fragment named '" + *name + "'");
        if (std::find(activeFragments.begin(), activeFragments.end(), *name) != activeFragments.end())
            fail(use, "fragment '" + *name + "' uses itself");
        if (!use.children.empty())
            fail(use, "compile:use holds no element");
        const Fragment& fragment = found->second;

        std::map<std::string, std::string> arguments;
        for (const auto& [attribute, value] : use.attributes) {
            if (attribute == "fragment")
                continue;
            if (std::find(fragment.params.begin(), fragment.params.end(), attribute) == fragment.params.end())
                fail(use, "fragment '" + *name + "' has no parameter '" + attribute + "'");
            arguments.emplace(attribute, value);
        }
        for (const std::string& param : fragment.params)
            if (!arguments.count(param))
                fail(use, "fragment '" + *name + "' needs parameter '" + param + "'");

        std::vector<XmlElement> body;
        for (const XmlElement& element : fragment.body)
            body.push_back(substituted(element, arguments, *name));
        activeFragments.push_back(*name);
        std::vector<XmlElement> expanded = expandChildren(std::move(body), activeFragments);
        activeFragments.pop_back();
        return expanded;
    }

    XmlElement substituted(const XmlElement& element, const std::map<std::string, std::string>& arguments,
                           const std::string& fragmentName) const
    {
        XmlElement copy = element;
        copy.children.clear();
        for (auto& attribute : copy.attributes)
            attribute.second = substituted(attribute.second, element, arguments, fragmentName);
        for (const XmlElement& child : element.children)
            copy.children.push_back(substituted(child, arguments, fragmentName));
        return copy;
    }

    std::string substituted(const std::string& text, const XmlElement& element,
                            const std::map<std::string, std::string>& arguments, const std::string& fragmentName) const
    {
        std::string result;
        size_t from = 0;
        for (size_t open; (open = text.find(ParameterOpen, from)) != std::string::npos;) {
            const size_t close = text.find(')', open);
            if (close == std::string::npos)
                fail(element, "'" + ParameterOpen + "' without ')' in '" + text + "'");
            const std::string param = text.substr(open + ParameterOpen.size(), close - open - ParameterOpen.size());
            const auto argument = arguments.find(param);
            if (argument == arguments.end())
                fail(element, "fragment '" + fragmentName + "' has no parameter '" + param + "'");
            result.append(text, from, open - from).append(argument->second);
            from = close + 1;
        }
        return result.append(text, from);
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
};

} // namespace

XmlElement expandDescription(XmlElement top, const std::string& fileName)
{
    return Expander(fileName).run(std::move(top));
}

} // namespace tul::xmlcompiler
