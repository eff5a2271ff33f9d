// A static control that paints itself: an optional background colour, an optional bitmap at
// its top-left corner and its text. SetLine makes it a thin coloured separator line.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

class CPelmoLabel : public CWindowImpl<CPelmoLabel, CStaticT<CWindow>, CWinTraits<1442840576, 0>> {
 public:
  CPelmoLabel();
  ~CPelmoLabel() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  void OnFinalMessage(HWND) override {}

  // The background becomes `colour` and the text is cleared. Height 0 and a positive width:
  // the label reaches as far from its parent's bottom as it starts from its top; width 0 and a
  // positive height: as far from the parent's right as it starts from its left.
  void SetLine(COLORREF colour, int height, int width);

  COLORREF m_crText;
  COLORREF m_crBackground = 0xFFFFFFFF;  // 0xFFFFFFFF: no fill
  HFONT m_hFont = nullptr;               // owned; the device context's font when none
  HBITMAP m_hBitmap = nullptr;           // owned; drawn at the top-left corner

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
};
