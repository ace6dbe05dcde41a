// The provider's delivery states (ID and name), as the account information
// reports them. Replaced as a whole at each login; read from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon {

struct TSMSStatusInfo {
  std::string ID;
  std::string StateName;
};

class TStatusNameList {
 public:
  using List = std::vector<TSMSStatusInfo>;

  // Swaps in a new list; readers holding the old snapshot keep it.
  void Replace(List states);
  std::shared_ptr<const List> Snapshot() const;
  // The name of a state ID, or an empty text.
  std::string NameOf(const std::string& id) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const List> list_ = std::make_shared<const List>();
};

}  // namespace quillon
