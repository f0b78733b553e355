#pragma once

// UTF-8 decoding that never fails, in plain C++: the settings' and the JSON
// reader's part of the lenient conversions, built for Windows and natively
// for the fuzz harnesses alike.

#include <string>
#include <string_view>

namespace lumbo {

// UTF-8 to UTF-16, decoded byte by byte: each ill-formed sequence (a stray
// continuation byte, a cut-off, overlong or surrogate sequence, a value above
// U+10FFFF) gives one U+FFFD for its maximal valid beginning. NUL bytes stay.
// Characters above U+FFFF give their surrogate pair, whatever the width of
// wchar_t.
std::wstring Utf8ToWideLenient(std::string_view utf8);

}  // namespace lumbo
