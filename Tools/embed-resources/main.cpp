// Embeds files into a program: writes a C++ source that holds, for every file,
// a resource block (the content's byte count as an unsigned 32-bit
// little-endian word, then the content) and a table that pairs each block with
// the name it is filed under. The table ends with a null entry; the program's
// start-up hands it to CResourceReader::registerResources.
//
//   quellan-embed-resources --output FILE --table SYMBOL [--include HEADER]
//                           [--] NAME PATH [NAME PATH ...]
//
// SYMBOL names the table inside namespace tul. A plain identifier is declared
// by the generated source itself; a qualified one (a static member such as
// CApplication::Resources) must be declared by HEADER, which is included.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Resource {
    std::string name;
    std::filesystem::path path;
};

struct Options {
    std::filesystem::path output;
    std::string table;
    std::string include;
    std::vector<Resource> resources;
};

const char* const Usage =
    "usage: quellan-embed-resources --output FILE --table SYMBOL [--include HEADER] [--] NAME PATH [NAME PATH ...]";

bool isIdentifier(const std::string& text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// A table symbol is one identifier or identifiers joined by "::".
bool isSymbol(const std::string& text)
{
    size_t start = 0;
    for (;;) {
        const size_t separator = text.find("::", start);
        if (!isIdentifier(text.substr(start, separator - start)))
            return false;
        if (separator == std::string::npos)
            return true;
        start = separator + 2;
    }
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    std::vector<std::string> pairs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--output")
            options.output = value();
        else if (arg == "--table")
            options.table = value();
        else if (arg == "--include")
            options.include = value();
        else if (arg == "--") {
            // Everything after "--" is a pair, even a name that looks like an option.
            pairs.insert(pairs.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg.starts_with("--"))
            throw std::runtime_error("unknown option " + arg);
        else
            pairs.push_back(arg);
    }
    if (options.output.empty() || options.table.empty())
        throw std::runtime_error("--output and --table are required");
    if (!isSymbol(options.table))
        throw std::runtime_error("'" + options.table + "' is not a C++ name");
    const bool qualified = options.table.find("::") != std::string::npos;
    if (qualified && options.include.empty())
        throw std::runtime_error("a qualified table name needs --include with its declaration");
    if (pairs.size() % 2 != 0)
        throw std::runtime_error("resource '" + pairs.back() + "' has no file");

    std::set<std::string> names;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i].empty())
            throw std::runtime_error("empty resource name for " + pairs[i + 1]);
        // The list maps every name to one block; a repeated name would make
        // all but the last block unreachable.
        if (!names.insert(pairs[i]).second)
            throw std::runtime_error("resource name '" + pairs[i] + "' given twice");
        options.resources.push_back({pairs[i], pairs[i + 1]});
    }
    return options;
}

std::vector<unsigned char> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path) || !in)
        throw std::runtime_error("cannot read " + path.string());
    std::vector<unsigned char> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read " + path.string());
    // Sizes are signed 32-bit once filed.
    if (content.size() > static_cast<size_t>(INT32_MAX))
        throw std::runtime_error(path.string() + " is too large to embed");
    return content;
}

// A C++ string literal of the bytes: printable ASCII as itself, everything else
// as a three-digit octal escape (which, unlike a hex escape, cannot swallow
// the character after it). A "?" is escaped too, so no "??" pair can form.
std::string quoted(const std::string& text)
{
    std::string literal = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '?') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            literal += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            literal += escape;
        }
    }
    return literal + "\"";
}

// Comments carry names and paths; keep them on one line and unable to close
// the comment early.
std::string commentText(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    for (size_t at; (at = text.find("*/")) != std::string::npos;)
        text.replace(at, 2, "* /");
    for (size_t at; (at = text.find("/*")) != std::string::npos;)
        text.replace(at, 2, "/ *");
    return text;
}

// Writes one resource block and returns its length word. The block is a
// string literal, 64 bytes a line: compilers read a literal of megabytes in a
// fraction of the time that a list of as many numbers takes. The array holds
// the literal's closing null too, which no length covers.
uint32_t writeBlock(std::ostream& out, size_t index, const Resource& resource, const std::vector<unsigned char>& content)
{
    out << "/* " << commentText(resource.name) << " <- " << commentText(resource.path.string()) << " */\n";
    const auto size = static_cast<uint32_t>(content.size());
    std::string block = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                         static_cast<char>(size >> 24)};
    block.append(content.begin(), content.end());
    out << "alignas(4) constexpr unsigned char Block" << index << "[" << block.size() + 1 << "] =";
    constexpr size_t LineBytes = 64;
    for (size_t at = 0; at < block.size(); at += LineBytes)
        out << "\n    " << quoted(block.substr(at, LineBytes));
    out << ";\n\n";
    return size;
}

std::string generate(const Options& options)
{
    std::ostringstream out;
    out << "// Generated by quellan-embed-resources at build time; do not edit.\n\n";
    out << "#include \"Core/CResourceReader.h\"\n";
    if (!options.include.empty())
        out << "#include \"" << options.include << "\"\n";
    out << "\nnamespace {\n\n";
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < options.resources.size(); ++i)
        sizes.push_back(writeBlock(out, i, options.resources[i], readFile(options.resources[i].path)));
    out << "} // namespace\n\n";

    const bool qualified = options.table.find("::") != std::string::npos;
    out << "namespace tul {\n\n";
    if (!qualified)
        out << "extern const CResourceReader::CResourceEntry " << options.table << "[];\n";
    out << "const CResourceReader::CResourceEntry " << options.table << "[] = {\n";
    for (size_t i = 0; i < options.resources.size(); ++i)
        out << "    {Block" << i << ", " << quoted(options.resources[i].name) << ", " << sizes[i] << "u},\n";
    out << "    {nullptr, nullptr, 0u},\n};\n\n} // namespace tul\n";
    return out.str();
}

// Writes through a temporary file, so an interrupted build leaves no
// half-written source behind.
void writeOutput(const std::filesystem::path& path, const std::string& text)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parseOptions(argc, argv);
        writeOutput(options.output, generate(options));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "quellan-embed-resources: " << error.what() << "\n" << Usage << "\n";
        return 1;
    }
}
