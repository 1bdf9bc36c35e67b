#pragma once

#include <QIcon>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace scenara {

// An icon docked in an embedding tray (the freedesktop system tray protocol, XEmbed) by the
// program itself, taking the tray's clicks as they come: a release of the left button, of the
// right one with where it was, of the middle one.
class XEmbedTrayIcon final : public QWidget {
  public:
    struct Clicks {
        std::function<void()> primary;
        std::function<void(QPoint global)> context;
        std::function<void()> secondary;
    };

    explicit XEmbedTrayIcon(Clicks clicks);

    // Whether an embedding tray runs on the display (it owns the tray selection).
    static bool TrayPresent();
    // Asks the tray to dock the icon; false when there is none.
    bool Dock();
    void SetIcon(const QIcon& icon);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    Clicks clicks_;
    QIcon icon_;
};

}  // namespace scenara
