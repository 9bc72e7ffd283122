// The errors of libsndfile's that are a want of memory, which sndfile.h does
// not name: its own allocation failed (17), or libFLAC's encoder or decoder
// could not be made (156) or started (157), which libsndfile's valid calls
// and the formats the host opens leave to a failed allocation alone (libFLAC
// starts a FLAC's encoder at its first write; libsndfile gives an encoder's
// failures the decoder's numbers). The numbers are libsndfile's own, which
// another build of it may give other errors: the configure asks the installed
// library for each one's words (sf_error_number) and refuses a library whose
// words for it lack those below (cmake/SoundFileErrorsCheck.cpp).

#pragma once

namespace tul::host {

struct SoundFileError {
    int number;
    const char* words; // a part of libsndfile's words for it
};

inline constexpr SoundFileError SoundFileShortages[] = {
    {17, "malloc"},
    {156, "creating flac decoder"},
    {157, "initialization of the flac decoder"},
};

} // namespace tul::host
