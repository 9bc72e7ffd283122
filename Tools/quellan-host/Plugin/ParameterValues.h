// What a VALUE of --param NAME=VALUE means: the plug-in's own text for the
// parameter (what info lists: "On", "5"), or after "@" the host's automation
// value ("@0.25") for whoever needs it. A text is read, in this order:
// 1. a number with a whole value is spelt as a whole number ("1.0" is "1"),
//    so that both mean the same;
// 2. by the plug-in's text-to-value call, when the text of the value it
//    gives is the text again (equal as words, in any case, or as numbers):
//    "5", "0.25", "Off"; a text the call refuses (one longer than the
//    plug-in reads) is read by the steps below, as one it misreads is;
// 3. as one of the texts the plug-in shows for its values, found along the
//    parameter's range (every text info lists, "On" among them); the value is
//    the plug-in's own for that text, or else the end of the range the text
//    holds, or the middle of the span it holds inside the range;
// 4. as a number the plug-in's call reads without refusing or clamping it:
//    a whole number that its neighbours tell from it and that is not past an
//    end ("1" for a switch shown as "Off"/"On"), or another number whose
//    value is none of the range's ends and the default, where the call puts
//    texts it refuses and numbers it clamps.
// Anything else is refused with the texts the parameter takes.

#pragma once

#include "Plugin/PluginInstance.h"

#include <string>

namespace tul::host {

// The value of VALUE for the parameter; a value it does not take throws a
// usage error that names it and what it takes.
float parameterValueOf(const PluginInstance& instance, const ParameterDescription& parameter, const std::string& text);

} // namespace tul::host
