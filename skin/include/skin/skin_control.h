// What every skinned control shares: a reference to its skin data that
// forgets the skin data once it is gone, the window skin a skin refresh
// names, and the refresh's way down to the children.
#pragma once

#include <memory>

#include "skin/skin_data.h"
#include "skin/skin_form_source.h"
#include "skin/skin_objects.h"
#include "skin/skin_types.h"

class QWidget;

namespace quillon::skin {

// A control's SkinData. It reads as none once the skin data it names has
// been destroyed, as a control forgets a skin component that is removed.
class TSkinDataRef {
 public:
  TSkinDataRef() = default;
  TSkinDataRef& operator=(TKZSkinData* data) {
    data_ = data;
    alive_ = data ? data->Lifetime() : std::weak_ptr<const void>();
    return *this;
  }
  TKZSkinData* get() const { return alive_.expired() ? nullptr : data_; }
  explicit operator bool() const { return get() != nullptr; }

 private:
  TKZSkinData* data_ = nullptr;
  std::weak_ptr<const void> alive_;
};

// The window skin of the form a skin refresh names in its second argument
// (ToParam of the form's TSkinFormSource); none when it names none.
const TDataFormSkinObject* WindowSkinFromParam(std::intptr_t lparam);

// True when `message` is a skin refresh for `skin_data` (set, and the
// message's first argument).
bool IsRefreshFor(const TSkinMessageEvent& message, const TKZSkinData* skin_data);

// Sends the same message, with the same arguments, to each child widget.
void PassToChildren(QWidget& control, const TSkinMessageEvent& message);

}  // namespace quillon::skin
