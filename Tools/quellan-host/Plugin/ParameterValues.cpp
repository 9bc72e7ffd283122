#include "Plugin/ParameterValues.h"

#include "System/HostError.h"
#include "System/Wording.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

namespace tul::host {

namespace {

// The points of the range whose texts are looked at: a text that holds less
// than a thousandth of the range is read by the plug-in's call, not found.
constexpr int RangeSteps = 1000;
// Halvings that narrow a span's edge to the precision of a float.
constexpr int EdgeHalvings = 32;
// Whole numbers beyond this are not spelt anew.
constexpr double LargestWholeNumber = 1e15;
// A list of more texts than this is given by its ends.
constexpr size_t MostTextsListed = 12;

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool sameText(const std::string& a, const std::string& b)
{
    double numberA = 0;
    double numberB = 0;
    if (readNumber(a, numberA) && readNumber(b, numberB))
        return numberA == numberB;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string wholeNumberSpelling(const std::string& text)
{
    double number = 0;
    if (!readNumber(text, number) || number != std::floor(number) || std::fabs(number) > LargestWholeNumber)
        return text;
    return std::to_string(std::llround(number));
}

// One text the plug-in shows, and the first and last points of the range
// that show it.
struct TextSpan {
    std::string text;
    float first;
    float last;
};

class ParameterTexts {
public:
    ParameterTexts(const PluginInstance& instance, const ParameterDescription& parameter)
        : instance_(instance), parameter_(parameter)
    {
    }

    std::string textAt(float value) const { return trimmed(instance_.textOfValue(parameter_.id, value)); }
    bool inRange(float value) const { return value >= parameter_.minimum && value <= parameter_.maximum; }

    // The plug-in's call, when the text is one it can be given and reads: a
    // text it refuses (one longer than it reads) is none of its, as a text
    // it does not know is, and the steps after this one look at it.
    std::optional<float> pluginValueOf(const std::string& text) const
    {
        float value = 0;
        if (!isAscii(text) || instance_.tryValueOfText(parameter_.id, text, value) != noErr)
            return std::nullopt;
        return value;
    }

    const std::vector<TextSpan>& spans()
    {
        if (spans_.empty())
            findSpans();
        return spans_;
    }

    float valueOfSpan(const TextSpan& span) const
    {
        if (const auto own = pluginValueOf(span.text); own && inRange(*own) && textAt(*own) == span.text)
            return *own;
        if (span.first == parameter_.minimum)
            return parameter_.minimum;
        if (span.last == parameter_.maximum)
            return parameter_.maximum;
        return (edge(span.first, -1) + edge(span.last, +1)) / 2;
    }

    // The texts for a refusal: all of them, or the two ends.
    std::string takenTexts()
    {
        const std::vector<TextSpan>& all = spans();
        if (all.size() > MostTextsListed)
            return "texts from " + shownWord(all.front().text) + " to " + shownWord(all.back().text);
        std::vector<std::string> texts;
        for (const TextSpan& span : all)
            texts.push_back(shownWord(span.text, false));
        return listText(texts, " or ");
    }

private:
    float point(int step) const
    {
        return parameter_.minimum + (parameter_.maximum - parameter_.minimum) * static_cast<float>(step) / RangeSteps;
    }

    void findSpans()
    {
        for (int step = 0; step <= RangeSteps; ++step) {
            const float value = point(step);
            const std::string text = textAt(value);
            if (!spans_.empty() && spans_.back().text == text)
                spans_.back().last = value;
            else
                spans_.push_back({text, value, value});
        }
        // The default's text, should it hold less than a step.
        const std::string defaultText = textAt(parameter_.defaultValue);
        bool found = false;
        for (const TextSpan& span : spans_)
            found = found || span.text == defaultText;
        if (!found)
            spans_.push_back({defaultText, parameter_.defaultValue, parameter_.defaultValue});
    }

    // Where the text at `inside` ends, towards smaller (-1) or larger (+1)
    // values, narrowed between it and the next point of the range.
    float edge(float inside, int direction) const
    {
        const std::string text = textAt(inside);
        float outside = inside + direction * (parameter_.maximum - parameter_.minimum) / RangeSteps;
        for (int halving = 0; halving < EdgeHalvings; ++halving) {
            const float middle = (inside + outside) / 2;
            (textAt(middle) == text ? inside : outside) = middle;
        }
        return inside;
    }

    const PluginInstance& instance_;
    const ParameterDescription& parameter_;
    std::vector<TextSpan> spans_;
};

float automationValueOf(const ParameterDescription& parameter, const std::string& text)
{
    double number = 0;
    if (!readNumber(text, number))
        throw usageError(parameterText(parameter) + " needs a number after @, not " + shownWord(text));
    if (number < parameter.minimum || number > parameter.maximum)
        throw usageError("value @" + shownWord(text, false) + " of " + parameterText(parameter) +
                         " is out of its range " + numberText(parameter.minimum) + " to " +
                         numberText(parameter.maximum));
    return static_cast<float>(number);
}

// Step 4: a number that the plug-in's call reads as a value of its own.
std::optional<float> readNumberValue(const ParameterTexts& texts, const ParameterDescription& parameter,
                                     const std::string& text)
{
    double number = 0;
    if (!readNumber(text, number))
        return std::nullopt;
    const auto value = texts.pluginValueOf(text);
    if (!value || !texts.inRange(*value))
        return std::nullopt;
    if (number != std::floor(number) || std::fabs(number) > LargestWholeNumber)
        return *value != parameter.minimum && *value != parameter.maximum && *value != parameter.defaultValue
                   ? value
                   : std::nullopt;
    // A neighbour that the call refuses is told apart from the number.
    const auto below = texts.pluginValueOf(std::to_string(std::llround(number) - 1));
    const auto above = texts.pluginValueOf(std::to_string(std::llround(number) + 1));
    const bool toldApart = below != value || above != value;
    const bool pastTop = *value == parameter.maximum && below && *below >= parameter.maximum;
    const bool pastBottom = *value == parameter.minimum && above && *above <= parameter.minimum;
    return toldApart && !pastTop && !pastBottom ? value : std::nullopt;
}

} // namespace

float parameterValueOf(const PluginInstance& instance, const ParameterDescription& parameter, const std::string& value)
{
    if (!value.empty() && value.front() == '@')
        return automationValueOf(parameter, value.substr(1));
    const std::string text = wholeNumberSpelling(trimmed(value));
    if (!(parameter.flags & kAudioUnitParameterFlag_ValuesHaveStrings)) {
        // A parameter without texts of its own shows its values as numbers.
        double number = 0;
        if (!readNumber(text, number) || number < parameter.minimum || number > parameter.maximum)
            throw usageError(parameterText(parameter) + " takes a number from " + numberText(parameter.minimum) +
                             " to " + numberText(parameter.maximum) + ", not " + shownWord(value));
        return static_cast<float>(number);
    }
    ParameterTexts texts(instance, parameter);
    if (const auto own = texts.pluginValueOf(text); own && texts.inRange(*own) && sameText(texts.textAt(*own), text))
        return *own;
    for (const TextSpan& span : texts.spans())
        if (sameText(span.text, text))
            return texts.valueOfSpan(span);
    if (const auto number = readNumberValue(texts, parameter, text))
        return *number;
    throw usageError(parameterText(parameter) + " takes " + texts.takenTexts() + " (or @VALUE from " +
                     numberText(parameter.minimum) + " to " + numberText(parameter.maximum) + "), not " +
                     shownWord(value));
}

} // namespace tul::host
