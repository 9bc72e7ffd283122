/*
 * Turns one XML source into one stored resource: the top element's tag picks the maker, which
 * fills an empty set, and writeSet stores it. Reading and filling come before storing, so an
 * exception from either leaves writeSet uncalled.
 */
#include "GraphicsSource.h"

#include "DescriptionCompiler.h"
#include "XmlReader.h"

#include <filesystem>

namespace tul::gfxcompiler {

namespace {

const char* const ProgramName = "quellan-gfx-compiler";

void writeSet(CDataSet& set, const std::string& path)
{
    // storeSet returns 0 on success; any other value is an error code, passed on with the path it
    // concerns.
    if (const unsigned long error = set.storeSet(sourcetools::toCString(path)))
        sourcetools::failWith(error, path);
}

} // namespace

void compileGraphics(const std::string& input, const std::string& output)
{
    const XmlElement root = xmlcompiler::readXml(xmlcompiler::readInput(input), input);
    const CSourceContext source{input};
    const std::string path = std::filesystem::absolute(output).string();
    // Renaming the output changes what is made: "out/base.fnt" gives "base", which makeFont looks
    // up among the source's faces. Brush sets and image sets ignore it.
    const std::string stem = std::filesystem::path(output).stem().string();
    if (root.tag == "brushset") {
        CBrushSet set;
        makeBrushSet(source, root, set);
        writeSet(set, path);
    } else if (root.tag == "palettes") {
        CPalette palette;
        makePalette(source, root, stem, palette);
        writeSet(palette, path);
    } else if (root.tag == "fonts") {
        CFont font;
        makeFont(source, root, stem, font);
        writeSet(font, path);
    } else if (root.tag == "imageset") {
        CImageSet set;
        makeImageSet(source, root, set);
        writeSet(set, path);
    } else {
        source.fail(root, "a graphics source's top element is <brushset>, <palettes>, <fonts> or <imageset>, not <" +
                              root.tag + ">");
    }
}

int runGraphicsCompiler(int argc, const char* const* argv, std::ostream& errors)
{
    // compileGraphics returns nothing, so its failures leave the callback as exceptions.
    return xmlcompiler::runSourceTool(ProgramName, argc, argv, errors,
                                      [](const std::string& input, const std::filesystem::path& output) {
                                          compileGraphics(input, output.string());
                                      });
}

} // namespace tul::gfxcompiler
