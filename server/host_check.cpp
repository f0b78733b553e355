#include "server/host_check.h"

#include <string>

#include "server/loaded_function.h"

namespace lumbo {

const wchar_t kPackageIdentityName[] = LUMBO_PACKAGE_IDENTITY_NAME;

namespace {

constexpr DWORD kPathUnits = MAX_PATH;
constexpr std::size_t kPublisherIdUnits = 13;

// Upper-cases ASCII letters only: the comparison must not depend on the
// locale's case rules.
std::wstring UpperAscii(std::wstring_view text) {
    std::wstring upper(text);
    for (wchar_t& unit : upper) {
        if (unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - (L'a' - L'A'));
    }
    return upper;
}

bool IsPublisherId(std::wstring_view text) {
    if (text.size() != kPublisherIdUnits) return false;
    for (wchar_t unit : text) {
        if (!((unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'z'))) return false;
    }
    return true;
}

}  // namespace

bool IsAllowedHostPath(std::wstring_view windowsDirectory, std::wstring_view hostPath) {
    const std::wstring host = UpperAscii(hostPath);
    const std::wstring directory(windowsDirectory);
    const std::wstring candidates[] = {
        UpperAscii(directory + L"\\system32\\verclsid.exe"),
        UpperAscii(directory + L"\\explorer.exe"),
        UpperAscii(directory + L"\\system32\\regsvr32.exe"),
    };
    for (const std::wstring& candidate : candidates) {
        if (host == candidate) return true;
    }
    return false;
}

bool IsSurrogateHostPath(std::wstring_view windowsDirectory, std::wstring_view hostPath) {
    return UpperAscii(hostPath) == UpperAscii(std::wstring(windowsDirectory) + L"\\system32\\dllhost.exe");
}

bool IsOurPackageFamily(std::wstring_view familyName) {
    const std::size_t separator = familyName.rfind(L'_');
    if (separator == std::wstring_view::npos) return false;
    return UpperAscii(familyName.substr(0, separator)) == UpperAscii(kPackageIdentityName) &&
           IsPublisherId(familyName.substr(separator + 1));
}

bool ReadPackageFamilyName(PackageFamilyNameQuery query, wchar_t (&familyName)[kPackageFamilyNameUnits]) {
    familyName[0] = L'\0';
    if (query == nullptr) return false;
    UINT32 length = kPackageFamilyNameUnits;
    // APPMODEL_ERROR_NO_PACKAGE (no identity), ERROR_INSUFFICIENT_BUFFER:
    // every answer but success is a refusal.
    if (query(&length, familyName) != ERROR_SUCCESS || length == 0 || length > kPackageFamilyNameUnits) {
        familyName[0] = L'\0';
        return false;
    }
    familyName[kPackageFamilyNameUnits - 1] = L'\0';
    return true;
}

bool ReadProcessPackageFamilyName(wchar_t (&familyName)[kPackageFamilyNameUnits]) {
    return ReadPackageFamilyName(
        LoadedModuleFunction<PackageFamilyNameQuery>(L"kernel32.dll", "GetCurrentPackageFamilyName"), familyName);
}

bool IsAllowedHost(std::wstring_view windowsDirectory, std::wstring_view hostPath, PackageFamilyNameReader readFamily) {
    if (IsAllowedHostPath(windowsDirectory, hostPath)) return true;
    if (!IsSurrogateHostPath(windowsDirectory, hostPath) || readFamily == nullptr) return false;
    wchar_t familyName[kPackageFamilyNameUnits] = {};
    return readFamily(familyName) && IsOurPackageFamily(familyName);
}

bool IsAllowedHostProcess() {
    wchar_t windowsDirectory[kPathUnits] = {};
    const UINT directoryLength = GetWindowsDirectoryW(windowsDirectory, kPathUnits);
    if (directoryLength == 0 || directoryLength >= kPathUnits) windowsDirectory[0] = L'\0';

    wchar_t hostPath[kPathUnits] = {};
    const DWORD hostLength = GetModuleFileNameW(nullptr, hostPath, kPathUnits);
    // A truncated path is no path of an allowed host.
    if (hostLength == 0 || hostLength >= kPathUnits) return false;
    try {
        return IsAllowedHost(windowsDirectory, std::wstring_view(hostPath, hostLength),
                             &ReadProcessPackageFamilyName);
    } catch (...) {
        return false;  // the loader's entry point must not throw
    }
}

}  // namespace lumbo
