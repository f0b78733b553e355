#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/reg_script_limits.h"
#include "server/reg_script_sink.h"

namespace lumbo {

// The script with every %name% replaced by the variable's value (inserted as
// it stands, not scanned again) and every %% by one percent sign; the script
// ends at its first NUL. A name longer than kMaxScriptVariableNameLength ->
// kScriptFailed; a missing closing percent sign or an unknown name ->
// kScriptSyntaxError.
ScriptResult ExpandScriptVariables(std::u16string_view script, const ScriptVariables& variables,
                                   std::u16string& expanded);

}  // namespace lumbo
