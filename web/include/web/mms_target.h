// The MMS frame that the provider's material pages fill: the MMS page
// registers its current frame here while it lives, and the pages' script
// object hands it the pictures, ring tones and texts a page chose.
#pragma once

#include <string>

namespace quillon {

class TMMSTarget {
 public:
  virtual ~TMMSTarget() = default;
  // A picture or ring tone file, already downloaded into the program
  // folder's "tmp/".
  virtual void AddImageFile(const std::string& path) = 0;
  virtual void AddMusicFile(const std::string& path) = 0;
  virtual void SetFrameText(const std::string& text) = 0;
};

// Makes `target` the one the pages fill while this object lives (the
// latest registration wins; when it ends, the one before it is current
// again). Window thread only.
class TMMSTargetRegistration {
 public:
  explicit TMMSTargetRegistration(TMMSTarget& target);
  ~TMMSTargetRegistration();
  TMMSTargetRegistration(const TMMSTargetRegistration&) = delete;
  TMMSTargetRegistration& operator=(const TMMSTargetRegistration&) = delete;

 private:
  TMMSTarget& target_;
};

// The registered target; nullptr when no MMS page lives.
TMMSTarget* CurrentMMSTarget();

}  // namespace quillon
