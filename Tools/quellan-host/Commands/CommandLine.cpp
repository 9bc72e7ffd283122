/*
 * Sorts the arguments after a subcommand's name into options and positionals, checking them
 * against the options the command declares. parse() fills values_ and positionals_, and the
 * reading methods answer from those, so it has to run once before them; help() needs only the
 * declarations. A switch is stored with an empty text, so that its presence in values_ is what
 * tells it was given. Wrong arguments are thrown as usage errors, numbers out of bounds only when
 * the command asks for them.
 */
#include "Commands/CommandLine.h"

#include "System/HostError.h"
#include "System/StandardStreams.h"
#include "System/Wording.h"
#include "Writing/OutputTarget.h"

#include <cstdio>
#include <sstream>

namespace tul::host {

CommandLine::CommandLine(std::string usage, std::string summary, std::vector<OptionDeclaration> options)
    : usage_(std::move(usage)), summary_(std::move(summary)), options_(std::move(options))
{
}

// Returns null for a name that was not declared, which parse() turns into a usage error. The
// pointer leads into options_, which stays as the constructor set it.
const OptionDeclaration* CommandLine::find(const std::string& name) const
{
    for (const OptionDeclaration& option : options_)
        if (option.name == name)
            return &option;
    return nullptr;
}

std::string missingValueText(const std::string& option, const std::string& values)
{
    return "option " + option + " needs a value (" + values + ")";
}

std::vector<std::string> argumentPaths(const std::vector<std::string>& arguments)
{
    // The values are added to a copy, since growing the list being walked would invalidate the
    // loop. "--plugin=/a/b" gives both the whole text and "/a/b"; a value written after a space is
    // an argument of its own and so is in the list already.
    std::vector<std::string> paths = arguments;
    for (const std::string& argument : arguments)
        if (size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos)
            paths.push_back(argument.substr(equals + 1));
    return paths;
}

bool CommandLine::parse(const std::vector<std::string>& arguments)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" counts as a positional, and so does everything after "--": "-- -x.wav" names
        // the file "-x.wav".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positionals_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Ends the parsing at once: what follows is not checked, while a wrong argument before it
        // has already thrown.
        if (argument == "--help" || argument == "-h")
            return false;
        if (argument.compare(0, 2, "--") != 0)
            throw usageError("unknown option " + shownWord(argument, false));
        std::string name = argument.substr(2);
        std::string value;
        bool hasValue = false;
        // Splits at the first "=", so "--name=a=b" gives the value "a=b".
        if (size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            hasValue = true;
        }
        const OptionDeclaration* option = find(name);
        if (!option)
            throw usageError("unknown option --" + shownWord(name, false));
        if (option->valueName.empty()) {
            if (hasValue)
                throw usageError("option --" + name + " takes no value");
        } else {
            // The next argument is taken whatever it looks like, so a negative number needs no
            // "=". Without a next one the value stays empty and is refused below.
            if (!hasValue && i + 1 < arguments.size())
                value = arguments[++i];
            // An empty value names nothing (--plugin "" is no path): it is
            // a missing one.
            if (value.empty())
                throw usageError(missingValueText("--" + name, option->valueName));
        }
        std::vector<std::string>& stored = values_[name];
        // Tests the list of values, not their text, so a switch given twice is refused too,
        // although its stored text is empty.
        if (!stored.empty() && !option->repeatable)
            throw usageError("option --" + name + " given twice");
        stored.push_back(value);
    }
    return true;
}

bool CommandLine::parseOrShowHelp(const std::vector<std::string>& arguments, bool takesFiles)
{
    if (!parse(arguments)) {
        checkStandardOutputOpen();
        std::fputs(help().c_str(), standardOutput());
        return false;
    }
    if (!takesFiles && !positionals_.empty())
        throw usageError("this command takes no file (" + shownWord(positionals_.front()) + ")");
    return true;
}

std::string CommandLine::help() const
{
    std::ostringstream out;
    out << "Usage: " << usage_ << "\n\n" << summary_ << "\n";
    if (!options_.empty())
        out << "\nOptions:\n";
    for (const OptionDeclaration& option : options_) {
        std::string head = "  --" + option.name + (option.valueName.empty() ? "" : " " + option.valueName);
        out << head;
        // Help texts start after 26 characters: "  --json" has 8 and gets 18 spaces, while a head
        // of 26 or more puts its text on the next line.
        if (head.size() < 26)
            out << std::string(26 - head.size(), ' ');
        else
            out << "\n" << std::string(26, ' ');
        // Continuation lines of a help text line up under its start.
        for (char c : option.help)
            out << c << (c == '\n' ? std::string(26, ' ') : "");
        out << "\n";
    }
    out << "  --help                  this text\n";
    return out.str();
}

std::string CommandLine::value(const std::string& name, const std::string& fallback) const
{
    auto found = values_.find(name);
    // Of a repeated option the last value counts. A switch that was given yields its empty text,
    // not the fallback.
    return found == values_.end() ? fallback : found->second.back();
}

const std::vector<std::string>& CommandLine::values(const std::string& name) const
{
    // Static because the caller gets a reference, which must stay valid after the call.
    static const std::vector<std::string> none;
    auto found = values_.find(name);
    return found == values_.end() ? none : found->second;
}

long CommandLine::integer(const std::string& name, long fallback, long minimum, long maximum) const
{
    // The fallback is returned as it is, without a check against the bounds. The bounds themselves
    // are allowed values.
    if (!has(name))
        return fallback;
    long number = 0;
    const std::string text = value(name);
    if (!readInteger(text, number))
        throw usageError("--" + name + " needs a whole number, not " + shownWord(text));
    if (number < minimum || number > maximum)
        throw usageError("--" + name + " must be from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
                         ", not " + shownWord(text, false));
    return number;
}

double CommandLine::number(const std::string& name, double fallback, double minimum, double maximum) const
{
    if (!has(name))
        return fallback;
    double number = 0;
    const std::string text = value(name);
    if (!readNumber(text, number))
        throw usageError("--" + name + " needs a number, not " + shownWord(text));
    if (number < minimum || number > maximum) {
        throw usageError("--" + name + " must be from " + numberText(minimum) + " to " + numberText(maximum) +
                         ", not " + shownWord(text, false));
    }
    return number;
}

} // namespace tul::host
