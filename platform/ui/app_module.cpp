#include "platform/ui/app_module.h"

#include "platform/api/com.h"
#include "platform/api/sync.h"

int CMessageLoop::Run() {
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

HRESULT CAppModule::Init(void*, HINSTANCE instance, const void*) {
  instance_ = instance;
  resource_.store(instance);
  return S_OK;
}

void CAppModule::Term() {
  std::lock_guard g(mutex_);
  loops_.clear();
  instance_ = nullptr;
  resource_.store(nullptr);
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* loop) {
  if (!loop) return FALSE;
  std::lock_guard g(mutex_);
  return loops_.emplace(GetCurrentThreadId(), loop).second ? TRUE : FALSE;
}

BOOL CAppModule::RemoveMessageLoop() {
  std::lock_guard g(mutex_);
  return loops_.erase(GetCurrentThreadId()) ? TRUE : FALSE;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD thread_id) const {
  std::lock_guard g(mutex_);
  auto it = loops_.find(thread_id ? thread_id : GetCurrentThreadId());
  return it == loops_.end() ? nullptr : it->second;
}
