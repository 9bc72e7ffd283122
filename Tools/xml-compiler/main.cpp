// Compiles a text XML description into the binary description that the
// system embeds and loads (DescriptionExpander.h for the shorthands it
// expands, DescriptionWriter.h for the layout):
//
//   quellan-xml-compiler INPUT.xml OUTPUT

#include "DescriptionCompiler.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tul::xmlcompiler::runCompiler(argc, argv, std::cerr);
}
