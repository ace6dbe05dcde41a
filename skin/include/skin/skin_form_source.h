// What a skin refresh (WM_SKIN_REFRESH) carries as its LParam: the skinned
// form whose current window skin the controls take their elements from.
#pragma once

namespace quillon::skin {

class TDataFormSkinObject;

class TSkinFormSource {
 public:
  virtual ~TSkinFormSource() = default;
  // The window skin the form wears now; none while it wears none.
  virtual const TDataFormSkinObject* CurrentFormSkin() const = 0;
};

}  // namespace quillon::skin
