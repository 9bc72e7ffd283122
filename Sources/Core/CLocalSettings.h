#pragma once

namespace tul {

// The process-wide settings that are read once, when the library loads.
class CLocalSettings {
public:
    // The smallest and largest user-interface scales taken from the stored
    // setting; anything outside (or not a number) gives the natural size.
    static constexpr double MinScale = 0.25;
    static constexpr double MaxScale = 4.0;

    // Sets the scale from the local application-data item "ui-scale". The
    // start-up calls it once, after the application-data stores exist;
    // without them the scale stays as it is.
    void init();

    // The factor by which the editor scales its sizes; 1.0 is the natural
    // size. The editor offers 0.8, 1.0 and 1.25.
    double uiScale = 1.0;
};

// Constant-initialised, so it is usable whatever the order in which the
// process initialises its files.
extern constinit CLocalSettings LocalSettings;

} // namespace tul
