#include "shellext/web_address.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <shellapi.h>

#include "store/client_contract.h"
#include "store/install_path.h"
#include "text/conversions.h"

namespace lumbo {

namespace {

constexpr std::size_t kPathUnits = 1024;
constexpr std::size_t kConfigBytes = 1024;
constexpr std::size_t kTargetUnits = 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The first kConfigBytes bytes of the file, up to the first NUL.
std::optional<std::string> ReadConfigText(const char* ansiPath) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(ansiPath, "rb"));
    if (!file) return std::nullopt;
    char buffer[kConfigBytes + 1] = {};
    const std::size_t read = std::fread(buffer, 1, kConfigBytes, file.get());
    return std::string(buffer, read).c_str();
}

}  // namespace

ClientWebAddress ResolveClientWebAddress() {
    ClientWebAddress resolved;
    const std::wstring installPath = ReadInstallPath();
    if (installPath.empty()) return resolved;
    resolved.configPath = installPath + kConfigFileSuffix;
    resolved.outcome = WebAddressOutcome::PathUnusable;
    if (resolved.configPath.size() >= kPathUnits) return resolved;
    char ansiPath[kPathUnits] = {};
    if (WideToAnsiBuf(resolved.configPath.c_str(), ansiPath, static_cast<int>(sizeof ansiPath)) == 0)
        return resolved;

    resolved.outcome = WebAddressOutcome::NoFile;
    const std::optional<std::string> text = ReadConfigText(ansiPath);
    if (!text) return resolved;
    resolved.outcome = WebAddressOutcome::NoAddressLine;
    const std::optional<std::string> address = FindWebAddress(*text);
    if (!address) return resolved;
    resolved.address = *address;

    resolved.outcome = WebAddressOutcome::NotOpenable;
    const std::optional<std::wstring> target = OpenableWebAddress(AnsiToWide(WebTarget(*address)));
    if (!target) return resolved;
    // Too long for the client's own buffer, as converted or once encoded:
    // refused rather than cut.
    resolved.outcome = WebAddressOutcome::TooLong;
    if (target->size() >= kTargetUnits) return resolved;
    resolved.outcome = WebAddressOutcome::Opens;
    resolved.target = *target;
    return resolved;
}

HRESULT OpenClientWebAddress() {
    const ClientWebAddress resolved = ResolveClientWebAddress();
    if (resolved.outcome == WebAddressOutcome::Opens)
        ShellExecuteW(nullptr, L"open", resolved.target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return S_OK;
}

}  // namespace lumbo
