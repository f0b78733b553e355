// Which executable paths, and which package identity, may host the extension.
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/host_check.h"

#include <windows.h>

namespace lumbo {
namespace {

TEST(HostCheck, OnlyTheThreeProgramsByFullPath) {
    struct Case {
        const wchar_t* windows;
        const wchar_t* host;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {L"C:\\windows", L"C:\\windows\\explorer.exe", true},
        {L"C:\\windows", L"c:\\WINDOWS\\Explorer.EXE", true},
        {L"C:\\Windows", L"C:\\windows\\system32\\regsvr32.exe", true},
        {L"C:\\windows", L"C:\\Windows\\System32\\VERCLSID.EXE", true},
        {L"D:\\WinNT", L"d:\\winnt\\explorer.exe", true},
        // Another folder, another name, a longer or shorter path.
        {L"C:\\windows", L"C:\\windows\\system32\\explorer.exe", false},
        {L"C:\\windows", L"C:\\windows\\regsvr32.exe", false},
        {L"C:\\windows", L"C:\\windows\\syswow64\\regsvr32.exe", false},
        {L"C:\\windows", L"Z:\\tmp\\explorer.exe", false},
        {L"C:\\windows", L"C:\\windows\\explorer.exe.bak", false},
        {L"C:\\windows", L"C:\\windows\\explorer.ex", false},
        {L"C:\\windows", L"\\\\?\\C:\\windows\\explorer.exe", false},
        {L"C:\\windows", L"C:\\windows\\system32\\verclsid.exe ", false},
        {L"C:\\windows", L"", false},
        // Only a-z are folded: other letters must match exactly.
        {L"C:\\Wïndows", L"C:\\WÏNDOWS\\explorer.exe", false},
        {L"C:\\Wïndows", L"C:\\WïNDOWS\\explorer.exe", true},
        // Without a Windows directory only a bare "\explorer.exe" would match.
        {L"", L"C:\\windows\\explorer.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::string(c.host, c.host + std::wcslen(c.host)));
        EXPECT_EQ(IsAllowedHostPath(c.windows, c.host), c.allowed);
    }
}

TEST(HostCheck, ThisTestProgramIsNoHost) { EXPECT_FALSE(IsAllowedHostProcess()); }

// What the fake identity queries below answer.
const wchar_t* g_family = nullptr;
LONG g_queryResult = ERROR_SUCCESS;

LONG WINAPI FakeFamilyQuery(UINT32* length, PWSTR familyName) {
    if (g_queryResult != ERROR_SUCCESS) return g_queryResult;
    const UINT32 needed = static_cast<UINT32>(std::wcslen(g_family) + 1);
    if (*length < needed) {
        *length = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::wcscpy(familyName, g_family);
    *length = needed;
    return ERROR_SUCCESS;
}

bool FakeReader(wchar_t (&familyName)[kPackageFamilyNameUnits]) {
    return ReadPackageFamilyName(&FakeFamilyQuery, familyName);
}

bool NoQueryReader(wchar_t (&familyName)[kPackageFamilyNameUnits]) {
    return ReadPackageFamilyName(nullptr, familyName);
}

TEST(HostCheck, TheComSurrogateOnlyWithOurPackageIdentity) {
    const std::wstring ours = std::wstring(kPackageIdentityName) + L"_8wekyb3d8bbwe";
    const std::wstring tooLong = L"Orvek." + std::wstring(200, L'x') + L"_8wekyb3d8bbwe";
    struct Case {
        const char* name;
        const wchar_t* host;
        PackageFamilyNameReader reader;
        std::wstring family;
        LONG result;
        bool allowed;
    };
    const wchar_t* surrogate = L"C:\\windows\\system32\\dllhost.exe";
    const Case cases[] = {
        {"our package", surrogate, &FakeReader, ours, ERROR_SUCCESS, true},
        {"our package, any letter case of path and name", L"C:\\WINDOWS\\System32\\DllHost.EXE", &FakeReader,
         L"orvek.LUMBOEXT_8wekyb3d8bbwe", ERROR_SUCCESS, true},
        {"another package", surrogate, &FakeReader, L"Contoso.Shell_8wekyb3d8bbwe", ERROR_SUCCESS, false},
        {"a name that only begins like ours", surrogate, &FakeReader,
         std::wstring(kPackageIdentityName) + L"x_8wekyb3d8bbwe", ERROR_SUCCESS, false},
        {"our name with an extra part", surrogate, &FakeReader,
         std::wstring(kPackageIdentityName) + L"_x_8wekyb3d8bbwe", ERROR_SUCCESS, false},
        {"our name without a publisher id", surrogate, &FakeReader, kPackageIdentityName, ERROR_SUCCESS, false},
        {"a publisher id of 12", surrogate, &FakeReader, std::wstring(kPackageIdentityName) + L"_8wekyb3d8bbw",
         ERROR_SUCCESS, false},
        {"a publisher id with capitals", surrogate, &FakeReader, std::wstring(kPackageIdentityName) + L"_8WEKYB3D8BBWE",
         ERROR_SUCCESS, false},
        {"a family name too long for the buffer", surrogate, &FakeReader, tooLong, ERROR_SUCCESS, false},
        {"no package identity", surrogate, &FakeReader, ours, 15700 /* APPMODEL_ERROR_NO_PACKAGE */, false},
        {"a failing query", surrogate, &FakeReader, ours, ERROR_ACCESS_DENIED, false},
        {"a Windows without the query", surrogate, &NoQueryReader, ours, ERROR_SUCCESS, false},
        {"no reader", surrogate, nullptr, ours, ERROR_SUCCESS, false},
        // Our identity admits only the system's surrogate.
        {"dllhost.exe elsewhere", L"C:\\windows\\dllhost.exe", &FakeReader, ours, ERROR_SUCCESS, false},
        {"dllhost.exe of syswow64", L"C:\\windows\\syswow64\\dllhost.exe", &FakeReader, ours, ERROR_SUCCESS, false},
        {"another program", L"C:\\windows\\system32\\rundll32.exe", &FakeReader, ours, ERROR_SUCCESS, false},
        // The three other hosts need no identity.
        {"explorer without identity", L"C:\\windows\\explorer.exe", &FakeReader, ours, 15700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_family = c.family.c_str();
        g_queryResult = c.result;
        EXPECT_EQ(IsAllowedHost(L"C:\\windows", c.host, c.reader), c.allowed);
    }
}

TEST(HostCheck, TheFamilyNameReadsWhole) {
    const std::wstring ours = std::wstring(kPackageIdentityName) + L"_8wekyb3d8bbwe";
    g_family = ours.c_str();
    g_queryResult = ERROR_SUCCESS;
    wchar_t family[kPackageFamilyNameUnits] = {L'x'};
    ASSERT_TRUE(ReadPackageFamilyName(&FakeFamilyQuery, family));
    EXPECT_EQ(std::wstring(family), ours);
    EXPECT_TRUE(IsOurPackageFamily(family));
    g_queryResult = 15700;
    EXPECT_FALSE(ReadPackageFamilyName(&FakeFamilyQuery, family));
    EXPECT_EQ(family[0], L'\0') << "a failed read leaves no name behind";
}

TEST(HostCheck, WineGivesThisProcessNoPackageIdentity) {
    // The real query, looked up in kernel32 as DllMain does; under Wine (and
    // for any unpackaged program) there is no identity to read.
    wchar_t family[kPackageFamilyNameUnits] = {};
    EXPECT_FALSE(ReadProcessPackageFamilyName(family));
    EXPECT_EQ(family[0], L'\0');
}

}  // namespace
}  // namespace lumbo
