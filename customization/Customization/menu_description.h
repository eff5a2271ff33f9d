// The menu description: everything the icon menu shows, read from "MenuCust<language>.xml"
// beside the program. The platform, the layout of the grid, the key settings, the screens with
// their items and the tips, kept in file order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/api/geometry.h"
#include "platform/api/types.h"

// The device the description is made for.
struct Menu_Platform_t {
  std::u16string Device;  // "PPC" or "SP"
  std::u16string Ver;
};

// Sizes in pixels unless noted. ItemsPerRow and RowsPerPage are not in the file: the program
// fills them in from the real screen.
struct Menu_Layout_t {
  LONG ScreenWidth = 0;
  LONG ScreenHeight = 0;
  LONG ItemsPerRow = 0;
  LONG RowsPerPage = 0;
  LONG TaskBarHeight = 0;
  LONG MenuBarHeight = 0;
  LONG ScrollBarWidth = 0;
  LONG IconToTopVInterval = 0;
  LONG TextToIconVInterval = 0;
  LONG ItemWidth = 0;
  LONG ItemHeight = 0;
  LONG IconWidth = 0;
  LONG IconHeight = 0;
  LONG SIconWidth = 0;
  LONG SIconHeight = 0;
  std::u16string FontName;
  std::u16string FontColor;  // "RRRGGGBBB"
  LONG FontSize = 0;         // points
  LONG TextLine = 0;         // 1: captions on one line
  std::u16string VBGIndex;   // background bitmap, portrait
  std::u16string HBGIndex;   // background bitmap, landscape
  std::u16string SelectIndex;
  std::u16string SelectMode;  // "Common", "Special" or "Combine"
};

struct Menu_Control_t {
  LONG Rocker = 0;
  LONG DPadMode = 0;
};

// One item of a screen; which fields are read depends on the screen's type.
struct Menu_Item_t {
  std::u16string ID;
  std::u16string ActionType;  // "SM", "PL", "WL", "CS", "LJ", "IA", "WSM"
  std::u16string IconIndex;
  std::u16string SIconIndex;
  std::u16string WordIndex;
  std::u16string Link;
  std::u16string Para;
  std::u16string JSR;
  std::u16string JAN;
  std::u16string Prompt;
  std::u16string ScreenID;
  std::u16string IAID;
  std::u16string Type;  // input mode of an edit field
  RECT rc{};            // "Link" and "Edit" screens: window pixels at scroll position 0
};

// A screen: a grid of icon cells ("Menu"), text rows ("Link") or input fields ("Edit").
class Menu_Screen_t {
 public:
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  // Copies item `index`; FALSE when there is no such item.
  BOOL GetItem(int index, Menu_Item_t* item) const;
  void AddItem(const Menu_Item_t& item) { items_.push_back(item); }

  void SetID(std::u16string id) { id_ = std::move(id); }
  void SetTitle(std::u16string title) { title_ = std::move(title); }
  void SetType(std::u16string type) { type_ = std::move(type); }
  void SetTipID(std::u16string tips) { tip_id_ = std::move(tips); }
  void SetIAID(std::u16string function) { ia_id_ = std::move(function); }
  void SetNextPage(BYTE next_page) { next_page_ = next_page; }

  std::u16string GetID() const { return id_; }
  std::u16string GetTitle() const { return title_; }
  std::u16string GetType() const { return type_; }
  std::u16string GetTipID() const { return tip_id_; }
  std::u16string GetIAID() const { return ia_id_; }
  BYTE GetNextPage() const { return next_page_; }

 private:
  std::u16string id_;
  std::u16string title_;
  std::u16string type_;
  BYTE next_page_ = 0;
  std::u16string tip_id_;  // consecutive two-character tip ids, or "-1"
  std::u16string ia_id_;   // "Edit" screens: the service function that fills them
  std::vector<Menu_Item_t> items_;
};

struct Menu_Tip_t {
  std::u16string ID;
  LONG X = 0;
  LONG Y = 0;
  std::u16string Tip;
};

class CCustomization {
 public:
  // Starts COM for the thread (multithreaded) for the object's life.
  CCustomization();
  virtual ~CCustomization();
  CCustomization(const CCustomization&) = delete;
  CCustomization& operator=(const CCustomization&) = delete;

  // TRUE when the file loaded and every section was read.
  BOOL LoadXml(LPCWSTR path);

  BOOL GetPlatform(Menu_Platform_t* platform) const;
  BOOL GetLayout(Menu_Layout_t* layout) const;
  BOOL GetControl(Menu_Control_t* control) const;

  // The first screen with this id (the empty id means "01"). `*screen` must be null on entry;
  // it stays null and the answer is FALSE when there is no such screen. The pointer stays
  // valid until that screen is removed or the object ends.
  BOOL GetScreen(LPCWSTR id, Menu_Screen_t** screen);
  BOOL GetFirstScreen(Menu_Screen_t** screen);
  BOOL GetTip(LPCWSTR id, Menu_Tip_t* tip) const;

  // Appends a screen the object then owns; FALSE for none.
  BOOL AddScreen(std::unique_ptr<Menu_Screen_t> screen);
  // Removes one screen with this id: the last screen when its id matches, otherwise the first.
  BOOL RemoveScreen(LPCWSTR id);

 private:
  struct Loader;

  Menu_Platform_t platform_;
  Menu_Layout_t layout_;
  Menu_Control_t control_;
  std::vector<Menu_Tip_t> tips_;
  std::vector<std::unique_ptr<Menu_Screen_t>> screens_;
  bool com_started_ = false;
};
