// The today layout library: the class through which the today item reads its window layout
// and its shortcut cells from "Glancepane<language>.xml", and rewrites one cell of that file.
//
// The file: a root element of any name with the children Layout (one child element a field of
// Today_Layout_t, the value as its text) and TodayList (Item elements in display order, one
// attribute a field of Today_Item_t).
#pragma once

#include <memory>

#include "platform/api/types.h"

#define GLANCESET_API __attribute__((visibility("default")))

// Text capacities include the terminator; a text that does not fit is not taken.
struct Today_Layout_t {
  LONG PluginWndWidth;
  LONG PluginWndHeight;
  LONG IconWidth;
  LONG IconHeight;
  LONG SIconWidth;   // the selected cell's bitmap
  LONG SIconHeight;
  LONG FontSize;     // points
  WCHAR SelectIcon[50];
  WCHAR SelectMode[20];
  WCHAR TextShowMode[20];
};

struct Today_Item_t {
  WCHAR ID[3];
  WCHAR ActionType[10];  // "PL" or "WL"
  WCHAR IconIndex[50];
  WCHAR SIconIndex[50];
  LONG IconX;
  LONG IconY;
  WCHAR WordIndex[30];
  LONG WordX;
  LONG WordY;
  WCHAR Link[MAX_PATH];  // room for any phone path
  WCHAR Para[100];
};

class GLANCESET_API CGlanceset {
 public:
  // Starts COM for the calling thread (multithreaded) for the object's life.
  CGlanceset();
  ~CGlanceset();
  // Copies share one loaded record, which lives as long as the last of them.
  CGlanceset(const CGlanceset& other);
  CGlanceset& operator=(const CGlanceset& other);

  // Reads the layout and the items of the file once: true at once when already loaded. A
  // failed read may be tried again.
  bool TodayInitialize(LPCWSTR path);

  // false before a successful load, for no output, or an index outside 0 .. count - 1.
  bool GetLayout(Today_Layout_t* layout) const;
  LONG GetItemCnt() const;  // 0 before a successful load
  bool GetItem(int index, Today_Item_t* item) const;

  // Rewrites the Item at `index` of the list element `list_name` in the file at `path`: it
  // keeps the old item's ID and positions and takes the given action, icon, caption, link and
  // parameters; the second icon goes. The file is replaced whole or left as it was. The items
  // this object loaded do not change. false when an argument is missing, the file or the item
  // cannot be read, the link or parameters would not fit an item when read back, or the save
  // fails.
  bool ModifyTodayItem(LPCWSTR path, LPCWSTR list_name, int index, LPCWSTR action_type, LPCWSTR icon_index,
                       LPCWSTR word_index, LPCWSTR link, LPCWSTR para);

 private:
  struct Record;
  std::shared_ptr<Record> record_;
  bool com_started_ = false;
};

// The library's entry point: nothing to do.
extern "C" GLANCESET_API BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
