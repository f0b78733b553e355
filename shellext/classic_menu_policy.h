#pragma once

// Whether the classic context-menu handler adds its item: exactly one
// " 发送到Orvek网盘" per menu on every Windows. Windows 11 lists a packaged
// command both in its first menu and under "Show more options", so while our
// package's command is registered for the user the classic item would be a
// second one there; Windows 10 and a Windows 11 without the package keep it.

#include <string>
#include <string_view>

#include <windows.h>

namespace lumbo {

// The first build of Windows 11.
inline constexpr DWORD kFirstWindows11Build = 22000;

// The rule: the classic item stays unless Windows is 11 or later and the
// packaged command is registered for the user. An unknown build (0) keeps it.
bool ClassicItemWanted(DWORD windowsBuild, bool packageCommandRegistered);

// The build of the running Windows from RtlGetVersion of the loaded ntdll
// (GetVersionEx reports Windows 8 to a program without a compatibility
// manifest); 0 when it cannot be read.
DWORD ReadWindowsBuild();

// The family name ("Name_PublisherId") of a package full name
// ("Name_Version_Architecture_ResourceId_PublisherId") of our package (the
// name part is kPackageIdentityName, a-z compared without case); empty for
// any other name or a malformed one.
std::wstring OurPackageFamilyOf(std::wstring_view packageFullName);

// How many packages of a family are registered for the current user; false
// when that cannot be asked.
using UserPackageCounter = bool (*)(const std::wstring& familyName, UINT32& count);

// Through FindPackagesByPackageFamily, looked up in the loaded kernel32 (it
// is missing before Windows 8, and under Wine).
bool CountUserPackages(const std::wstring& familyName, UINT32& count);

// Whether a package of ours that declares the send command's class is
// registered for the current user: the packaged-COM class index
// (HKEY_CLASSES_ROOT\PackagedCom\ClassIndex\{CLSID}, one subkey per package
// full name) names our package, and countPackages finds its family
// registered for the user. Anything unreadable counts as not registered, so
// the classic item stays.
bool IsPackageCommandRegistered(UserPackageCounter countPackages);

// ClassicItemWanted for this Windows and this user (or what the tests put in
// their place). Never throws.
bool ClassicSendItemWanted();

// Tests put their own readers of the build and the package state in place;
// nullptr puts the real ones back.
struct MenuPlatform {
    DWORD (*windowsBuild)();
    bool (*packageCommandRegistered)();
};
void SetMenuPlatformForTesting(const MenuPlatform* platform);

}  // namespace lumbo
