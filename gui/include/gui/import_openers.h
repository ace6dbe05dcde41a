// The import windows live in app/, which links the send pages and not the
// other way round. The program fills these at start and hands them to every
// page it creates; a page calls the one it needs. An empty entry means the
// import is not available (a page shown on its own in a test).
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quillon {

// What a modal import window gives back to the page that opened it.
struct TImportResult {
  bool accepted = false;       // the window closed with OK
  int last_import_group_id = -1;  // the group the rows went to, or -1
};

struct TImportOpeners {
  // Customers from an .xls, .xlsx or .csv file, into the group the caller
  // names (id and name; id -1 lets the user choose).
  std::function<TImportResult(QWidget* parent, int group_id, const QString& group_name)> excel;
  // The database of the older product (an Access file).
  std::function<TImportResult(QWidget* parent)> access;
  // The data of an older installation of this program.
  std::function<TImportResult(QWidget* parent)> older_installation;
};

}  // namespace quillon
