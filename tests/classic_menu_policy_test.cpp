// Exactly one send item per menu: the classic handler steps aside on
// Windows 11 while our packaged command is registered for the user, and only
// then. The Windows build and the per-user package query are seams (Wine has
// no packages and reports Windows 10); the packaged-COM class index is the
// prefix's real registry.
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumboExt.h"
#include "server/host_check.h"
#include "shellext/classic_menu_policy.h"
#include "shellext/context_menu.h"
#include "store/registry.h"
#include "store/unique_handle.h"
#include "tests/support/client_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/shell_selection.h"
#include "tests/support/test_com_object.h"

namespace lumbo {
namespace {

using Handler = test::TestComObject<ClumboShlExt, IShellExtInit, IContextMenu>;

std::wstring ClassIndexKey() {
    return L"Software\\Classes\\PackagedCom\\ClassIndex\\" + GuidText(CLSID_lumboExplorerCommand);
}

std::wstring OurFullName() { return std::wstring(kPackageIdentityName) + L"_1.0.0.0_x64__8wekyb3d8bbwe"; }
std::wstring OurFamily() { return std::wstring(kPackageIdentityName) + L"_8wekyb3d8bbwe"; }

// The per-user package query's stand-in: counts, what it was asked.
struct UserPackages {
    static bool Count(const std::wstring& family, UINT32& count) {
        asked.push_back(family);
        count = registered;
        return answers;
    }
    static inline std::vector<std::wstring> asked;
    static inline UINT32 registered = 0;
    static inline bool answers = true;
};

TEST(ClassicMenuPolicy, TheClassicItemStepsAsideOnlyOnWindows11WithThePackage) {
    struct Case {
        DWORD build;
        bool registered;
        bool wanted;
    };
    const Case cases[] = {
        {19045, false, true}, {19045, true, true},  // Windows 10 22H2 never shows the packaged command
        {21999, true, true},  {22000, false, true}, {22000, true, false},
        {26100, true, false}, {0, true, true},      // an unreadable build keeps the item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.build << (c.registered ? " with" : " without") << " the package");
        EXPECT_EQ(ClassicItemWanted(c.build, c.registered), c.wanted);
    }
}

TEST(ClassicMenuPolicy, OurPackageFamilyFromAFullName) {
    const std::wstring name = kPackageIdentityName;
    struct Case {
        std::wstring fullName;
        std::wstring family;
    };
    const Case cases[] = {
        {OurFullName(), OurFamily()},
        {name + L"_1.0.0.0_arm64_zh-cn_8wekyb3d8bbwe", OurFamily()},
        {L"ORVEK.LUMBOEXT_2.1.0.0_x86__8wekyb3d8bbwe", L"ORVEK.LUMBOEXT_8wekyb3d8bbwe"},
        {L"Contoso.Shell_1.0.0.0_x64__8wekyb3d8bbwe", L""},
        {name + L"x_1.0.0.0_x64__8wekyb3d8bbwe", L""},
        {name + L"_1.0.0.0_x64_8wekyb3d8bbwe", L""},       // four parts
        {name + L"_1.0.0.0_x64___8wekyb3d8bbwe", L""},     // six parts
        {name + L"_1.0.0.0_x64__8WEKYB3D8BBWE", L""},      // no publisher id
        {name + L"_1.0.0.0_x64__", L""},
        {name, L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fullName.begin(), c.fullName.end()));
        EXPECT_EQ(OurPackageFamilyOf(c.fullName), c.family);
    }
}

TEST(ClassicMenuPolicy, ThePackageStateFromTheClassIndexAndTheUsersPackages) {
    const std::wstring index = ClassIndexKey();
    struct Case {
        const char* name;
        std::vector<std::wstring> indexed;  // package full names under the class's index key; none: no key
        UINT32 registered;
        bool answers;
        bool expected;
        std::vector<std::wstring> asked;
    };
    const std::wstring other = L"Contoso.Shell_1.0.0.0_x64__8wekyb3d8bbwe";
    const Case cases[] = {
        {"no package declares the class", {}, 1, true, false, {}},
        {"ours, registered for this user", {OurFullName()}, 1, true, true, {OurFamily()}},
        {"ours, registered for another user only", {OurFullName()}, 0, true, false, {OurFamily()}},
        {"ours, but the query cannot be asked", {OurFullName()}, 1, false, false, {OurFamily()}},
        {"another package declaring our class", {other}, 1, true, false, {}},
        {"another one and ours", {other, OurFullName()}, 1, true, true, {OurFamily()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DeleteRegistryTree(HKEY_LOCAL_MACHINE, index);
        for (const std::wstring& fullName : c.indexed)
            test::SetRegistryString(HKEY_LOCAL_MACHINE, index + L"\\" + fullName, nullptr, L"");
        UserPackages::asked.clear();
        UserPackages::registered = c.registered;
        UserPackages::answers = c.answers;
        EXPECT_EQ(IsPackageCommandRegistered(&UserPackages::Count), c.expected);
        EXPECT_EQ(UserPackages::asked, c.asked);
    }

    // Wine's kernel32 has no FindPackagesByPackageFamily: the real query
    // cannot be asked, so the indexed package counts as not registered.
    test::DeleteRegistryTree(HKEY_LOCAL_MACHINE, index);
    test::SetRegistryString(HKEY_LOCAL_MACHINE, index + L"\\" + OurFullName(), nullptr, L"");
    UINT32 count = 7;
    EXPECT_FALSE(CountUserPackages(OurFamily(), count));
    EXPECT_FALSE(IsPackageCommandRegistered(&CountUserPackages));
    EXPECT_TRUE(ClassicSendItemWanted()) << "this Windows and this user keep the classic item";
    test::DeleteRegistryTree(HKEY_LOCAL_MACHINE, index);
}

TEST(ClassicMenuPolicy, TheWindowsBuildIsReadFromNtdllUnderEachVersionWineOffers) {
    // Wine takes a program's Windows version from its AppDefaults key when it
    // starts; Wine 8 offers no Windows 11 (the seam below stands in for it).
    const std::wstring helper = test::ProgramFolder() + L"\\windows_build.exe";
    const std::wstring settings = L"Software\\Wine\\AppDefaults\\windows_build.exe";
    struct Case {
        const wchar_t* version;
        DWORD least;
        DWORD most;
    };
    const Case cases[] = {{L"win7", 0, 0}, {L"win81", 0, 0}, {L"win10", 10240, kFirstWindows11Build - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version, c.version + std::wcslen(c.version)));
        test::SetRegistryString(HKEY_CURRENT_USER, settings, L"Version", c.version);
        const int build = test::RunProgram(helper, L"");
        EXPECT_GE(build, static_cast<int>(c.least));
        EXPECT_LE(build, static_cast<int>(c.most));
    }
    test::DeleteRegistryTree(HKEY_CURRENT_USER, settings);
}

// The platform the menu test below stands in for.
DWORD g_build = 0;
bool g_registered = false;
DWORD Build() { return g_build; }
bool Registered() { return g_registered; }

TEST(ClassicMenuPolicy, TheMenuGetsOneItemOnEveryWindows) {
    const MenuPlatform platform = {&Build, &Registered};
    SetMenuPlatformForTesting(&platform);
    struct Case {
        const char* name;
        DWORD build;
        bool registered;
        int entries;  // separator, item, separator
    };
    const Case cases[] = {
        {"Windows 10", 19045, false, 3},
        {"Windows 10 with the package registered", 19045, true, 3},
        {"Windows 11 without the package", 22631, false, 3},
        {"Windows 11 with the package registered", 22631, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_build = c.build;
        g_registered = c.registered;
        test::ComPtr<Handler> handler(Handler::Create());
        const UniqueMenu menu(CreatePopupMenu());
        const HRESULT identifiers = handler->QueryContextMenu(menu.Get(), 0, 100, 200, CMF_NORMAL);
        EXPECT_EQ(identifiers, MAKE_HRESULT(SEVERITY_SUCCESS, 0, c.entries == 0 ? 0 : 1));
        EXPECT_EQ(GetMenuItemCount(menu.Get()), c.entries);
    }
    SetMenuPlatformForTesting(nullptr);
}

}  // namespace
}  // namespace lumbo
