// Compiles one graphics resource from its text source; see GraphicsSource.h:
//
//   quellan-gfx-compiler INPUT.xml OUTPUT

#include "GraphicsSource.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tul::gfxcompiler::runGraphicsCompiler(argc, argv, std::cerr);
}
