#pragma once

// The client's web address as text: found in its configuration file's text,
// made into the target the menu opens. Plain C++, no system calls: the DLL
// and the fuzz harnesses build the same code.

#include <optional>
#include <string>
#include <string_view>

namespace lumbo {

// The third space-separated word of the first line that begins with "weba".
// Lines end at line feeds (a carriage return stays with its line); empty lines
// and runs of spaces count as one separator. Nothing when there is no such
// line or it has fewer than three words.
std::optional<std::string> FindWebAddress(std::string_view configText);

// The address with the client's folder fragment appended.
std::string WebTarget(const std::string& address);

// The target as it may be handed to the shell's "open", or nothing when it
// must not be opened. Only a well-formed http:// or https:// address (scheme
// in any letter case) with a host is opened, since "open" on a path or another
// scheme starts a program; its host may hold only the characters a host may.
// After the host, every character a URL may not hold as it stands (quotes,
// blanks, control characters, anything outside ASCII) is percent-encoded as
// UTF-8, so the address reaches the browser as one argument of its command
// line and nothing of it can pass for an option.
std::optional<std::wstring> OpenableWebAddress(std::wstring_view target);

}  // namespace lumbo
