#pragma once
// The application object of the program: an error thrown out of an event
// handler is reported as an unhandled application error instead of ending
// the process, and the event loop goes on. A widgets application, because
// the tray icon's menu is a widget.
#include <QApplication>

#include <exception>
#include <functional>

namespace mv {

class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

    /// Where escaped errors go (nothing is reported while unset).
    void setUnhandledErrorHandler(std::function<void(std::exception_ptr)> handler) {
        m_handler = std::move(handler);
    }

    bool notify(QObject *receiver, QEvent *event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (m_handler) {
                try {
                    m_handler(std::current_exception());
                } catch (...) {
                }
            }
            return false;
        }
    }

private:
    std::function<void(std::exception_ptr)> m_handler;
};

} // namespace mv
