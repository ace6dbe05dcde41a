#include "gui/qt_translations.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>

namespace quillon {

namespace {

// The detail columns of Qt's own file dialog in the program's language.
// Qt 6.4 formats sizes and dates there with the system's locale, whatever
// the default locale says, and its translations leave the folders' type
// "Folder": on a desktop set to English a Chinese window would show
// "16 Dec 2026" and "Folder".
class TFileDialogColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole || index.column() == kName) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const bool folder = files->isDir(source);
    const QLocale chinese;
    switch (index.column()) {
      case kSize:
        return folder ? QString() : chinese.formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
      case kType:
        // A file's type is the description of its kind, which Qt already
        // gives in the default locale's language.
        return folder ? QStringLiteral("文件夹") : QIdentityProxyModel::data(index, role);
      case kDate:
        return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
      default:
        return QIdentityProxyModel::data(index, role);
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= kName && section <= kDate) {
      static const char* const kTitles[] = {"名称", "大小", "类型", "修改日期"};
      return QString::fromUtf8(kTitles[section]);
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
  }

  static constexpr int kName = 0;
  static constexpr int kSize = 1;
  static constexpr int kType = 2;
  static constexpr int kDate = 3;
};

// Gives every file dialog of Qt's own (those a desktop does not draw
// itself) the columns above, each wide enough for its texts, and a size
// that leaves the names room beside them.
class TFileDialogFitter : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(watched)) Fit(*dialog);
    }
    return false;
  }

 private:
  static void Fit(QFileDialog& dialog) {
    // A dialog that the desktop draws has no view of ours; one we fitted
    // before has our columns.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!view || !files || dialog.proxyModel()) return;
    dialog.setProxyModel(new TFileDialogColumns(&dialog));
    const QSize room(std::max(dialog.width(), 820), std::max(dialog.height(), 480));
    const QScreen* screen = dialog.screen();
    dialog.resize(screen ? room.boundedTo(screen->availableGeometry().size()) : room);
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TFileDialogColumns::kName, QHeaderView::Stretch);
    // The other columns fit the rows the view shows: once the folder is
    // read (off the window thread), for every folder the user opens, and
    // whenever the rows change, as a type filter that lets other files in
    // does (a wider date, "2026/12/16", would be cut to "2026/…"). A burst
    // of changes is fitted once, when the window thread is free again.
    const QPointer<QTreeView> tree = view;
    const auto fit = [tree] {
      if (!tree) return;
      // A little air between the columns, as the desktop's own dialogs keep.
      const int air = tree->fontMetrics().averageCharWidth() * 2;
      for (int column : {TFileDialogColumns::kSize, TFileDialogColumns::kType, TFileDialogColumns::kDate}) {
        tree->resizeColumnToContents(column);
        tree->header()->resizeSection(column, tree->header()->sectionSize(column) + air);
      }
    };
    auto* refit = new QTimer(view);
    refit->setSingleShot(true);
    refit->setInterval(0);
    QObject::connect(refit, &QTimer::timeout, view, fit);
    const auto later = [refit] { refit->start(); };
    QObject::connect(files, &QFileSystemModel::directoryLoaded, refit, later);
    const QAbstractItemModel* rows = view->model();
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, refit, later);
    QObject::connect(rows, &QAbstractItemModel::layoutChanged, refit, later);
    QObject::connect(rows, &QAbstractItemModel::modelReset, refit, later);
    fit();
  }
};

}  // namespace

bool InstallQtTranslations() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  const QLocale chinese(QString::fromLatin1(kQtTranslationLocale));
  QLocale::setDefault(chinese);
  // Owned by the application: it stays installed as long as the
  // application lives.
  app->installEventFilter(new TFileDialogFitter(app));
  auto* translator = new QTranslator(app);
  if (!translator->load(QStringLiteral("qtbase_") + QString::fromLatin1(kQtTranslationLocale),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace quillon
