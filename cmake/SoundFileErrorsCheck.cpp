// Run by the configure: whether the installed libsndfile gives the errors
// that the host reads as a want of memory (Reading/SoundFileErrors.h) the
// numbers the host knows them by. Prints each that it does not, with the
// library's words for the number, and fails.

#include "Reading/SoundFileErrors.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>

int main()
{
    int differing = 0;
    for (const tul::host::SoundFileError& error : tul::host::SoundFileShortages) {
        const char* words = sf_error_number(error.number);
        if (words && std::strstr(words, error.words))
            continue;
        std::printf("error %d is \"%s\" where the host expects \"%s\"\n", error.number, words ? words : "",
                    error.words);
        ++differing;
    }
    return differing == 0 ? 0 : 1;
}
