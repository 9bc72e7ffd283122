#pragma once

// Attributes of an editor tree's root object, each in this one place: what
// the editor view component gives the new tree before its description
// loads, and what the editor's main window gives back.

namespace tul::EditorRootAttributes {

// Pointers: the address of the variable that holds the audio unit being
// edited (read by the editor link's client connector), the host's window and
// the host's control that the main window embeds itself in.
inline constexpr char AudioUnitVarPtr[] = "AudioUnitVarPtr";
inline constexpr char ParentWindow[] = "ParentWindow";
inline constexpr char ParentControl[] = "ParentControl";
// Text: the plug-in technology the editor runs in, and its value here.
inline constexpr char PluginTech[] = "plugin-tech";
inline constexpr char PluginTechAudioUnit[] = "AudioUnit PlugIn SDK by Apple, Inc.";
// Pointer written by the main window: the control it placed in the host's
// window, which the view component hands to the host.
inline constexpr char OpControl[] = "OpControl";

} // namespace tul::EditorRootAttributes
