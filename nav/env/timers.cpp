/*
 * Runs a fixed table of one-shot timers on the host window, each identified by its callback. Init
 * allocates the records and must come first; Set arms a free one, and the platform later calls
 * EnvTimer_Proc, which frees the record, runs the callback and wakes the environment. A record
 * with id 0 is free.
 */
#include <new>

#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "platform/api/user.h"

namespace {

void clear_record(EnvTimer* record) {
  record->callback = nullptr;
  record->data = nullptr;
  record->id = 0;
  record->ms = 0;
}

HWND host_window(EnvTimer** table) {
  EnvContext* env = table[0] ? table[0]->env : nullptr;
  return env ? env->host_window : nullptr;
}

}  // namespace

int EnvTimer_Init(EnvTimer** table, EnvContext* env) {
  for (int i = 0; i < ENV_TIMER_SLOTS; ++i) {
    table[i] = static_cast<EnvTimer*>(NAV_ALLOC(sizeof(EnvTimer)));
    if (!table[i]) {
      // Free visits every slot, so those past i must already be null on entry.
      EnvTimer_Free(table);
      return 0;
    }
    table[i]->env = env;
  }
  return 1;
}

int EnvTimer_Set(EnvTimer** table, std::uint32_t ms, EnvTimerFn callback, void* data) {
  HWND window = host_window(table);
  if (!window || !callback) return 1;
  EnvTimer* free_record = nullptr;
  for (int i = 0; i < ENV_TIMER_SLOTS; ++i) {
    EnvTimer* r = table[i];
    if (!r) return 1;
    if (r->id != 0 && r->callback == callback) return 1;  // the data is not compared
    if (r->id == 0 && !free_record) free_record = r;
  }
  if (!free_record) return 1;
  std::uint32_t id = 0;
  // The id is the slot index plus one: slot 0 gets id 1, which keeps 0 for free records and lets
  // EnvTimer_Proc find the slot as id - 1.
  for (int i = 0; i < ENV_TIMER_SLOTS; ++i)
    if (table[i] == free_record) id = static_cast<std::uint32_t>(i + 1);
  if (!SetTimer(window, id, ms, EnvTimer_Proc)) return 1;
  // Filled only after SetTimer succeeds, so a failure leaves the slot free.
  free_record->callback = callback;
  free_record->data = data;
  free_record->id = id;
  free_record->ms = ms;
  return 0;
}

void EnvTimer_Proc(HWND window, unsigned, std::uintptr_t id, std::uint32_t) {
  KillTimer(window, id);  // every timer fires once
  EnvContext* env = Env_Current();
  if (!env || id < 1 || id > ENV_TIMER_SLOTS) return;
  EnvTimer* record = env->timers[id - 1];
  // A timer message already queued when its timer was cancelled can still arrive; the cleared id
  // no longer matches.
  if (!record || record->id != id) return;
  EnvTimerFn callback = record->callback;
  void* data = record->data;
  clear_record(record);  // free before the callback runs, so it may arm itself again
  if (callback) callback(data);
  Env_Wake(env);
}

int EnvTimer_Cancel(EnvTimer** table, EnvTimerFn callback) {
  for (int i = 0; i < ENV_TIMER_SLOTS; ++i) {
    EnvTimer* r = table[i];
    if (r && r->id != 0 && r->callback == callback) {
      if (HWND window = host_window(table)) KillTimer(window, r->id);
      clear_record(r);
      return 0;
    }
  }
  return 1;
}

// Answers 1 while the callback is armed, not the time left.
int EnvTimer_GetExpiration(EnvTimer** table, EnvTimerFn callback) {
  for (int i = 0; i < ENV_TIMER_SLOTS; ++i)
    if (table[i] && table[i]->id != 0 && table[i]->callback == callback) return 1;
  return 0;
}

void EnvTimer_Free(EnvTimer** table) {
  // Fetched before the loop, which frees the slot 0 record that leads to the window.
  HWND window = host_window(table);
  for (int i = 0; i < ENV_TIMER_SLOTS; ++i) {
    EnvTimer* r = table[i];
    if (!r) continue;
    // An armed platform timer would otherwise fire into a freed record.
    if (r->id != 0 && window) KillTimer(window, r->id);
    Helper_Free(r);
    table[i] = nullptr;
  }
}
