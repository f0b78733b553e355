#include "shellext/background_send.h"

#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include <objbase.h>

#include "server/frame_module.h"
#include "shellext/shell_copy.h"

namespace lumbo {

namespace {

std::atomic<SendRunner> g_testRunner{nullptr};

struct SendJob {
    std::vector<std::wstring> selection;
    std::wstring syncFolder;
    HWND owner;
    SendRunner runner;
    HMODULE self;  // our own reference to the module this code lies in
};

void LockModule() {
    if (_pAtlModule != nullptr) _pAtlModule->ModuleLock();
}

void UnlockModule() {
    if (_pAtlModule != nullptr) _pAtlModule->ModuleUnlock();
}

DWORD WINAPI SendThread(void* parameter) {
    std::unique_ptr<SendJob> job(static_cast<SendJob*>(parameter));
    const HMODULE self = job->self;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    try {
        // Failures are the shell's to show, in its own dialogs.
        job->runner(job->selection, job->syncFolder, job->owner);
    } catch (...) {
        // Out of memory inside the copy: it stops there.
    }
    job.reset();
    if (SUCCEEDED(com)) CoUninitialize();
    UnlockModule();
    // The code of this thread lies in the module: the reference goes only as
    // the thread ends.
    FreeLibraryAndExitThread(self, 0);
}

}  // namespace

HRESULT StartBackgroundSend(std::vector<std::wstring> selection, std::wstring syncFolder, HWND owner) {
    const SendRunner testRunner = g_testRunner.load();
    auto job = std::make_unique<SendJob>(
        SendJob{std::move(selection), std::move(syncFolder), owner,
                testRunner != nullptr ? testRunner : &SendToSyncFolder, nullptr});
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&SendThread),
                            &job->self))
        return HRESULT_FROM_WIN32(GetLastError());
    const HMODULE self = job->self;
    LockModule();
    const HANDLE thread = CreateThread(nullptr, 0, &SendThread, job.get(), 0, nullptr);
    if (thread == nullptr) {
        const DWORD error = GetLastError();
        UnlockModule();
        FreeLibrary(self);
        return HRESULT_FROM_WIN32(error);
    }
    static_cast<void>(job.release());  // the thread owns it now
    CloseHandle(thread);
    return S_OK;
}

void SetBackgroundSendRunnerForTesting(SendRunner runner) { g_testRunner.store(runner); }

}  // namespace lumbo
