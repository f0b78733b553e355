#include "shellext/classic_menu_policy.h"

#include <atomic>
#include <vector>

#include "lumboExt.h"
#include "server/host_check.h"
#include "server/loaded_function.h"
#include "store/registry.h"

namespace lumbo {

namespace {

std::atomic<const MenuPlatform*> g_testPlatform{nullptr};

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW* version);
using FindPackagesByPackageFamilyFunction = LONG(WINAPI*)(PCWSTR familyName, UINT32 filters, UINT32* count,
                                                          PWSTR* fullNames, UINT32* bufferLength, WCHAR* buffer,
                                                          UINT32* properties);

// The package full names the class index lists for our class.
std::vector<std::wstring> IndexedPackages() {
    std::vector<std::wstring> names;
    const std::wstring key = L"PackagedCom\\ClassIndex\\" + GuidText(CLSID_lumboExplorerCommand);
    const RegistryKey index = OpenRegistryKey(HKEY_CLASSES_ROOT, key.c_str(), KEY_ENUMERATE_SUB_KEYS);
    if (!index) return names;
    // A key name is at most 255 units.
    for (DWORD i = 0; i < 1000; ++i) {
        wchar_t name[256] = {};
        DWORD length = 256;
        const LONG result = RegEnumKeyExW(index.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

}  // namespace

bool ClassicItemWanted(DWORD windowsBuild, bool packageCommandRegistered) {
    return !(windowsBuild >= kFirstWindows11Build && packageCommandRegistered);
}

DWORD ReadWindowsBuild() {
    const auto getVersion = LoadedModuleFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
    if (getVersion == nullptr) return 0;
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (getVersion(&version) != 0) return 0;  // STATUS_SUCCESS is 0
    return version.dwMajorVersion >= 10 ? version.dwBuildNumber : 0;
}

std::wstring OurPackageFamilyOf(std::wstring_view packageFullName) {
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = packageFullName.find(L'_', start);
        parts.push_back(packageFullName.substr(start, separator - start));
        if (separator == std::wstring_view::npos) break;
        start = separator + 1;
    }
    // Name, version, architecture, resource id (may be empty), publisher id.
    if (parts.size() != 5) return {};
    std::wstring family(parts[0]);
    family += L'_';
    family += parts[4];
    if (!IsOurPackageFamily(family)) return {};
    return family;
}

bool CountUserPackages(const std::wstring& familyName, UINT32& count) {
    const auto find =
        LoadedModuleFunction<FindPackagesByPackageFamilyFunction>(L"kernel32.dll", "FindPackagesByPackageFamily");
    if (find == nullptr) return false;
    constexpr UINT32 kPackageFilterHead = 0x00000010;  // PACKAGE_FILTER_HEAD: main packages
    count = 0;
    UINT32 bufferLength = 0;
    // With no buffers it answers only the count: success for none, a buffer
    // too small for some.
    const LONG result =
        find(familyName.c_str(), kPackageFilterHead, &count, nullptr, &bufferLength, nullptr, nullptr);
    return result == ERROR_SUCCESS || result == ERROR_INSUFFICIENT_BUFFER;
}

bool IsPackageCommandRegistered(UserPackageCounter countPackages) {
    if (countPackages == nullptr) return false;
    for (const std::wstring& fullName : IndexedPackages()) {
        const std::wstring family = OurPackageFamilyOf(fullName);
        UINT32 count = 0;
        if (!family.empty() && countPackages(family, count) && count > 0) return true;
    }
    return false;
}

bool ClassicSendItemWanted() {
    try {
        const MenuPlatform* testPlatform = g_testPlatform.load();
        if (testPlatform != nullptr)
            return ClassicItemWanted(testPlatform->windowsBuild(), testPlatform->packageCommandRegistered());
        const DWORD build = ReadWindowsBuild();
        // Windows 10 never lists packaged commands: no registry read there.
        if (build < kFirstWindows11Build) return true;
        return ClassicItemWanted(build, IsPackageCommandRegistered(&CountUserPackages));
    } catch (...) {
        return true;  // out of memory: the classic item, as before
    }
}

void SetMenuPlatformForTesting(const MenuPlatform* platform) { g_testPlatform.store(platform); }

}  // namespace lumbo
