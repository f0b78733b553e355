#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a registry script is applied to, without any Windows type: the DLL
// applies scripts to the real registry (server/reg_script_parser.h), the fuzz
// harness to a registry held in memory. Everything here is portable.
namespace lumbo {

// An HRESULT by value; the DLL's sink checks that these equal the platform's.
using ScriptResult = std::int32_t;
constexpr ScriptResult kScriptOk = 0;
constexpr ScriptResult kScriptSyntaxError = static_cast<ScriptResult>(0x80020009u);  // DISP_E_EXCEPTION
constexpr ScriptResult kScriptFailed = static_cast<ScriptResult>(0x80004005u);       // E_FAIL
constexpr ScriptResult kScriptOutOfMemory = static_cast<ScriptResult>(0x8007000Eu);  // E_OUTOFMEMORY
constexpr ScriptResult kScriptAborted = static_cast<ScriptResult>(0x80004004u);      // E_ABORT
// A key that is not there (ERROR_FILE_NOT_FOUND as an HRESULT).
constexpr ScriptResult kScriptKeyNotFound = static_cast<ScriptResult>(0x80070002u);
constexpr bool ScriptFailed(ScriptResult result) { return result < 0; }

// The root keys a script may name, in the order of their names' table.
enum class ScriptRoot { ClassesRoot, CurrentUser, LocalMachine, Users, PerformanceData, DynData, CurrentConfig };
constexpr int kScriptRootCount = 7;

// The registry value types a script writes; the numbers are the registry's.
enum class ScriptValueType : std::uint32_t { String = 1, Binary = 3, Dword = 4, MultiString = 7 };

// The registrar's replacement variables.
class ScriptVariables {
public:
    // True with the variable's value when it exists (names compared as the
    // registrar compares them).
    virtual bool Find(std::u16string_view name, std::u16string& value) const = 0;

protected:
    ~ScriptVariables() = default;
};

// One open key of a sink; destroying it closes it.
class ScriptKey {
public:
    virtual ~ScriptKey() = default;
};
using OpenScriptKey = std::unique_ptr<ScriptKey>;

// The registry operations a script walk needs. A null parent is a key that
// could not be opened: the operation fails as the registry fails it.
class RegistryScriptSink {
public:
    // The root key itself, owned by the sink; never null.
    virtual ScriptKey* Root(ScriptRoot root) = 0;
    // Registering: opens parent\name for reading and writing, failing that
    // for reading, failing that creates it.
    virtual ScriptResult OpenOrCreateKey(ScriptKey* parent, std::u16string_view name, OpenScriptKey& key) = 0;
    // Unregistering: opens parent\name for reading; kScriptKeyNotFound when
    // it is not there.
    virtual ScriptResult OpenKeyForReading(ScriptKey* parent, std::u16string_view name, OpenScriptKey& key) = 0;
    // Writes the value (nameOrNull null: the key's default value).
    virtual ScriptResult SetValue(ScriptKey* key, const std::u16string* nameOrNull, ScriptValueType type,
                                  const std::vector<std::uint8_t>& data) = 0;
    // Removes the value; a value that is not there is no error.
    virtual ScriptResult DeleteValue(ScriptKey* key, std::u16string_view name) = 0;
    // True when the key has subkeys; a key that cannot be asked has none.
    virtual bool HasSubkeys(ScriptKey* key) = 0;
    // Closes the key, reporting a failure to close.
    virtual ScriptResult CloseKey(OpenScriptKey key) = 0;
    // Removes parent\name, which has no subkeys.
    virtual ScriptResult DeleteKey(ScriptKey* parent, std::u16string_view name) = 0;
    // Removes parent\name with all its subkeys, as far as it can.
    virtual void DeleteKeyTree(ScriptKey* parent, std::u16string_view name) = 0;
    // A "D" value's text as the number it stands for.
    virtual ScriptResult NumberFromText(std::u16string_view text, std::uint32_t& number) = 0;

protected:
    ~RegistryScriptSink() = default;
};

}  // namespace lumbo
