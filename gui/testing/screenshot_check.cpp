/*
 * Screenshot and layout checks for widget tests. SaveAndCheckScreenshot writes a widget's image as
 * a PNG file, reads it back and fails when it looks blank. ExpectTextsWhole and ExpectCellsWhole
 * compare each visible label, button and view cell against the width its text needs. PlacesIn
 * reports where widgets sit inside a root as strings a test can compare. Failures go through
 * gtest's EXPECT and ASSERT macros, naming the widget or cell together with its text.
 */
#include "screenshot_check.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <map>
#include <string>

namespace quillon::testing {

std::filesystem::path ScreenshotDir() {
  // The screenshots directory is found from the running executable through the Linux
  // /proc/self/exe link, two levels up: for /x/bin/tests it is /x/screenshots.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
}

void SaveAndCheckScreenshot(QWidget& widget, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(widget.grab().save(QString::fromStdString(path.string()), "PNG")) << path;
  // The saved file is read back, rather than the grabbed image checked, so the check judges what
  // actually landed on disk.
  const QImage shot(QString::fromStdString(path.string()));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), widget.size());
  std::map<QRgb, int> colours;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ++colours[shot.pixel(x, y)];
  int most = 0;
  for (const auto& [rgb, n] : colours) most = std::max(most, n);
  // A blank or failed paint shows as few colours, or as one colour over nearly every pixel. The
  // image needs more than 16 distinct colours, and for a 200x100 widget no single colour may cover
  // 19000 or more of its 20000 pixels.
  EXPECT_GT(colours.size(), 16u) << path;
  EXPECT_LT(most, shot.width() * shot.height() * 95 / 100) << path;
}

namespace {

std::string Describe(const QWidget& w, const QString& text) {
  return (w.objectName().isEmpty() ? std::string(w.metaObject()->className()) : w.objectName().toStdString()) +
         " \"" + text.toStdString() + "\"";
}

// The width a push button's text needs inside its frame: the text (its
// mnemonic marks gone), the style's margins, a menu's arrow. A button may
// be narrower than the style's usual minimum ("…" beside a field).
int PushButtonTextWidth(const QPushButton& button) {
  const QString text = QString(button.text()).remove(QLatin1Char('&'));
  int width = button.fontMetrics().horizontalAdvance(text) + 2 * button.style()->pixelMetric(QStyle::PM_ButtonMargin) / 2 +
              2 * button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  if (button.menu()) width += button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator);
  return width;
}

}  // namespace

void ExpectTextsWhole(const QWidget& root) {
  QList<const QWidget*> widgets{&root};
  for (const QWidget* child : root.findChildren<QWidget*>()) widgets << child;
  for (const QWidget* w : widgets) {
    // isVisible is also false when an ancestor is hidden, so widgets on hidden pages are skipped.
    if (!w->isVisible()) continue;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      if (label->text().isEmpty()) continue;
      // A wrapping label needs the height its text takes at its current width. Any other label
      // needs its full hinted width and the height of one line.
      if (label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << Describe(*label, label->text());
      } else {
        EXPECT_GE(label->width(), label->sizeHint().width()) << Describe(*label, label->text());
        EXPECT_GE(label->height(), label->fontMetrics().height()) << Describe(*label, label->text());
      }
    } else if (const auto* push = qobject_cast<const QPushButton*>(w)) {
      if (push->text().isEmpty()) continue;
      // Push buttons are matched before the general button case, since every QPushButton is also a
      // QAbstractButton.
      EXPECT_GE(push->width(), PushButtonTextWidth(*push)) << Describe(*push, push->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      if (button->text().isEmpty()) continue;
      // Tool buttons, check boxes, radio buttons: their hint is their text,
      // indicator and arrow, with no minimum of the style's.
      EXPECT_GE(button->width(), button->sizeHint().width()) << Describe(*button, button->text());
    }
  }
}

void ExpectCellsWhole(const QAbstractItemView& view, bool rows_in_sight) {
  const QAbstractItemModel* model = view.model();
  ASSERT_NE(model, nullptr);
  const QModelIndex root = view.rootIndex();
  const QHeaderView* header = nullptr;
  if (const auto* table = qobject_cast<const QTableView*>(&view)) header = table->horizontalHeader();
  if (const auto* tree = qobject_cast<const QTreeView*>(&view)) header = tree->header();
  QStyleOptionViewItem option;
  option.initFrom(&view);
  for (int column = 0; column < model->columnCount(root); ++column) {
    if (header && header->isSectionHidden(column)) continue;
    // Without a table or tree header, the whole viewport width is the room a column has.
    const int width = header ? header->sectionSize(column) : view.viewport()->width();
    const QString title = model->headerData(column, Qt::Horizontal).toString();
    if (header && header->isVisible()) {
      EXPECT_GE(width, header->sectionSizeHint(column)) << "the title " << title.toStdString();
    }
    for (int row = 0; row < model->rowCount(root); ++row) {
      const QModelIndex cell = model->index(row, column, root);
      if (rows_in_sight) {
        // visualRect is in viewport coordinates, so a bottom past the viewport height means the
        // row is scrolled away or cut off.
        EXPECT_LE(view.visualRect(cell).bottom(), view.viewport()->height()) << "row " << row << " is out of sight";
      }
      // A cell's editor shows the text itself.
      if (view.isPersistentEditorOpen(cell) || view.indexWidget(cell)) continue;
      EXPECT_GE(width, view.itemDelegateForIndex(cell)->sizeHint(option, cell).width())
          << title.toStdString() << ": " << cell.data().toString().toStdString();
    }
  }
}

std::vector<std::string> PlacesIn(const QWidget& root, std::initializer_list<const QWidget*> widgets) {
  // Pending events run first, so layouts queued by earlier calls have placed the widgets before
  // they are read. Each entry reads like "ok at 10,20 80x24", with the position taken relative to
  // root.
  QApplication::processEvents();
  std::vector<std::string> places;
  for (const QWidget* w : widgets) {
    const QPoint at = w->mapTo(&root, QPoint(0, 0));
    places.push_back(w->objectName().toStdString() + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()) +
                     " " + std::to_string(w->width()) + "x" + std::to_string(w->height()));
  }
  return places;
}

}  // namespace quillon::testing
