// Generates a bank file (an "abnk" chunk) from its text source; see
// PresetSource.h:
//
//   quellan-bank-generator INPUT.xml OUTPUT.cbf

#include "PresetSource.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tul::bankgenerator::runBankGenerator(argc, argv, std::cerr);
}
