// The private copy of the plug-in's settings that the editor and script
// commands run on: XDG_CONFIG_HOME pointed, while the object lives, at a
// folder in TMPDIR (else /tmp) that holds what the plug-in reads of the
// user's settings with the user-interface scale replaced, so that the
// editor's size is known and the user's settings are never written.
//
// The user's settings are found as the plug-in finds them ($XDG_CONFIG_HOME,
// else $HOME/.config) or, where neither names a folder, below the home that
// the password database holds for the user. Only what the plug-in reads is
// copied (PrivateSettings.cpp says what that is), item by item, looking for
// a stop between items and between the blocks of a large one. What cannot
// be read is left out and named in one warning; a folder that cannot be
// made in TMPDIR, or an item that does not fit there, throws, and a throw or
// a stop leaves nothing of the copy.

#pragma once

#include "System/TemporaryPath.h"

#include <optional>
#include <string>

namespace tul::host {

class PrivateSettings {
public:
    explicit PrivateSettings(double scale);
    ~PrivateSettings();
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;

private:
    TemporaryPath folder_; // removed with the object, or by a second stop
    std::optional<std::string> previous_;
};

} // namespace tul::host
