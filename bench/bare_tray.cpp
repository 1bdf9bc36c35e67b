// The yardstick for the program's idle memory: the least a Qt 6 tray program is. A QApplication,
// a hidden QWidget, and a QSystemTrayIcon with a one-entry QMenu; it runs until it is ended.
// For bench/startup.py.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare tray"));
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkRed);
    const QIcon icon(pixmap);
    QSystemTrayIcon tray(icon);
    tray.setToolTip(QStringLiteral("bare tray"));
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}
