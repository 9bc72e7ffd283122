#pragma once

#include "DescriptionError.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tul::xmlcompiler {

// Compiles the text of a description into its binary form: its shorthands
// expanded (DescriptionExpander.h), then laid out (DescriptionWriter.h). `fileName` only labels messages.
// Throws DescriptionError.
std::vector<unsigned char> compileDescription(std::string_view text, const std::string& fileName);

// The whole file at path; throws DescriptionError when it cannot be read.
std::string readInput(const std::string& path);

// The command line of a build tool that turns one text source into one
// output: PROGRAM INPUT.xml OUTPUT. make does the work and throws on
// failure; the output is then removed, so that a build never goes on with a
// stale one. Messages go to errors. Returns 0 on success, 1 when make fails,
// 2 for wrong arguments or an output that would replace the input.
int runSourceTool(const char* programName, int argc, const char* const* argv, std::ostream& errors,
                  const std::function<void(const std::string& input, const std::filesystem::path& output)>& make);

// The command line: quellan-xml-compiler INPUT OUTPUT. Writes OUTPUT only
// when the whole description compiles, and removes an earlier OUTPUT when it
// does not, so that a build never goes on with a stale description. Messages
// go to `errors`. Returns 0 on success, 1 when compiling fails, 2 for wrong
// arguments.
int runCompiler(int argc, const char* const* argv, std::ostream& errors);

} // namespace tul::xmlcompiler
