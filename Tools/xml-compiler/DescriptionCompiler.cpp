/*
 * Compiles one XML source into one binary file on disk. runCompiler hands runSourceTool a callback
 * that reads the whole input, compiles it in memory and only then writes the output, so a failure
 * while reading or compiling comes before any write. Failures travel as exceptions up to
 * runSourceTool, which removes the output, prints the message and picks the exit code.
 */
#include "DescriptionCompiler.h"

#include "DescriptionExpander.h"
#include "DescriptionWriter.h"
#include "XmlReader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tul::xmlcompiler {

namespace {

const char* const ProgramName = "quellan-xml-compiler";

// A failed stream need not set errno, so callers zero it before opening; a value still zero here
// gives the generic text instead of a stale reason.
std::string systemReason()
{
    return errno ? std::strerror(errno) : "I/O error";
}

} // namespace

std::string readInput(const std::string& path)
{
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // Opening a directory as a stream succeeds on some platforms, so a directory is refused by its
    // own test.
    if (!in || std::filesystem::is_directory(path))
        throw DescriptionError(path + ": cannot read: " + systemReason());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw DescriptionError(path + ": cannot read: " + systemReason());
    return text;
}

namespace {

// Writes beside the output and renames, so that the output is either the
// complete new description or absent.
void writeOutput(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    // A failure to create the directories is not reported here: opening the partial file then
    // fails and supplies the reason.
    std::error_code ignored;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ignored);
    std::filesystem::path partial = path;
    partial += ".partial";
    errno = 0;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a full disk shows in the stream's state
        // before the rename.
        out.close();
        if (!out) {
            // Taken before the removal, which may change errno.
            const std::string reason = systemReason();
            std::filesystem::remove(partial, ignored);
            throw DescriptionError(path.string() + ": cannot write: " + reason);
        }
    }
    std::error_code renameError;
    std::filesystem::rename(partial, path, renameError);
    if (renameError) {
        std::filesystem::remove(partial, ignored);
        throw DescriptionError(path.string() + ": cannot write: " + renameError.message());
    }
}

} // namespace

std::vector<unsigned char> compileDescription(std::string_view text, const std::string& fileName)
{
    return writeDescription(expandDescription(readXml(text, fileName), fileName), fileName);
}

int runSourceTool(const char* programName, int argc, const char* const* argv, std::ostream& errors,
                  const std::function<void(const std::string&, const std::filesystem::path&)>& make)
{
    if (argc != 3) {
        errors << "usage: " << programName << " INPUT.xml OUTPUT\n";
        return 2;
    }
    const std::string input = argv[1];
    const std::filesystem::path output = argv[2];
    std::error_code unrelated;
    // Compares the files rather than the spelling of their paths, so a link to the input is caught
    // too. It has to come before the try block, whose failure path removes the output and would
    // then delete the source.
    if (std::filesystem::equivalent(input, output, unrelated)) {
        errors << programName << ": " << input << ": the output would replace the input\n";
        return 2;
    }
    try {
        make(input, output);
        return 0;
    } catch (const std::exception& error) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        errors << programName << ": " << error.what() << "\n";
        return 1;
    }
}

int runCompiler(int argc, const char* const* argv, std::ostream& errors)
{
    return runSourceTool(ProgramName, argc, argv, errors,
                         [](const std::string& input, const std::filesystem::path& output) {
                             writeOutput(output, compileDescription(readInput(input), input));
                         });
}

} // namespace tul::xmlcompiler
