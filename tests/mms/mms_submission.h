// Action 110 as the provider receives it: the message id, the subject, the
// numbers and each part file decoded, for the end-to-end MMS tests.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/services/base64.h"

namespace quillon::mms_testing {

struct Submission {
  std::string MsgID, Subject;
  std::vector<std::string> Numbers;
  std::vector<std::pair<std::string, std::string>> Files;  // name, decoded bytes
};

inline Submission Decode(const std::string& xml) {
  Submission s;
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  const pugi::xml_node mms = doc.child("ActionInfo").child("MMSInfo");
  s.MsgID = mms.child("MsgID").text().get();
  s.Subject = mms.child("Subject").text().get();
  for (pugi::xml_node file = mms.child("Content").child("File"); file; file = file.next_sibling("File")) {
    std::string bytes;
    EXPECT_TRUE(Base64Decode(file.text().get(), bytes));
    s.Files.emplace_back(file.attribute("name").value(), bytes);
  }
  std::string numbers = doc.child("ActionInfo").child("RevMobile").text().get();
  std::replace_if(numbers.begin(), numbers.end(), [](char c) { return c == ',' || c == '\r' || c == '\n'; }, ' ');
  std::istringstream in(numbers);
  for (std::string n; in >> n;) s.Numbers.push_back(n);
  return s;
}

}  // namespace quillon::mms_testing
