#pragma once

// Lines and names that tests build, as std::string.

#include <string>
#include <string_view>
#include <type_traits>

namespace tul::test {

// The pieces appended in order: texts, characters and integers (as
// std::to_string writes them). Appending never copies within one string,
// whereas "text" + std::string(...) inserts at the front of the right-hand
// string, where g++ 12 at -O3 sees a copy that might overlap and warns
// (-Wrestrict) although it cannot.
template <typename... Pieces>
std::string joined(const Pieces&... pieces)
{
    std::string text;
    const auto append = [&text]<typename Piece>(const Piece& piece) {
        if constexpr (std::is_same_v<Piece, char>)
            text += piece;
        else if constexpr (std::is_integral_v<Piece>)
            text += std::to_string(piece);
        else
            text += std::string_view(piece);
    };
    (append(pieces), ...);
    return text;
}

} // namespace tul::test
