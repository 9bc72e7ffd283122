// The options of one subcommand: declared with their help text, parsed from
// the arguments after the subcommand's name, and printed as its --help.

#pragma once

#include "System/HostError.h"

#include <map>
#include <string>
#include <vector>

namespace tul::host {

struct OptionDeclaration {
    std::string name;      // without the leading "--"
    std::string valueName; // empty for a switch
    std::string help;
    bool repeatable = false;
};

class CommandLine {
public:
    CommandLine(std::string usage, std::string summary, std::vector<OptionDeclaration> options);

    // Parses the arguments; returns false when --help (or -h) was given. A
    // wrong argument throws a usage error naming it; an option's empty
    // value is a missing one.
    bool parse(const std::vector<std::string>& arguments);
    // parse(), printing the help to standard output when it was asked for;
    // a command that takes no files refuses them.
    bool parseOrShowHelp(const std::vector<std::string>& arguments, bool takesFiles);
    std::string help() const;

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    std::string value(const std::string& name, const std::string& fallback = "") const;
    const std::vector<std::string>& values(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    // The value of an option read as a whole number or a number within
    // bounds; a text that is not one throws a usage error naming the option.
    long integer(const std::string& name, long fallback, long minimum, long maximum) const;
    double number(const std::string& name, double fallback, double minimum, double maximum) const;

private:
    const OptionDeclaration* find(const std::string& name) const;

    std::string usage_;
    std::string summary_;
    std::vector<OptionDeclaration> options_;
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positionals_;
};

// The refusal of an option given without a value, or with an empty one:
// "option --plugin needs a value (PATH)".
std::string missingValueText(const std::string& option, const std::string& values);

// The paths that the arguments may name, whatever their place: each
// argument, and the value of each option written "--name=value". A run
// notes the FIFOs among them (InputFile.h) before it looks at any.
std::vector<std::string> argumentPaths(const std::vector<std::string>& arguments);

} // namespace tul::host
