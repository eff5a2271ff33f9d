// The painter fixture with a page's base address, a notify function that records every
// notification, and readers for the page's controls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nav/html/html_focus.h"
#include "nav/html/html_form.h"
#include "nav/html/html_notify.h"
#include "nav/html/html_state.h"
#include "nav/html/tests/paint_fixture.h"

namespace formtest {

struct Note {
  int code;
  const void* viewer;
  int element;
  std::string address;
  int kind;
  std::string method;
  std::string data;
  bool has_data;
};

inline void record(void* user, HtmlNotify* n) {
  static_cast<std::vector<Note>*>(user)->push_back(Note{n->code, n->viewer, n->element, n->address ? n->address : "",
                                                        n->kind, n->method ? n->method : "", n->data ? n->data : "",
                                                        n->data != nullptr});
}

class Forms : public painttest::Paint {
 protected:
  // Lays the page out as the viewer does: base address, slots and defaults, focus chosen, the
  // recording notify function set.
  void page(const std::string& html, const char* base = "http://h/dir/p.html", std::uint32_t properties = 0,
            int width = 240, int height = 320) {
    std::strncpy(view_->base_address, base, sizeof view_->base_address - 1);
    layout(html, width, height, properties);
    HtmlFocus_ChooseAfterLayout(view_);
    view_->notify = record;
    view_->notify_user = &notes_;
    notes_.clear();
  }

  // The n-th (from 0) item of a kind; -1 when there is none.
  int nth(int kind, int n = 0) const {
    for (const htmltest::Item& it : items())
      if (it.kind == kind && n-- == 0) return it.offset;
    return -1;
  }
  // The first input, select or textarea of that name.
  int named(const std::string& name) const {
    for (const htmltest::Item& it : items()) {
      int ref = -1;
      if (it.kind == HTML_INPUT) ref = u16(it.offset + HtmlInputItem::name);
      if (it.kind == HTML_SELECT || it.kind == HTML_TEXTAREA) ref = u16(it.offset + HtmlSelectItem::name);
      if (ref >= 0 && ref != HTML_NONE && string_at(ref) == name) return it.offset;
    }
    ADD_FAILURE() << "no control named " << name;
    return -1;
  }
  int input_slot(int item) const { return u8(item + HtmlInputItem::slot); }
  int choice(int item) const {
    const int kind = u8(item);
    const int slot = kind == HTML_SELECT ? u8(item + HtmlSelectItem::slot) : u8(item + HtmlInputItem::slot);
    return HtmlForm_Choice(view_, slot);
  }
  std::string text_of(int item) const {
    const int slot = u8(item) == HTML_TEXTAREA ? u8(item + HtmlTextareaItem::slot) : u8(item + HtmlInputItem::slot);
    return HtmlForm_Text(view_, slot);
  }
  void set_text(int item, const std::string& value) {
    const int slot = u8(item) == HTML_TEXTAREA ? u8(item + HtmlTextareaItem::slot) : u8(item + HtmlInputItem::slot);
    ASSERT_LT(slot, view_->text_count);
    std::strncpy(view_->text_values + slot * HTML_TEXT_SLOT_SIZE, value.c_str(), HTML_TEXT_SLOT_SIZE - 1);
  }
  // The text of the option a select has chosen, "" for none.
  std::string chosen_label(int select) const {
    const int option = choice(select);
    if (option < 0) return "";
    for (const htmltest::Item& it : items())
      if (it.offset == option) return it.text;
    return "?";
  }

  std::string save() {
    char out[HTML_STATE_SIZE];
    EXPECT_GT(HtmlState_Save(view_, out, sizeof out), 0);
    return out;
  }

  std::vector<Note> notes_;
};

}  // namespace formtest
