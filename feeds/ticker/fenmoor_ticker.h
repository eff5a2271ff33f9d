// The ticker engine that the today item and the home-screen plug-in share: it reads the ticker's
// registry settings, starts the feed reader when none runs, asks the running reader for one
// headline at a time through the ticker exchange, paces the headlines on its own worker thread,
// builds its fonts and item height from the reader's ticker settings and pauses while the display
// is off. It paints nothing itself: each host implements Invalidate and paints with the drawing
// routines below.
//
// Threads: the worker runs ThreadMain, the timers, OnTick and every request to the reader; the
// host's thread runs painting, OpenCurrentItem, Start, Stop, Pause and Suspend. One lock guards
// what both touch: the fonts, the current item, the settings copy, the picture and the scrolling
// surface. Painting holds it; the worker builds new fonts outside it and swaps them in under it.
//
// The share block and the request block can be written by any program of the device: the item is
// copied out of the request block only after its layout and texts have been checked.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "feeds/service/pelmo_rss_options.h"
#include "feeds/service/rss_ticker.h"
#include "feeds/ticker/ticker_surfaces.h"
#include "feeds/ui/vo_image.h"
#include "platform/api/gdi.h"
#include "platform/api/types.h"
#include "platform/api/user.h"

struct _RSS_SHARE_BLOCK;

// States of the engine.
inline constexpr LONG TICKER_IDLE = 0;
inline constexpr LONG TICKER_ATTACHED = 1;
inline constexpr LONG TICKER_PAUSED = 2;
inline constexpr LONG TICKER_SUSPENDED = 3;
inline constexpr LONG TICKER_STARTING = 4;
inline constexpr LONG TICKER_ACTIVE = 15;

// The engine's thread message to its worker: wParam 0 sets the state to lParam, 275 sets the
// timer period to lParam ms, 1 asks for the next item (the scrolling painter at the scroll end).
inline constexpr UINT WM_TICKER_CONTROL = 0x4E;
inline constexpr WPARAM kTickerSetState = 0;
inline constexpr WPARAM kTickerNextItem = 1;
inline constexpr WPARAM kTickerSetPeriod = 275;

// Results of the worker.
inline constexpr LONG kTickerClosed = -1;
inline constexpr LONG kTickerNoReader = -2;

// Results of WaitForMessage.
inline constexpr LONG kWaitGot = 0;
inline constexpr LONG kWaitQuit = 128;
inline constexpr LONG kWaitTimeout = 258;

// The ticker's default settings, before the reader's arrive.
inline constexpr RSS_TICKER_SETTINGS kTickerDefaultSettings{3600, 0, 0, 1, 0, 0, 100};
inline constexpr char16_t kTickerDefaultShareBlock[] = u"_pelmorss_2.0_";
inline constexpr char16_t kTickerSettingsKey[] = u"\\Software\\Pelmo";

// The timer period of these settings in ms: the scroll interval in mode 2 (0 replaced by 100),
// else the item interval in seconds; never below 50. `settings` keeps the replaced interval.
UINT TickerTimerPeriod(RSS_TICKER_SETTINGS& settings);

// One headline as the ticker shows it, copied out of the request block.
struct TickerItem {
  LONG articleId = 0;
  std::u16string channelTitle, title, description, picture;
  std::u16string date;  // "%d-%d %02d:%02d" of month, day, hour and minute
};

// Reads the reader's answer out of a request block that the ticker laid out for `owner` with
// `flags` (picture capacity 260 when `picture`): none when the block's header, the item's
// offsets or capacities are not those the ticker wrote, or a text is not terminated within its
// capacity. An item with article id 0 is a valid answer (the reader found nothing).
std::optional<TickerItem> ReadTickerReply(const void* block, std::size_t size, DWORD owner, WORD flags, bool picture);

class CFenmoorTicker {
 public:
  CFenmoorTicker();
  virtual ~CFenmoorTicker();
  CFenmoorTicker(const CFenmoorTicker&) = delete;
  CFenmoorTicker& operator=(const CFenmoorTicker&) = delete;

  // Slots of the engine, in table order.
  virtual BOOL Stop();
  virtual BOOL Start();
  virtual BOOL Pause();
  virtual BOOL Suspend();
  // 0 the whole item, 1 the text beside the icon, 2 one scroll step.
  virtual void Invalidate(int kind) = 0;
  virtual BOOL CreateFonts(HDC dc);
  virtual void OnTick();
  virtual LONG ThreadMain();
  virtual void OnItemChanged();
  virtual BOOL IsHostReady();

  void ReadSettings(LPCWSTR subkey);
  BOOL OpenCurrentItem();
  BOOL RequestNextItem();
  void CheckDisplayPower(HDC dc);
  // The tick of a ticker on the desktop (the today item, the home plug-in): while active it moves
  // on only when the desktop, or a window without a title, is in front (mode 2 scrolls a row,
  // the others take the next article); suspended, it looks whether the display came back on.
  void TickOnDesktop();
  // Waits on the calling thread for `message` (and `wParam` unless 0) for at most `timeout` ms
  // (INFINITE: no end). Other thread messages are kept and handled, in order, once the wait is
  // over; window messages are dispatched. WM_CLOSE or WM_QUIT ends the wait (kWaitQuit) and stays
  // queued for the loop that handles it.
  LONG WaitForMessage(MSG* msg, UINT message, WPARAM wParam, DWORD timeout);

  // Drawing, with the rectangle as left, top, right, bottom.
  void DrawTextBlock(HDC dc, int left, int top, int right, int bottom);
  int DrawPicture(HDC dc, int left, int top, int right, int bottom);
  void DrawPictureCentred(HDC dc, int left, int top, int right, int bottom);
  BOOL DrawScrolling(HDC dc, int left, int top, int right, int bottom);
  void FitPicture(HDC dc, int maxWidth, int maxHeight);

  // What the hosts read.
  LONG GetState() const { return state_.load(); }
  DWORD GetWorkerId() const { return workerId_.load(); }
  int GetIconWidth() const { return iconWidth_; }
  LONG GetItemHeight() const { return itemHeight_.load(); }
  void SetItemHeight(LONG height) { itemHeight_ = height; }
  RSS_TICKER_SETTINGS GetSettings() const;
  TickerItem GetItem() const;
  void SetPlaceholder(std::u16string_view text);
  // The host sets it before the first Start (the today item's TICKER_ATTACHED).
  void SetState(LONG state) { state_ = state; }
  // Mode 2: the hosts move the article one row per tick.
  void AdvanceScroll(int rows = 1);
  int GetScrollPosition() const;
  // Where the article has scrolled out: the row height plus the height of what was drawn.
  int GetScrollEnd() const;
  // What painting holds (hosts that paint in several steps may hold it around them).
  std::recursive_mutex& DrawLock() const { return drawLock_; }
  // The fonts in use, while DrawLock is held.
  HFONT TitleFont() const { return titleFont_; }
  HFONT BodyFont() const { return bodyFont_; }
  HFONT DateFont() const { return dateFont_; }
  const std::u16string& ReaderPath() const { return readerPath_; }
  const std::u16string& ShareBlockName() const { return shareBlockName_; }
  DWORD StartDelay() const { return startDelay_; }
  DWORD EarliestStart() const { return earliestStart_; }

  // The worker's entry.
  static DWORD ThreadProc(LPVOID engine);

 protected:
  BOOL OpenShareBlock();
  BOOL ConnectReader(DWORD timeout);
  // The engine's own versions, for hosts that override them.
  BOOL EngineCreateFonts(HDC dc);
  void PostToWorker(WPARAM wParam, LPARAM lParam);
  void PostToReader(UINT message, WPARAM wParam, LPARAM lParam);
  // Makes `item` the current one (the placeholder's: when none).
  void ShowItem(TickerItem item);
  void ShowPlaceholder();

 private:
  struct RequestBlock {
    HANDLE mapping = nullptr;
    _RSS_TICKER_REQUEST* view = nullptr;
    DWORD owner = 0;
  };
  bool GetRequestBlock();
  // Takes the next kept or queued message of the worker: FALSE at the end of the queue.
  BOOL NextMessage(MSG* msg);
  void HandleControl(WPARAM wParam, LPARAM lParam);
  void SetPeriodTimer(UINT period);
  void RegisterWithBlock();
  bool TakeBlockSettings();
  bool LateReplyPending();
  void ReleaseShareBlock();

  // Registry settings.
  std::u16string readerPath_;
  std::u16string shareBlockName_ = kTickerDefaultShareBlock;
  DWORD startDelay_ = 2000;
  int iconWidth_ = 26;
  DWORD earliestStart_ = 60000;
  DWORD majorVersion_ = 0;
  DWORD minorVersion_ = 0;

  // The share block (worker, and OpenCurrentItem on the host's thread: under blockLock_).
  std::mutex blockLock_;
  HANDLE shareMapping_ = nullptr;
  _RSS_SHARE_BLOCK* shareBlock_ = nullptr;
  RSS_TICKER_SETTINGS blockSettings_{};  // the block's settings as last taken
  bool blockSettingsTaken_ = false;
  RequestBlock request_;

  // The worker.
  std::mutex workerLock_;
  HANDLE worker_ = nullptr;
  std::atomic<DWORD> workerId_{0};
  std::atomic<LONG> state_{TICKER_IDLE};
  std::atomic<LONG> itemHeight_{40};
  // Worker only.
  std::deque<MSG> kept_;
  bool quitSeen_ = false;
  UINT_PTR timer_ = 0;
  int phase_ = 0;
  bool lateReply_ = false;  // a reply timed out and may still come
  DWORD lateSince_ = 0;
  std::atomic<bool> nextAsked_{false};

  // Under drawLock_.
  mutable std::recursive_mutex drawLock_;
  RSS_TICKER_SETTINGS settings_ = kTickerDefaultSettings;
  HFONT titleFont_ = nullptr;
  HFONT bodyFont_ = nullptr;
  HFONT dateFont_ = nullptr;
  int lineHeight_ = 20;
  std::u16string placeholder_;
  TickerItem item_;
  bool hasItem_ = false;
  bool picturePending_ = false;
  CVOImage picture_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  CTransparentBitmap scroll_;
  int scrollPosition_ = 0;
  int scrollEnd_ = 0;
};

namespace fenmoor_ticker {
// The placeholder text of the user-interface language: strings 1 (simplified Chinese), 2
// (traditional Chinese) or 3 of `module`.
std::u16string Placeholder(HINSTANCE module);
}  // namespace fenmoor_ticker
