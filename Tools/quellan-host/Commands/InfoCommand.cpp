// quellan-host info: what a host sees of the plug-in, as text or as JSON.

#include "Commands/CommandLine.h"
#include "Commands/Commands.h"
#include "Plugin/PluginInstance.h"
#include "Plugin/PluginLibrary.h"
#include "System/HostError.h"
#include "System/StandardStreams.h"
#include "Writing/OutputTarget.h"

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace tul::host {

namespace {

// Builds the declaration anew for each run. The file takes no positionals, which runInfo enforces
// through parseOrShowHelp.
CommandLine infoCommandLine()
{
    return CommandLine("quellan-host info [OPTIONS]",
                       "Prints the plug-in's version, its latency in samples and seconds, its tail,\n"
                       "the channel pairs it takes, each parameter (id, name, minimum, maximum,\n"
                       "default, unit, and the plug-in's text at those three values) and the\n"
                       "factory presets.",
                       {
                           {"json", "", "print the same as one JSON object"},
                           pluginOptionDeclaration(),
                       });
}

// A parameter with its three texts already made, since making them may need the live instance,
// which is gone by the time the report is printed.
struct ParameterReport {
    ParameterDescription description;
    std::string minimumText;
    std::string maximumText;
    std::string defaultText;
};

// Everything that either output prints, gathered before the first line is written. The text and
// the JSON are both made from this alone, so a new item is added here, in reportOf and in both
// printing functions.
struct InfoReport {
    std::string name;
    UInt32 version = 0;
    double sampleRate = 0;
    long latencyFrames = 0;
    double latencySeconds = 0;
    double tailSeconds = 0;
    std::vector<std::pair<int, int>> channelPairs;
    std::vector<ParameterReport> parameters;
    std::vector<FactoryPreset> presets;
};

// Asks the library for the name and the instance for the rest, and returns the answers by value,
// so that the caller can close the instance before printing.
InfoReport reportOf(const PluginLibrary& library, const PluginInstance& instance)
{
    InfoReport report;
    report.name = library.name();
    report.version = instance.version();
    report.sampleRate = instance.sampleRate();
    report.latencySeconds = instance.latencySeconds();
    report.latencyFrames = instance.latencyFrames();
    report.tailSeconds = instance.tailSeconds();
    report.channelPairs = instance.channelPairs();
    for (const ParameterDescription& description : instance.parameters()) {
        // A parameter without texts of its own shows its numbers.
        auto text = [&](float value) {
            // Only a parameter flagged as having strings is asked for its text. The others never
            // reach textOfValue, and a value of 0.5 is shown as the number itself.
            if (description.flags & kAudioUnitParameterFlag_ValuesHaveStrings)
                return instance.textOfValue(description.id, value);
            return numberText(value);
        };
        report.parameters.push_back(
            {description, text(description.minimum), text(description.maximum), text(description.defaultValue)});
    }
    report.presets = instance.factoryPresets();
    return report;
}

// The unit names of the Audio Unit parameter units a host shows.
std::string unitText(const ParameterDescription& parameter)
{
    // Indexed by the Audio Unit unit number, so the order is fixed: 0 is "generic", 8 "hertz", 13
    // "decibels" and 25 "ratio". An entry left out or moved would misname those after it.
    static const char* const names[] = {"generic", "indexed", "boolean", "percent", "seconds", "sample frames",
                                        "phase", "rate", "hertz", "cents", "relative semitones", "MIDI note number",
                                        "MIDI controller", "decibels", "linear gain", "degrees",
                                        "equal-power crossfade", "mixer fader curve 1", "pan", "meters",
                                        "absolute cents", "octaves", "BPM", "beats", "milliseconds", "ratio"};
    // A custom unit has its name from the plug-in, not from the table: the name "steps" gives
    // custom "steps" with the quotes, an empty one just "custom".
    if (parameter.unit == kAudioUnitParameterUnit_CustomUnit)
        return parameter.unitName.empty() ? "custom" : "custom \"" + parameter.unitName + "\"";
    if (parameter.unit < std::size(names))
        return names[parameter.unit];
    // A number past the table's end is still shown, so that an unknown unit does not fail the
    // whole report.
    return "unit " + std::to_string(parameter.unit);
}

// Writes the pairs in the plug-in's order, with a space before each but the first: (1, 1) and (1,
// 2) become "1>1 1>2". No pairs give an empty text.
std::string pairsText(const std::vector<std::pair<int, int>>& pairs)
{
    std::string text;
    for (const auto& [in, out] : pairs)
        text.append(text.empty() ? "" : " ").append(std::to_string(in)).append(">").append(std::to_string(out));
    return text;
}

// The plug-in's words and its manifest's name are shown as a line shows
// names from outside (shownName).
void printText(const InfoReport& report)
{
    std::FILE* out = standardOutput();
    std::fprintf(out, "Plug-in: %s\n", shownName(report.name).c_str());
    std::fprintf(out, "Version: %s\n", versionText(report.version).c_str());
    std::fprintf(out, "Latency: %ld samples, %.6f s at %g Hz\n", report.latencyFrames, report.latencySeconds,
                 report.sampleRate);
    std::fprintf(out, "Tail: %g s\n", report.tailSeconds);
    std::fprintf(out, "Channel pairs (%zu, in>out): %s\n", report.channelPairs.size(),
                 pairsText(report.channelPairs).c_str());
    std::fprintf(out, "Parameters (%zu):\n", report.parameters.size());
    // The column widths here and in the rows below have to match. They are minimums: a longer name
    // is not cut but pushes the rest of its row to the right.
    std::fprintf(out, "  %3s  %-10s %9s %9s %9s  %-10s %s\n", "id", "name", "minimum", "maximum", "default", "unit",
                 "texts at minimum / maximum / default");
    for (const ParameterReport& parameter : report.parameters) {
        const ParameterDescription& d = parameter.description;
        std::fprintf(out, "  %3u  %-10s %9g %9g %9g  %-10s \"%s\" / \"%s\" / \"%s\"\n", d.id,
                     shownName(d.name).c_str(), d.minimum, d.maximum, d.defaultValue, shownName(unitText(d)).c_str(),
                     shownName(parameter.minimumText).c_str(), shownName(parameter.maximumText).c_str(),
                     shownName(parameter.defaultText).c_str());
    }
    std::fprintf(out, "Factory presets (%zu):\n", report.presets.size());
    for (const FactoryPreset& preset : report.presets)
        std::fprintf(out, "  %3d  %s\n", static_cast<int>(preset.number), shownName(preset.name).c_str());
}

// Numbers as JSON: the shortest text that reads back as the same value;
// JSON has no infinities or NaN, so those are null.
std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    return numberText(value, 17);
}

// Builds the whole object in memory and writes it with one call. Names go through jsonString and
// not shownName, so that a program reading them gets them escaped as JSON and not as a line for
// people.
void printJson(const InfoReport& report)
{
    std::ostringstream out;
    // The stream would otherwise follow the global locale, whose digit grouping could turn the
    // version number 65536 into "65,536", which is not a JSON number.
    out.imbue(std::locale::classic());
    out << "{\n  \"name\": " << jsonString(report.name) << ",\n  \"version\": " << jsonString(versionText(report.version))
        << ",\n  \"versionNumber\": " << report.version << ",\n  \"latency\": {\"samples\": " << report.latencyFrames
        << ", \"seconds\": " << jsonNumber(report.latencySeconds) << ", \"sampleRate\": " << jsonNumber(report.sampleRate)
        << "},\n  \"tailSeconds\": " << jsonNumber(report.tailSeconds) << ",\n  \"channelPairs\": [";
    // The separator goes before each item but the first, since JSON allows no comma after the
    // last. An empty list comes out as "[]".
    for (size_t i = 0; i < report.channelPairs.size(); ++i)
        out << (i ? ", " : "") << "[" << report.channelPairs[i].first << ", " << report.channelPairs[i].second << "]";
    out << "],\n  \"parameters\": [";
    for (size_t i = 0; i < report.parameters.size(); ++i) {
        const ParameterReport& parameter = report.parameters[i];
        const ParameterDescription& d = parameter.description;
        // The name, unit and texts are quoted by jsonString, which is why no quotes stand around
        // them here. Minimum, maximum and default go through jsonNumber, so one that is not finite
        // becomes null and the object still parses.
        out << (i ? "," : "") << "\n    {\"id\": " << d.id << ", \"name\": " << jsonString(d.name)
            << ", \"minimum\": " << jsonNumber(d.minimum) << ", \"maximum\": " << jsonNumber(d.maximum)
            << ", \"default\": " << jsonNumber(d.defaultValue) << ", \"unit\": " << jsonString(unitText(d))
            << ", \"texts\": {\"minimum\": " << jsonString(parameter.minimumText)
            << ", \"maximum\": " << jsonString(parameter.maximumText)
            << ", \"default\": " << jsonString(parameter.defaultText) << "}}";
    }
    out << "\n  ],\n  \"presets\": [";
    for (size_t i = 0; i < report.presets.size(); ++i)
        out << (i ? "," : "") << "\n    {\"number\": " << report.presets[i].number
            << ", \"name\": " << jsonString(report.presets[i].name) << "}";
    out << "\n  ]\n}\n";
    std::fputs(out.str().c_str(), standardOutput());
}

} // namespace

// Loads the library, fills the report from a short-lived instance and prints it in the form asked
// for. Failures are thrown, so reaching the end means status 0.
int runInfo(const Arguments& arguments)
{
    CommandLine commandLine = infoCommandLine();
    if (!commandLine.parseOrShowHelp(arguments, false))
        return 0;
    // Checked before the plug-in is loaded, so that a run with nowhere to print ends without that
    // work.
    checkStandardOutputOpen();
    // Declared outside the block below, because the instance is made from its component and must
    // be destroyed before it.
    const PluginLibrary library(pluginPathOption(commandLine));
    InfoReport report;
    {
        // The instance lives only for this block and is destroyed before anything is printed. A
        // field added to the report must therefore hold its own data and not point into the
        // instance.
        const PluginInstance instance(library.component());
        report = reportOf(library, instance);
    }
    if (commandLine.has("json"))
        printJson(report);
    else
        printText(report);
    return 0;
}

} // namespace tul::host
