/*
 * Makes a reference-counted applet that turns each event into a text line and answers it with a
 * configurable number. The applet holds no log of its own: one process-wide log, guarded by a
 * mutex, carries the lines, answers, refusal flag and hook. The setters change that log, and
 * events pick up the values as they arrive.
 */
#include "nav/host/recorder_applet.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <new>

#include "nav/env/helpers.h"
#include "platform/api/crt_files.h"

namespace {

struct RecorderApplet : NavObject<IApplet> {
  // The object's ops points at this member, so the object must stay where it was built.
  IAppletOps table;
};

struct Log {
  std::mutex lock;
  std::vector<std::string> lines;
  std::u16string file;
  std::map<std::uint16_t, int> answers;
  bool refuse = false;
  void (*hook)(std::uint16_t) = nullptr;
};
Log& log() {
  static Log l;
  return l;
}

// Holding the lock through the file write keeps memory and file in the same order. Closing after
// each line flushes it for other readers; if the file can't be opened, the line stays in memory
// only.
void record(const std::string& line) {
  Log& l = log();
  std::lock_guard guard(l.lock);
  l.lines.push_back(line);
  if (l.file.empty()) return;
  if (FILE* f = _wfopen(l.file.c_str(), u"ab")) {
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

int handle_event(IApplet*, std::uint16_t code, std::uint16_t wparam, std::uintptr_t dwparam) {
  void (*hook)(std::uint16_t) = nullptr;
  {
    Log& l = log();
    std::lock_guard guard(l.lock);
    hook = l.hook;
  }
  // Runs without the lock: the mutex isn't recursive, so a hook calling Recorder_SetAnswer, for
  // one, would deadlock.
  if (hook) hook(code);
  char line[2200];
  if (code == EVT_APP_START) {
    auto* start = reinterpret_cast<const AppStartInfo*>(dwparam);
    std::snprintf(line, sizeof line, "0x%04X 0x%04X start clsid=0x%08X arg=\"%s\"", code, wparam, start->clsid,
                  start->start_argument ? start->start_argument : "");
  } else if (code == EVT_APP_START_ARG) {
    std::snprintf(line, sizeof line, "0x%04X 0x%04X arg=\"%s\"", code, wparam, reinterpret_cast<const char*>(dwparam));
  } else {
    std::snprintf(line, sizeof line, "0x%04X 0x%04X 0x%08jX", code, wparam, static_cast<std::uintmax_t>(dwparam));
  }
  record(line);
  // Looked up after the hook, so an answer the hook sets applies to this same event.
  Log& l = log();
  std::lock_guard guard(l.lock);
  auto it = l.answers.find(code);
  return it == l.answers.end() ? 1 : it->second;
}

std::uint32_t release(IBase* base) {
  auto* applet = static_cast<RecorderApplet*>(static_cast<IApplet*>(base));
  if (--applet->refs > 0) return static_cast<std::uint32_t>(applet->refs);
  record("released");
  if (applet->shell) applet->shell->ops->Release(applet->shell);
  if (applet->module) applet->module->ops->Release(applet->module);
  // Placement new built the object in a raw block, so the destructor runs by hand before the block
  // is freed.
  applet->~RecorderApplet();
  Helper_Free(applet);
  return 0;
}

}  // namespace

int Recorder_AppletNew(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  {
    Log& l = log();
    std::lock_guard guard(l.lock);
    if (l.refuse) return NAV_EFAILED;
  }
  void* block = NAV_ALLOC(sizeof(RecorderApplet));
  if (!block) return NAV_ENOMEMORY;
  auto* applet = new (block) RecorderApplet{};
  applet->refs = 1;
  applet->shell = Nav_AddRef(shell);
  applet->module = Nav_AddRef(module);
  applet->table.AddRef = IBase_AddRef;
  applet->table.Release = release;
  applet->table.HandleEvent = handle_event;
  applet->ops = &applet->table;
  *out = applet;
  char line[64];
  std::snprintf(line, sizeof line, "made clsid=0x%08X", clsid);
  record(line);
  return NAV_SUCCESS;
}

void Recorder_SetHook(void (*hook)(std::uint16_t code)) {
  Log& l = log();
  std::lock_guard guard(l.lock);
  l.hook = hook;
}

void Recorder_SetLogFile(const char16_t* phone_path) {
  Log& l = log();
  std::lock_guard guard(l.lock);
  l.file = phone_path ? phone_path : u"";
}

std::vector<std::string> Recorder_Lines() {
  Log& l = log();
  std::lock_guard guard(l.lock);
  return l.lines;
}

// The hook, the log file setting and the lines already in the file survive.
void Recorder_Clear() {
  Log& l = log();
  std::lock_guard guard(l.lock);
  l.lines.clear();
  l.answers.clear();
  l.refuse = false;
}

void Recorder_SetAnswer(std::uint16_t code, int answer) {
  Log& l = log();
  std::lock_guard guard(l.lock);
  // Any negative number erases the entry, so a negative answer can't be stored.
  if (answer < 0)
    l.answers.erase(code);
  else
    l.answers[code] = answer;
}

void Recorder_SetRefuse(bool refuse) {
  Log& l = log();
  std::lock_guard guard(l.lock);
  l.refuse = refuse;
}
