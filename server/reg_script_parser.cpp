#include "server/reg_script_parser.h"

#include <memory>
#include <string>

#include <oleauto.h>

#include "server/reg_object.h"
#include "store/registry.h"

namespace lumbo {

static_assert(kScriptSyntaxError == DISP_E_EXCEPTION && kScriptFailed == E_FAIL &&
                  kScriptOutOfMemory == E_OUTOFMEMORY && kScriptAborted == E_ABORT &&
                  kScriptKeyNotFound == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              "script results are the platform's HRESULTs");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "script text is UTF-16 on Windows");
static_assert(static_cast<DWORD>(ScriptValueType::String) == REG_SZ &&
                  static_cast<DWORD>(ScriptValueType::Binary) == REG_BINARY &&
                  static_cast<DWORD>(ScriptValueType::Dword) == REG_DWORD &&
                  static_cast<DWORD>(ScriptValueType::MultiString) == REG_MULTI_SZ,
              "script value types are the registry's");

namespace {

// A registry key as the script walk holds it: a root (never closed) or a key
// it opened (closed once).
class RegistryScriptKey final : public ScriptKey {
public:
    RegistryScriptKey(HKEY key, bool owned) : m_key(key), m_owned(owned) {}
    static RegistryScriptKey Root(HKEY root) { return RegistryScriptKey(root, false); }
    static OpenScriptKey Opened(HKEY key) { return std::make_unique<RegistryScriptKey>(key, true); }
    RegistryScriptKey(RegistryScriptKey&& other) noexcept : m_key(other.m_key), m_owned(other.m_owned) {
        other.m_key = nullptr;
    }
    RegistryScriptKey(const RegistryScriptKey&) = delete;
    RegistryScriptKey& operator=(const RegistryScriptKey&) = delete;
    RegistryScriptKey& operator=(RegistryScriptKey&&) = delete;
    ~RegistryScriptKey() override {
        if (m_owned && m_key != nullptr) RegCloseKey(m_key);
    }

    HKEY Get() const { return m_key; }
    // The handle, no longer closed by this object.
    HKEY Release() {
        const HKEY key = m_key;
        m_key = nullptr;
        return key;
    }

private:
    HKEY m_key;
    bool m_owned;
};

RegistryScriptKey g_roots[kScriptRootCount] = {
    RegistryScriptKey::Root(HKEY_CLASSES_ROOT),     RegistryScriptKey::Root(HKEY_CURRENT_USER),
    RegistryScriptKey::Root(HKEY_LOCAL_MACHINE),    RegistryScriptKey::Root(HKEY_USERS),
    RegistryScriptKey::Root(HKEY_PERFORMANCE_DATA), RegistryScriptKey::Root(HKEY_DYN_DATA),
    RegistryScriptKey::Root(HKEY_CURRENT_CONFIG),
};

// A key that could not be opened stands as null, as the registry calls take it.
HKEY Handle(ScriptKey* key) { return key == nullptr ? nullptr : static_cast<RegistryScriptKey*>(key)->Get(); }

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

ScriptResult Result(LONG status) { return status == ERROR_SUCCESS ? kScriptOk : HResultFromWin32(status); }

LONG DeleteKeyTreeAt(HKEY parent, const wchar_t* name, int depth) {
    // Deeper than any key path the registry allows: refuse rather than recurse.
    if (depth > kMaxScriptBlockDepth) return ERROR_CANTOPEN;
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE, &opened);
    if (result != ERROR_SUCCESS) return result;
    RegistryKey key(opened);
    for (;;) {
        wchar_t subkey[256];
        DWORD length = 256;
        result = RegEnumKeyExW(key.Get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            result = ERROR_SUCCESS;
            break;
        }
        if (result != ERROR_SUCCESS) break;
        result = DeleteKeyTreeAt(key.Get(), subkey, depth + 1);
        if (result != ERROR_SUCCESS) break;
    }
    key.Reset();
    if (result != ERROR_SUCCESS) return result;
    return RegDeleteKeyW(parent, name);
}

}  // namespace

LONG DeleteKeyTree(HKEY parent, const wchar_t* name) { return DeleteKeyTreeAt(parent, name, 0); }

ScriptKey* RealRegistrySink::Root(ScriptRoot root) { return &g_roots[static_cast<int>(root)]; }

ScriptResult RealRegistrySink::OpenOrCreateKey(ScriptKey* parent, std::u16string_view name, OpenScriptKey& key) {
    const std::wstring wideName = Wide(name);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(Handle(parent), wideName.c_str(), 0, KEY_READ | KEY_WRITE, &opened) != ERROR_SUCCESS &&
        RegOpenKeyExW(Handle(parent), wideName.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        const LONG created = RegCreateKeyExW(Handle(parent), wideName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_READ | KEY_WRITE, nullptr, &opened, nullptr);
        if (created != ERROR_SUCCESS) return HResultFromWin32(created);
    }
    key = RegistryScriptKey::Opened(opened);
    return kScriptOk;
}

ScriptResult RealRegistrySink::OpenKeyForReading(ScriptKey* parent, std::u16string_view name, OpenScriptKey& key) {
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExW(Handle(parent), Wide(name).c_str(), 0, KEY_READ, &opened);
    if (status == ERROR_FILE_NOT_FOUND) return kScriptKeyNotFound;
    if (status != ERROR_SUCCESS) return HResultFromWin32(status);
    key = RegistryScriptKey::Opened(opened);
    return kScriptOk;
}

ScriptResult RealRegistrySink::SetValue(ScriptKey* key, const std::u16string* nameOrNull, ScriptValueType type,
                                        const std::vector<std::uint8_t>& data) {
    const std::wstring name = nameOrNull == nullptr ? std::wstring() : Wide(*nameOrNull);
    return Result(RegSetValueExW(Handle(key), nameOrNull == nullptr ? nullptr : name.c_str(), 0,
                                 static_cast<DWORD>(type), data.data(), static_cast<DWORD>(data.size())));
}

ScriptResult RealRegistrySink::DeleteValue(ScriptKey* key, std::u16string_view name) {
    HKEY writable = nullptr;
    LONG status = RegOpenKeyExW(Handle(key), nullptr, 0, KEY_WRITE, &writable);
    if (status != ERROR_SUCCESS) return HResultFromWin32(status);
    const RegistryKey writableKey(writable);
    status = RegDeleteValueW(writableKey.Get(), Wide(name).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HResultFromWin32(status);
    return kScriptOk;
}

bool RealRegistrySink::HasSubkeys(ScriptKey* key) {
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(Handle(key), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys > 0;
}

ScriptResult RealRegistrySink::CloseKey(OpenScriptKey key) {
    if (!key) return kScriptOk;
    return Result(RegCloseKey(static_cast<RegistryScriptKey&>(*key).Release()));
}

ScriptResult RealRegistrySink::DeleteKey(ScriptKey* parent, std::u16string_view name) {
    return Result(RegDeleteKeyW(Handle(parent), Wide(name).c_str()));
}

void RealRegistrySink::DeleteKeyTree(ScriptKey* parent, std::u16string_view name) {
    lumbo::DeleteKeyTree(Handle(parent), Wide(name).c_str());
}

ScriptResult RealRegistrySink::NumberFromText(std::u16string_view text, std::uint32_t& number) {
    std::wstring wide = Wide(text);
    ULONG converted = 0;
    const HRESULT result = VarUI4FromStr(wide.data(), 0, 0, &converted);
    if (FAILED(result)) return result;
    number = converted;
    return kScriptOk;
}

}  // namespace lumbo
