#pragma once

#include <cstddef>

// The bounds of the registry-script interpreter, for every part of it.
namespace lumbo {

// A token holds at most this many UTF-16 units.
constexpr std::size_t kMaxScriptTokenLength = 4094;
// A variable name holds at most this many units.
constexpr std::size_t kMaxScriptVariableNameLength = 31;
// Blocks nest at most this deep; the registry itself allows no deeper key
// paths, and a hostile script must not exhaust the stack.
constexpr int kMaxScriptBlockDepth = 512;

}  // namespace lumbo
