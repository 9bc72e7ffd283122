#pragma once

// The text sources of the graphics resources and the compiler that turns
// each into its resource with the system's own classes: brush sets
// (CBrush::compile), palettes (CColor::assign), fonts (glyphs rasterised
// with FreeType, CImageLayer::compile) and image sets (pictures drawn with
// cairo and reduced by the rescaling chain of CImageLayer::compile). Every
// byte of an output is written by the set's storeSetToStream.
//
// The source's top element chooses the kind; a source that makes several
// resources (the palettes, the font faces) picks the one to make by the
// output's stem ("Red.pal" makes the palette "Red"):
//
//   <brushset>   Gfx/Brushes: brushes.bs        (BrushSource.cpp)
//   <palettes>   Gfx/Palettes: <palette>.pal   (PaletteSource.cpp)
//   <fonts>      Gfx/Fonts: <face>.fnt          (FontSource.cpp)
//   <imageset>   Gfx/Imagesets: <name>.is       (ImageSetSource.cpp)
//
// Every number of a source is in pixels at the user-interface scale 1.0.

#include "SourceContext.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CFont.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CPalette.h"

#include <ostream>
#include <string>

namespace tul::gfxcompiler {

using sourcetools::CSourceContext;
using xmlcompiler::DescriptionError;
using xmlcompiler::XmlElement;

// Each fills an empty set from the source's top element or throws
// DescriptionError naming the file and line of what is wrong.
void makeBrushSet(const CSourceContext& source, const XmlElement& root, CBrushSet& set);
void makePalette(const CSourceContext& source, const XmlElement& root, const std::string& paletteName,
                 CPalette& palette);
void makeFont(const CSourceContext& source, const XmlElement& root, const std::string& faceName, CFont& font);
void makeImageSet(const CSourceContext& source, const XmlElement& root, CImageSet& set);

// Compiles the source at input into the resource at output (replaced as a
// whole).
void compileGraphics(const std::string& input, const std::string& output);

// The command line: quellan-gfx-compiler INPUT.xml OUTPUT (see
// xmlcompiler::runSourceTool).
int runGraphicsCompiler(int argc, const char* const* argv, std::ostream& errors);

} // namespace tul::gfxcompiler
