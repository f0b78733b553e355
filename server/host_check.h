#pragma once

// The extension serves only Explorer, the registration tool and the shell's
// class verifier, each recognised by its full path, and the COM Surrogate
// (dllhost.exe) while it runs with the identity of our Windows 11 package,
// which declares the send command as a surrogate-hosted class.

#include <string_view>

#include <windows.h>

namespace lumbo {

// The name of the Windows 11 package (its manifest's Identity/@Name).
extern const wchar_t kPackageIdentityName[];

// Room for a package family name: a name of at most 50 characters, '_', a
// publisher id of 13, and the terminator, with margin.
inline constexpr UINT32 kPackageFamilyNameUnits = 128;

// True when hostPath names explorer.exe in the Windows directory, or
// regsvr32.exe or verclsid.exe in its system32 folder (letters a-z compared
// without case, whole strings only).
bool IsAllowedHostPath(std::wstring_view windowsDirectory, std::wstring_view hostPath);

// True when hostPath names dllhost.exe in the Windows directory's system32
// folder, compared as IsAllowedHostPath compares.
bool IsSurrogateHostPath(std::wstring_view windowsDirectory, std::wstring_view hostPath);

// Whether `familyName` ("Name_PublisherId") is the family of our package:
// the part before the last '_' is kPackageIdentityName (a-z compared without
// case, as Windows compares package names) and the rest a publisher id (13
// digits and small letters). The publisher id is the signing certificate's
// hash, which only the client's installer knows.
bool IsOurPackageFamily(std::wstring_view familyName);

// The system's GetCurrentPackageFamilyName.
using PackageFamilyNameQuery = LONG(WINAPI*)(UINT32* length, PWSTR familyName);

// The process's package family name through `query`; false when there is no
// query (a Windows before 8), the process has no package identity, or the
// query fails or does not fit.
bool ReadPackageFamilyName(PackageFamilyNameQuery query, wchar_t (&familyName)[kPackageFamilyNameUnits]);

// Reads the process's package family name; false as ReadPackageFamilyName.
using PackageFamilyNameReader = bool (*)(wchar_t (&familyName)[kPackageFamilyNameUnits]);

// ReadPackageFamilyName through GetCurrentPackageFamilyName, looked up in the
// already loaded kernel32.dll: no library is loaded under the loader lock,
// and a Windows without the function still loads the DLL.
bool ReadProcessPackageFamilyName(wchar_t (&familyName)[kPackageFamilyNameUnits]);

// IsAllowedHostPath, or a surrogate host path whose process readFamily finds
// running in our package's family.
bool IsAllowedHost(std::wstring_view windowsDirectory, std::wstring_view hostPath, PackageFamilyNameReader readFamily);

// IsAllowedHost for this process's executable, reading its package family
// with ReadProcessPackageFamilyName.
bool IsAllowedHostProcess();

}  // namespace lumbo
