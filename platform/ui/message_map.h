// Message maps: a class answers a window's messages in `ProcessWindowMessage`, testing its
// entries in the order they are written. Each entry names a message (or a command, or a
// notification) and a member handler; a handler that clears its `handled` flag leaves the
// message to the entries after it, to the chained maps and finally to the default procedure.
//
//   BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
//                             LRESULT& result, DWORD map_id = 0) override {
//     return MessageMap(this, window, message, wparam, lparam, result, map_id)
//         .On(WM_CREATE, &CMainFrame::OnCreate)
//         .OnCommand(ID_APP_EXIT, &CMainFrame::OnExit)
//         .Chain<CUpdateUI<CMainFrame>>()
//         .Chain<CFrameWindowImpl<CMainFrame>>()
//         .On(WM_ACTIVATE, &CMainFrame::OnActivate);
//   }
//
// Handlers have the class library's signatures:
//   message:       LRESULT (UINT message, WPARAM, LPARAM, BOOL& handled)
//   command:       LRESULT (WORD notify_code, WORD id, HWND control, BOOL& handled)
//   notification:  LRESULT (int id, LPNMHDR header, BOOL& handled)
// `handled` is TRUE when a handler is called.
#pragma once

#include <concepts>

#include "platform/api/user.h"

// The interface of everything that has a message map.
class CMessageMap {
 public:
  virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                    DWORD map_id = 0) = 0;

 protected:
  ~CMessageMap() = default;
};

template <class T>
class MessageMap {
 public:
  using MessageHandler = LRESULT (T::*)(UINT, WPARAM, LPARAM, BOOL&);
  using CommandHandler = LRESULT (T::*)(WORD, WORD, HWND, BOOL&);
  using NotifyHandler = LRESULT (T::*)(int, LPNMHDR, BOOL&);

  MessageMap(T* self, HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result, DWORD map_id = 0)
      : self_(self), window_(window), message_(message), wparam_(wparam), lparam_(lparam), result_(result),
        map_id_(map_id) {}

  // Whether an entry has handled the message.
  operator BOOL() const { return done_ ? TRUE : FALSE; }  // NOLINT: the map answers as a BOOL
  HWND window() const { return window_; }

  // Entries of the default map only (map id 0) unless an `Alt` section says otherwise.
  MessageMap& Alt(DWORD id) {
    section_ = id;
    return *this;
  }

  MessageMap& On(UINT message, MessageHandler handler) {
    if (open() && message_ == message) call(handler);
    return *this;
  }
  // Messages first..last.
  MessageMap& OnRange(UINT first, UINT last, MessageHandler handler) {
    if (open() && message_ >= first && message_ <= last) call(handler);
    return *this;
  }
  // Only when the message is addressed to the object's own window (not one chained from a
  // parent's map).
  MessageMap& OnOwn(UINT message, MessageHandler handler) {
    if (open() && message_ == message && window_ == self_->m_hWnd) call(handler);
    return *this;
  }
  // Any message a predicate accepts.
  template <std::predicate<UINT, WPARAM, LPARAM> Test>
  MessageMap& When(Test test, MessageHandler handler) {
    if (open() && test(message_, wparam_, lparam_)) call(handler);
    return *this;
  }

  // WM_COMMAND of one id (any notification code).
  MessageMap& OnCommand(WORD id, CommandHandler handler) {
    if (open() && message_ == WM_COMMAND && LOWORD(wparam_) == id) call(handler);
    return *this;
  }
  // WM_COMMAND of one id and one notification code.
  MessageMap& OnCommand(WORD id, WORD code, CommandHandler handler) {
    if (open() && message_ == WM_COMMAND && LOWORD(wparam_) == id && HIWORD(wparam_) == code) call(handler);
    return *this;
  }
  MessageMap& OnCommandRange(WORD first, WORD last, CommandHandler handler) {
    if (open() && message_ == WM_COMMAND && LOWORD(wparam_) >= first && LOWORD(wparam_) <= last) call(handler);
    return *this;
  }
  // WM_COMMAND of one notification code from any control.
  MessageMap& OnCommandCode(WORD code, CommandHandler handler) {
    if (open() && message_ == WM_COMMAND && HIWORD(wparam_) == code) call(handler);
    return *this;
  }

  // WM_NOTIFY of one code from any control.
  MessageMap& OnNotifyCode(UINT code, NotifyHandler handler) {
    if (open() && message_ == WM_NOTIFY && header() && header()->code == code) call(handler);
    return *this;
  }
  // WM_NOTIFY of one control and one code.
  MessageMap& OnNotify(UINT_PTR id, UINT code, NotifyHandler handler) {
    if (open() && message_ == WM_NOTIFY && header() && header()->idFrom == id && header()->code == code)
      call(handler);
    return *this;
  }

  // Another map answers what the entries before it left: a base's (`Chain<Base>()`, called
  // without the virtual dispatch) or a member's (`Chain(member)`).
  template <class Base>
  MessageMap& Chain() {
    if (open()) {
      Base* base = self_;
      done_ = base->Base::ProcessWindowMessage(window_, message_, wparam_, lparam_, result_, map_id_) != FALSE;
    }
    return *this;
  }
  template <class Member>
  MessageMap& Chain(Member& member, DWORD map_id = 0) {
    if (open()) done_ = member.ProcessWindowMessage(window_, message_, wparam_, lparam_, result_, map_id) != FALSE;
    return *this;
  }

 private:
  bool open() const { return !done_ && section_ == map_id_; }
  LPNMHDR header() const { return reinterpret_cast<LPNMHDR>(lparam_); }

  void call(MessageHandler handler) {
    BOOL handled = TRUE;
    LRESULT r = (self_->*handler)(message_, wparam_, lparam_, handled);
    finish(r, handled);
  }
  void call(CommandHandler handler) {
    BOOL handled = TRUE;
    LRESULT r = (self_->*handler)(HIWORD(wparam_), LOWORD(wparam_), reinterpret_cast<HWND>(lparam_), handled);
    finish(r, handled);
  }
  void call(NotifyHandler handler) {
    BOOL handled = TRUE;
    LRESULT r = (self_->*handler)(static_cast<int>(wparam_), header(), handled);
    finish(r, handled);
  }
  void finish(LRESULT r, BOOL handled) {
    if (!handled) return;
    result_ = r;
    done_ = true;
  }

  T* self_;
  HWND window_;
  UINT message_;
  WPARAM wparam_;
  LPARAM lparam_;
  LRESULT& result_;
  DWORD map_id_;
  DWORD section_ = 0;
  bool done_ = false;
};
