// The help viewer: one help window for the program's help requests.
#include "controls/CHelpViewer.h"

#include "controls/CHelpWindow.h"

#include <QApplication>
#include <algorithm>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>

CHelpViewer::CHelpViewer(std::string languageName) : m_language(std::move(languageName))
{
    m_previous = SetHelpViewer([this](void*, int contextId) { Show(contextId); });
}

CHelpViewer::~CHelpViewer()
{
    SetHelpViewer(std::move(m_previous));
    if (m_dialog) m_dialog->removeEventFilter(this);
    delete m_window.data();
}

CHelpWindow* CHelpViewer::Window() const
{
    return m_window;
}

void CHelpViewer::Show(int contextId)
{
    if (!m_window) m_window = new CHelpWindow(HelpBookFolder(m_language));
    const bool first = !m_window->isVisible() && !m_placed;
    FollowModalDialog();
    m_window->ShowTopic(contextId);
    PlaceOnParentScreen(first);
    m_placed = true;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void CHelpViewer::PlaceOnParentScreen(bool centre)
{
    // The screen of the window the help is asked from: the dialog it goes along with, else the active one.
    QWidget* anchor = m_window->parentWidget() ? m_window->parentWidget()->window() : QApplication::activeWindow();
    if (anchor == m_window) anchor = nullptr;
    QScreen* screen = anchor ? anchor->screen() : m_window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame the window manager adds: known once shown, else the title bar the style draws, so that the
    // title bar never lies off the top of the screen.
    QMargins frame(0, 0, 0, 0);
    if (m_window->isVisible()) {
        const QRect outer = m_window->frameGeometry(), inner = m_window->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    } else {
        const int title = m_window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_window);
        frame = QMargins(4, std::max(title, 24) + 4, 4, 4);
    }
    const QRect room = area.marginsRemoved(frame);
    if (room.isEmpty()) return;
    QRect g = m_window->geometry();
    g.setSize(g.size().boundedTo(room.size()));
    if (centre) g.moveCenter(anchor ? anchor->frameGeometry().center() : area.center());
    g.moveLeft(std::clamp(g.left(), room.left(), room.right() + 1 - g.width()));
    g.moveTop(std::clamp(g.top(), room.top(), room.bottom() + 1 - g.height()));
    m_window->setGeometry(g);
}

void CHelpViewer::FollowModalDialog()
{
    // A window outside the modal dialog that is running would take no input until the dialog ends, so the
    // help window becomes a separate window of that dialog while it runs.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == m_window || modal == m_window->parentWidget()) return;
    const QRect geometry = m_window->geometry();
    const bool shown = m_window->isVisible();
    if (m_dialog) m_dialog->removeEventFilter(this);
    m_window->setParent(modal, CHelpWindow::kFlags);
    m_window->setGeometry(geometry);
    if (shown) m_window->show();
    m_dialog = modal;
    if (modal) modal->installEventFilter(this);
}

bool CHelpViewer::eventFilter(QObject* watched, QEvent* e)
{
    // A dialog that the window system hides (minimised) still runs; one that ends is hidden by the program.
    if (watched == m_dialog && m_window && e->type() == QEvent::Hide && !e->spontaneous()) {
        // The dialog ends: the help window stays open on its own.
        m_dialog->removeEventFilter(this);
        m_dialog = nullptr;
        const QRect geometry = m_window->geometry();
        const bool shown = m_window->isVisible();
        m_window->setParent(nullptr, CHelpWindow::kFlags);
        m_window->setGeometry(geometry);
        if (shown) {
            m_window->show();
            // A dialog that ran the ended one still runs: once the ended one is gone, the window goes along
            // with that one.
            QTimer::singleShot(0, this, [this] {
                if (m_window && m_window->isVisible()) FollowModalDialog();
            });
        }
    }
    return QObject::eventFilter(watched, e);
}
