#pragma once

// The text source of preset banks (the factory bank, the routing presets'
// list of banks) and the generator that turns it into the stored records
// with the system's own preset, bank and storage classes.
//
// Source (XML; every value in attributes):
//
//   <banks form="bank">                   one or more banks, in order; form
//                                         "bank" (the default): a bank file,
//                                         "list": a stored list of banks
//     <bank name="Bank">                  the bank's stored name
//       <preset name="747r:16">           presets in list order
//         <item name="modQuellan.sdelay"  the item's key in the preset
//               param="audio.modMain.modQuellan.sdelay"
//                                         the definition path the body names
//               element-size="1">         doubles per element (default 1)
//           <group values="6 1"/>         groups in order: the float values,
//                                         separated by blanks
//
// Each item's body is a preset item block: the definition path as a string
// record, then the float storage stream of its groups.

#include "Audio/Params/CAudioPreset.h"
#include "XmlElement.h"

#include <ostream>
#include <string>

namespace tul::bankgenerator {

// The banks of a source, in order. Throws xmlcompiler::DescriptionError
// naming the file and line of what is wrong.
void readBanks(const xmlcompiler::XmlElement& root, const std::string& fileName,
               CStructArray<CAudioPresetBank>& banks);

// The command line: quellan-bank-generator INPUT.xml OUTPUT (see
// xmlcompiler::runSourceTool). A bank file's source must hold exactly one
// bank, written to OUTPUT as one "abnk" chunk; a list is written as one
// "alst" chunk holding the count of banks and each bank record. OUTPUT is
// replaced as a whole.
int runBankGenerator(int argc, const char* const* argv, std::ostream& errors);

} // namespace tul::bankgenerator
