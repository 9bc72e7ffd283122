#include "Audio/Params/Converters/CValueConverter.h"

#include "Core/NumberFormat.h"

#include <cmath>

namespace tul {

namespace {

// 1 / 440 (the frequency of A4) and 12 / ln 2 (semitones per natural-log
// unit).
constexpr double PerA4 = 0.0022727272727272726;
constexpr double SemitonesPerNeper = 17.312340490667562;

} // namespace

int CValueConverter::convertFreqToNote(double frequency, CString& note, int& cents)
{
    if (!(frequency > 0) || !std::isfinite(frequency)) {
        note = CString();
        cents = 0;
        return cents;
    }
    const double semitones = std::log(frequency * PerA4) * SemitonesPerNeper;
    // Any positive finite double lies within a few thousand semitones of A4.
    const int n = int(std::round(semitones));
    const int index = ((n % 12) + 12) % 12;
    note = CString() + NoteChars[index];
    if (NoteSharps[index] == '#')
        note = note + '#';
    const int octave = n < 0 ? (n - 2) / 12 + 4 : (n + 9) / 12 + 4;
    note.append(convertIntToString(octave));
    cents = int(std::round((semitones - n) * 100));
    return cents;
}

} // namespace tul
