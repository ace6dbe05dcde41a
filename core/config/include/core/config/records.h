// Plain records that the pages keep in lists.
#pragma once

#include <string>
#include <vector>

namespace quillon {

// One blacklist entry of the address book.
struct TCustAddInfo {
  std::string PhoneNum, CustName;
};

// One word replacement: every occurrence of Word in a preview's texts
// becomes Replacement.
struct TSerWordInfo {
  std::string Word, Replacement;
};
// The birthday page's replacements are the same pairs.
using TBirthReplace = TSerWordInfo;

// One row of a personalised preview: the personal text (signature
// included) with its SMS length and pages kept as numbers.
struct TPerSendInfo {
  std::string PhoneNum, CustName, Content;
  int Length = 0;
  int Pages = 0;
};

// One birthday greeting.
struct TBirthInfo {
  std::string PhoneNum, CustName, Content;
  int ContentLength = 0;
  int PartCount = 0;
  std::string Extra;
  std::string SendDate;
};

// One customer picked for a send.
struct TSMSSelectData {
  int Checked = 0;
  std::string ID, GroupID, CustName, PhoneNum, CustAddr, CustTel, CustComp, CustBirth, CustEMail, CustCertiID;
};

// One previewed import row, in the import's field order.
struct TCustDataInfo {
  std::string CustName, PhoneNum, Gender, Address, Company, Telephone, EMail, HomeAddress, CertiID, Birthday,
      Remark, Content1, Content2, Content3, Content4, Content5;
};

// One caption of the customer card: the t_PhoneList field it names and the
// text the card and the address book's grid show for it.
struct TFieldLabel {
  std::string FieldName, Description;
};
using TFieldLabels = std::vector<TFieldLabel>;

// One entry of a number list handed to a group import. `Content` and
// `Extra` belong to the personalised pages that build such lists; the
// import reads only the number and the name.
struct TPerSMSInfo {
  std::string Mobile, Name, Content, Extra;
};
using ArraySMSInfo = std::vector<TPerSMSInfo>;

}  // namespace quillon
