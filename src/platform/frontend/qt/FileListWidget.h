#pragma once

#include <QListWidget>
#include <QPointer>

#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/toolkit/Controls.h"

namespace scenara {

// The file list as a list takes the keyboard: the arrow keys, Home, End and the page keys move
// the selection, which is at once the program's selection (so the commands act on what is
// highlighted); Enter chooses it, as a click on a name does. Shown, it lies above the controls
// it covers and takes the focus; hidden again, it gives the focus back to where it came from. A
// failure that no handler deals with is shown in `dialogs`' unexpected-failure box.
class FileListWidget final : public QListWidget {
  public:
    FileListWidget(FileList& files, Dialogs& dialogs, QWidget* parent);

    // Shows the control's names, selection, state and visibility.
    void Render();

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    FileList& files_;
    Dialogs& dialogs_;
    std::string shownPath_;
    std::vector<std::string> shown_;
    QPointer<QWidget> returnFocus_;
};

}  // namespace scenara
