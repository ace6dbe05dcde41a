/*
 * Hands out an .xls template built into the program as a byte array, and writes it to disk beside
 * a chosen path.
 */
#include "gui/cust_info_template.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" const unsigned char quillon_modal_cust_info[];
extern "C" const unsigned long quillon_modal_cust_info_size;

namespace quillon {

std::string_view ModalCustInfoTemplate() {
  return {reinterpret_cast<const char*>(quillon_modal_cust_info), quillon_modal_cust_info_size};
}

std::optional<QString> SaveModalCustInfoTemplate(const QString& path) {
  const QFileInfo info(path);
  // The chosen name's extension is replaced: for /a/b/list.xlsx the file written is /a/b/list.xls.
  const QString target = info.dir().filePath(info.completeBaseName() + ".xls");
  QFile file(target);
  const auto bytes = ModalCustInfoTemplate();
  // A failed open or a short write returns nullopt instead of the path.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
    return std::nullopt;
  return target;
}

}  // namespace quillon
