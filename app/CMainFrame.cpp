// The main frame.
#include "app/CMainFrame.h"

#include "app/shell/ProgramRestart.h"
#include "views/options/CAboutFreeDlg.h"
#include "controls/CResourceLibrary.h"
#include "controls/MessageBox.h"
#include "controls/WindowMessages.h"
#include "core/HelpTopic.h"
#include "core/VersionString.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "views/search/CFileTypeNameMap.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>

namespace {

constexpr Qt::WindowFlags kFrameFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                                        Qt::CustomizeWindowHint;

} // namespace

CMainFrame::CMainFrame() : QWidget(nullptr, kFrameFlags | Qt::WindowMaximizeButtonHint)
{
    // Closing only hides the frame; the object stays alive for its owner, so m_view and its pages
    // outlive close().
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Lets the frame take focus at all, so that focusInEvent can hand it on to the view.
    setFocusPolicy(Qt::StrongFocus);
}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::LoadFrame(const WizardSheetFactory& factory, QString* error)
{
    LogInfo("------------------------ParmInfo:CMainFrame::OnCreate cx=%d cy=%d", kClientSize.width(),
            kClientSize.height());
    m_view = new CChildView(this);
    // On failure the half-built view is deleted and m_view reset to null, which the event
    // overrides below check, and the caller gets false with whatever Create wrote into error.
    if (!m_view->Create(factory, this, error)) {
        delete m_view;
        m_view = nullptr;
        return false;
    }

    resize(kClientSize);
    // Centres on the primary screen's available area: with a client size of 800x600 and an area of
    // 1920x1040 at the origin, the centre (959,519) puts the top-left corner at (560,220). Without
    // a primary screen the window keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), kClientSize);
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    // Taken after the resize and before ApplySizeMode, because the fixed-size mode snaps back to
    // this size.
    m_creationSize = size();
    ApplySizeMode();
    m_view->setGeometry(rect());

    // Ctrl+O is the frame's one accelerator; F1 asks the page shown for help.
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(open, &QShortcut::activated, this, [this] {
        if (m_view) m_view->OnCommand(CChildView::kOpenCommand);
    });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] {
        if (m_view) m_view->OnHelp();
    });

    BuildFileTypeNameMap();
    setWindowTitle(CResourceLibrary::Instance().LoadString(349));
    return true;
}

void CMainFrame::BuildFileTypeNameMap()
{
    CFileTypeNameMap& map = CFileTypeNameMap::GetInstance();
    // An empty map means not yet built, so a build that produced no entries is tried again the
    // next time a frame loads.
    if (!map.GetEntries().empty()) return; // built once per process
    const uint64_t start = plat::GetTickCount64();
    const CResourceLibrary& lib = CResourceLibrary::Instance();
    map.BuildFromMimeDatabase(lib.LoadString(420).toStdString(),
                              lib.LoadText(QStringLiteral("search.type.file")).toStdString(),
                              lib.LoadText(QStringLiteral("language.locale")).toStdString());
    // The tick difference is divided by 1000 for the seconds figure, so 1250 ticks log as
    // 1.250000.
    LogInfo("Enum register file used time :%f Second", double(plat::GetTickCount64() - start) / 1000.0);
}

void CMainFrame::SetResizable(bool resizable)
{
    // Setting the same value returns at once, with no window rebuild or size change.
    if (resizable == m_resizable) return;
    m_resizable = resizable;
    // A window that can't be resized also loses its maximize button; turning resizing back on does
    // not bring the button back.
    if (!resizable) m_maximizeBox = false;
    ApplySizeMode();
}

void CMainFrame::ApplySizeMode()
{
    const Qt::WindowFlags wanted = m_maximizeBox ? kFrameFlags | Qt::WindowMaximizeButtonHint : kFrameFlags;
    // Only a real change of flags rebuilds the native window; because setWindowFlags hides it,
    // position and visibility are saved first and restored after.
    if (windowFlags() != wanted) {
        const bool shown = isVisible();
        const QPoint at = pos();
        setWindowFlags(wanted); // hides the window
        move(at);
        if (shown) show();
    }
    // Resizable means at least kMinimumClientSize and no upper bound.
    if (m_resizable) {
        setMinimumSize(kMinimumClientSize);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Back to the creation size, the top-left corner kept.
        setFixedSize(m_creationSize);
    }
}

void CMainFrame::OnCloseRequest()
{
    // The flag is true only while close() runs, which delivers closeEvent at once, so that event
    // accepts without asking; a later close by the user asks again.
    m_closeWithoutAsking = true;
    close();
    m_closeWithoutAsking = false;
}

void CMainFrame::ShowAbout()
{
    CAboutFreeDlg dlg(this);
    // Blocks until the about dialog is closed.
    dlg.DoModal();
}

bool CMainFrame::RequestRestart()
{
    return StartRestartHelper();
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (m_closeWithoutAsking) {
        e->accept();
        return;
    }
    // Only a yes answer closes; anything else ignores the event and the frame stays open.
    const int answer = ShowMessageBox(this, CResourceLibrary::Instance().LoadString(242), MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES)
        e->accept();
    else
        e->ignore();
}

void CMainFrame::customEvent(QEvent* e)
{
    // Events that are not window messages go to the base class untouched.
    CWindowMessage* m = CWindowMessage::From(e);
    if (!m) {
        QWidget::customEvent(e);
        return;
    }
    switch (m->Message()) {
    case UM_SHOW_HELP:
        // WParam carries the help topic id, passed without a parent window.
        OpenHelpTopic(nullptr, int(m->WParam()));
        m->SetResult(1); // taken: the dialog that asked need not open the topic itself
        break;
    case UM_CLOSE_APP:
        OnCloseRequest();
        m->SetResult(0);
        break;
    default: QWidget::customEvent(e);
    }
}

void CMainFrame::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Focus goes on to the view, so keys pressed after the frame is activated reach the page
    // shown.
    if (m_view) m_view->setFocus();
}

void CMainFrame::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Keeps the view filling the frame's client area after every resize.
    if (m_view) m_view->setGeometry(rect());
}
