// The import template workbook "ModalCustInfo" that the customer import and
// the personalised pages offer for download: an .xls whose first row holds
// the sixteen import fields, linked into the program.
#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace quillon {

// The template's bytes.
std::string_view ModalCustInfoTemplate();

// Writes the template as `path` with its extension replaced by ".xls";
// returns the path written, or nothing when it could not be written.
std::optional<QString> SaveModalCustInfoTemplate(const QString& path);

}  // namespace quillon
