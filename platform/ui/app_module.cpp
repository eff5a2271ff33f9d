/*
 * Runs a thread's message loop and keeps the table that finds a loop by thread id. Run takes a
 * message, offers it to the filters, dispatches it if none took it, and decides whether idle work
 * is due again. Filters, handlers and loops are held as plain pointers, so each must be removed
 * before it is destroyed. The mutex guards the table, not the loops in it.
 */
#include "platform/ui/app_module.h"

#include <algorithm>

#include "platform/api/com.h"
#include "platform/api/sync.h"

namespace {

template <class T>
BOOL add_once(std::vector<T*>& list, T* item) {
  if (!item || std::find(list.begin(), list.end(), item) != list.end()) return FALSE;
  list.push_back(item);
  return TRUE;
}

template <class T>
BOOL remove_from(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return FALSE;
  list.erase(it);
  return TRUE;
}

}  // namespace

BOOL CMessageLoop::AddMessageFilter(CMessageFilter* filter) { return add_once(filters_, filter); }
BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* filter) { return remove_from(filters_, filter); }
BOOL CMessageLoop::AddIdleHandler(CIdleHandler* handler) { return add_once(idle_, handler); }
BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* handler) { return remove_from(idle_, handler); }

BOOL CMessageLoop::PreTranslateMessage(MSG* msg) {
  // A copy: a filter may remove itself (or another) while it runs.
  const auto filters = filters_;
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    // Only the pointer is compared here: a filter removed earlier in this pass may no longer
    // exist. One added meanwhile waits for the next message.
    if (std::find(filters_.begin(), filters_.end(), *it) == filters_.end()) continue;
    if ((*it)->PreTranslateMessage(msg)) return TRUE;
  }
  return FALSE;
}

BOOL CMessageLoop::OnIdle(int) {
  const auto handlers = idle_;
  for (CIdleHandler* h : handlers)
    if (std::find(idle_.begin(), idle_.end(), h) != idle_.end()) h->OnIdle();
  // FALSE ends the idle phase in Run after one pass; an override answering TRUE is called again,
  // with the count one higher, while the queue stays empty.
  return FALSE;
}

BOOL CMessageLoop::IsIdleMessage(const MSG* msg) {
  return msg->message != WM_MOUSEMOVE && msg->message != WM_PAINT ? TRUE : FALSE;
}

int CMessageLoop::Run() {
  bool idle = true;
  int idle_count = 0;
  for (;;) {
    // PM_NOREMOVE leaves the message for GetMessageW below, which blocks once idle is false.
    while (idle && !PeekMessageW(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idle_count++)) idle = false;
    }
    const BOOL got = GetMessageW(&m_msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!PreTranslateMessage(&m_msg)) {
      TranslateMessage(&m_msg);
      DispatchMessageW(&m_msg);
    }
    // Reached for filtered messages too, so these also bring the idle pass back.
    if (IsIdleMessage(&m_msg)) {
      idle = true;
      idle_count = 0;
    }
  }
  return static_cast<int>(m_msg.wParam);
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
  // emplace leaves an existing entry as it is, so the first loop stays registered.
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
