#pragma once

// The send command of Windows 11's menu copies on a thread of its own: the
// command's Invoke comes from Explorer, across processes when the COM
// Surrogate hosts the class, and must not be held for the whole copy.

#include <string>
#include <vector>

#include <windows.h>

namespace lumbo {

// The copy a background send runs (SendToSyncFolder).
using SendRunner = HRESULT (*)(const std::vector<std::wstring>& selection, const std::wstring& syncFolder,
                               HWND owner);

// Starts the copy of `selection` into `syncFolder` on a new thread and returns
// at once: S_OK once the thread runs, otherwise the failure, with nothing
// copied. The thread initialises COM for the shell's dialogs, holds a module
// lock (so DllCanUnloadNow says S_FALSE) and a reference to the DLL until the
// copy ends, then ends itself. Nothing thrown leaves it.
HRESULT StartBackgroundSend(std::vector<std::wstring> selection, std::wstring syncFolder, HWND owner);

// Tests put a copy of their own in place of SendToSyncFolder; nullptr puts it
// back.
void SetBackgroundSendRunnerForTesting(SendRunner runner);

}  // namespace lumbo
