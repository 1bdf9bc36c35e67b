/*
 * Turns selection changes, clicks and Enter in a Qt list into UserSelect and UserClick on a
 * FileList, each run through Deliver. Render goes the other way: it reads the names, index and
 * state back from the control and puts them on the widget with signals blocked, so drawing is not
 * taken for input.
 */
#include "platform/frontend/qt/FileListWidget.h"

#include <QKeyEvent>
#include <QSignalBlocker>

#include "platform/toolkit/UnhandledFailure.h"

namespace scenara {

FileListWidget::FileListWidget(FileList& files, Dialogs& dialogs, QWidget* parent)
    : QListWidget(parent), files_(files), dialogs_(dialogs) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A press selects (the highlight is the program's selection at once); the release over the
    // same name chooses it.
    QObject::connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = selectedItems();
        // An emptied selection is passed on as -1.
        Deliver(dialogs_,
                [&] { files_.UserSelect(selected.isEmpty() ? -1 : row(selected.front())); });
    });
    QObject::connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        Deliver(dialogs_, [&] { files_.UserClick(row(item)); });
    });
}

void FileListWidget::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
        // With nothing selected Enter does nothing, and it is still kept from the base class.
        if (files_.ListIndex() >= 0)
            Deliver(dialogs_, [this] { files_.UserClick(files_.ListIndex()); });
        return;
    }
    QListWidget::keyPressEvent(e);
}

void FileListWidget::Render() {
    {
        const QSignalBlocker block(this);
        // A new selection alone keeps the items: rebuilding them between a press and its release
        // would lose the click.
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(files_.ListCount()));
        for (int i = 0; i < files_.ListCount(); ++i) names.push_back(files_.List(i));
        // The path counts too, since two folders can hold the same names.
        if (names != shown_ || files_.Path() != shownPath_) {
            setUpdatesEnabled(false);
            clear();
            QStringList items;
            items.reserve(files_.ListCount());
            for (const std::string& n : names)
                items.push_back(QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size())));
            addItems(items);
            setUpdatesEnabled(true);
            shown_ = std::move(names);
            shownPath_ = files_.Path();
        }
        // After a rebuild the current row is -1; with ListIndex() at 2 the first comparison is
        // already true, so item(-1), a null pointer, is not dereferenced.
        if (files_.ListIndex() < 0) {
            clearSelection();
            setCurrentRow(-1);
        } else if (currentRow() != files_.ListIndex() || !item(currentRow())->isSelected()) {
            setCurrentRow(files_.ListIndex());
        }
        if (currentItem())
            scrollToItem(currentItem());
    }

    // Both are read before the calls below, because disabling or hiding a widget takes its focus
    // away.
    const bool hadFocus = hasFocus();
    const bool wasHidden = isHidden();
    setEnabled(files_.Enabled());
    setVisible(files_.Visible());
    if (wasHidden && files_.Visible()) {
        raise();
        // Must come before setFocus, or the list would remember itself.
        returnFocus_ = window()->focusWidget();
        if (files_.Enabled())
            setFocus(Qt::OtherFocusReason);
    } else if (hadFocus && !hasFocus() && returnFocus_ && returnFocus_->isEnabled() &&
               returnFocus_->isVisibleTo(window())) {
        returnFocus_->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace scenara
