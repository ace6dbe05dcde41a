// For end-to-end tests of the personalised-send agent: what the provider
// simulator received of its single submissions (action 100 by DoAction),
// in their order.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

#include "tools/provider_sim/simulator.h"

namespace quillon::testing_support {

// One submission: a field's text by its name ("RevMobile", "Content",
// "SMSType", ...).
class TAgentSubmission {
 public:
  explicit TAgentSubmission(const std::string& action_xml) {
    EXPECT_TRUE(doc_.load_string(action_xml.c_str())) << action_xml;
  }
  std::string Field(const char* name) const {
    return doc_.select_node((std::string("//") + name).c_str()).node().child_value();
  }

 private:
  pugi::xml_document doc_;
};

// Each submission's number and text.
inline std::vector<std::pair<std::string, std::string>> AgentNumbersAndTexts(const sim::ProviderSimulator& sim) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& call : sim.Calls()) {
    if (call.Operation != "DoAction" || call.ActionCode != 100) continue;
    const TAgentSubmission submission(call.ActionXML);
    out.emplace_back(submission.Field("RevMobile"), submission.Field("Content"));
  }
  return out;
}

}  // namespace quillon::testing_support
