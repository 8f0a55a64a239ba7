#include "named_list_accessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

// A list known by its name, whose current entry is its value and its
// (read-only) text, with its entries as its child, as the toolkit's own
// list has them.
class NamedListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit NamedListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == list()->view() ? 0 : -1;
  }

  // The current entry as text: read, never selected or edited.
  QString text(int start, int end) const override { return entry().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(entry().size()); }
  void selection(int /*selectionIndex*/, int* start, int* end) const override {
    *start = 0;
    *end = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int /*start*/, int /*end*/) override {}
  void removeSelection(int /*selectionIndex*/) override {}
  void setSelection(int /*selectionIndex*/, int /*start*/, int /*end*/) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int /*position*/) override {}
  QRect characterRect(int /*offset*/) const override { return {}; }
  int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
  void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = offset;
    *endOffset = offset;
    return {};
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return list()->currentText();
    // The name is the widget's accessible name; a list without one is
    // known by its entry, as the toolkit has it.
    if (kind == QAccessible::Name && list()->accessibleName().isEmpty()) {
      return list()->currentText();
    }
    return QAccessibleWidget::text(kind);
  }

  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << showMenuAction();
  }

  void doAction(const QString& action) override {
    if (action == showMenuAction()) {
      list()->showPopup();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
  QString entry() const { return list()->currentText(); }
};

QAccessibleInterface* NamedLists(const QString& /*className*/, QObject* object) {
  auto* list = qobject_cast<QComboBox*>(object);
  // The name is read when it is asked for: a list is met by the bridge to
  // the screen reader as soon as it is made, before it is named.
  if (list == nullptr || list->isEditable()) return nullptr;
  return new NamedListAccessible(list);
}

}  // namespace

void AnnounceListsByName() {
  static const bool installed = [] {
    QAccessible::installFactory(NamedLists);
    return true;
  }();
  (void)installed;
}
