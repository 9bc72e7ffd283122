#pragma once

#include "Core/CString.h"

namespace tul {

// Value conversions used outside the parameter converters.
class CValueConverter {
public:
    // The name of the note nearest to frequency hertz ("A4" for 440, "C#3",
    // octaves changing between B and C) into note, and the deviation from
    // it in cents (-50 to 50) into cents, which is also returned. A
    // frequency of 0 or less, or one that is not finite, has no note: the
    // name is empty and the deviation 0.
    static int convertFreqToNote(double frequency, CString& note, int& cents);

    // Letters and sharps by semitones above A.
    static constexpr char NoteChars[] = "AABCCDDEFFGG";
    static constexpr char NoteSharps[] = " #  # #  # #";
};

} // namespace tul
