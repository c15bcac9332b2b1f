// The directory-build progress dialog.
#include "views/devices/CBuildDirectoryDlg.h"

#include "controls/CPublicPorgress.h"
#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "controls/ControlId.h"
#include "controls/MessageBox.h"
#include "controls/TickClock.h"
#include "platform/Log.h"
#include "storage/saving/SaveProgressText.h"

#include <QCheckBox>
#include <QLabel>
#include <algorithm>
#include <string>
#include <utility>

namespace {

// Milliseconds from the shared tick clock. The elapsed-time and refresh checks below subtract
// these values as uint32_t, so the results stay right when the 32-bit count wraps.
uint32_t Now()
{
    return GetTickClock().GetTickCount();
}

} // namespace

// The difference is taken in uint32_t before dividing, so a count that wrapped between start and
// now still gives the true span. For example, start 4294967000 and now 704 give 1000 ms, which is
// shown as one second.
std::string CBuildDirectoryDlg::FormatElapsed(uint32_t now, uint32_t start)
{
    return FormatClock(uint32_t(now - start) / 1000);
}

CBuildDirectoryDlg::CBuildDirectoryDlg(QWidget* parent) : CSearchSuperDlg(kTemplate, parent)
{
    setFont(CreateDialogFont());
    SetTemplateSize(318, 100);
    const CResourceLibrary& lib = CResourceLibrary::Instance();
    m_title = new QLabel(this);
    SetDlgCtrlID(m_title, kTitleId);
    PlaceControl(m_title, 14, 12, 290, 10);
    m_progressBar = new CPublicPorgress(this);
    SetDlgCtrlID(m_progressBar, kProgressId);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    PlaceControl(m_progressBar, 14, 28, 290, 12);

    // The remaining-time label and value keep their template ids. OnInitDialog finds the label by
    // that id and hides both of them.
    auto* remainingLabel = new QLabel(TemplateText(kRemainingLabelId), this);
    SetDlgCtrlID(remainingLabel, kRemainingLabelId);
    PlaceControl(remainingLabel, 14, 50, 70, 9);
    m_remaining = new QLabel(QStringLiteral("00:00:00"), this);
    SetDlgCtrlID(m_remaining, kRemainingId);
    PlaceControl(m_remaining, 86, 50, 60, 9);
    auto* elapsedLabel = new QLabel(lib.LoadText(QStringLiteral("dialog.135.elapsed")), this);
    // This label sits at the same place as the remaining-time label, which is hidden once the
    // dialog starts.
    PlaceControl(elapsedLabel, 14, 50, 70, 9);
    m_elapsed = new QLabel(QStringLiteral("00:00:00"), this);
    SetDlgCtrlID(m_elapsed, kElapsedId);
    // The value follows its label, however long the label is in the language shown.
    const int gap = DialogUnits().MapDialogSize(4, 0).width();
    elapsedLabel->adjustSize();
    m_elapsed->setGeometry(elapsedLabel->x() + elapsedLabel->width() + gap, elapsedLabel->y(),
                           DialogUnits().MapDialogSize(60, 0).width(), elapsedLabel->height());
    // The check box keeps its template id but is hidden at once and never shown.
    auto* extend = new QCheckBox(TemplateText(kExtendCheckId), this);
    SetDlgCtrlID(extend, kExtendCheckId);
    extend->hide();

    // Clicks go through OnCancelCommand, the same path as Escape and the close box, so every way
    // of cancelling asks the same question.
    m_btnCancel.AttachToDialog(this, IDCANCEL, DialogUnits().MapDialogRect(244, 72, 60, 17));
    connect(&m_btnCancel, &QAbstractButton::clicked, this, [this] { OnCancelCommand(); });
    m_titleText = QString();
    m_elapsedText = QStringLiteral("00:00:00");
    m_remainingText = QStringLiteral("00:00:00");
    // Both marks start at construction. Begin sets them again, so each phase's elapsed time counts
    // from that phase's own start.
    const uint32_t now = Now();
    m_startTick = now;
    m_lastRefresh = now;
    m_port = CMessagePort::Create(this);
    m_timer.setInterval(1000);
    // The timer runs on the interface thread and keeps the elapsed time moving while the worker
    // reports nothing. It shares the 500 ms gate with CheckCancel, so a refresh by either thread
    // holds off the other. With 1000 ms ticks, a tick redraws whenever the last refresh is older
    // than 500 ms.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const uint32_t t = Now();
        if (t - m_lastRefresh.load() > kRefreshMs) {
            RefreshElapsed(t);
            ShowTexts();
        }
    });
}

CBuildDirectoryDlg::~CBuildDirectoryDlg()
{
    m_port->Close();
}

bool CBuildDirectoryDlg::OnInitDialog()
{
    CSearchSuperDlg::OnInitDialog();
    setWindowTitle(TemplateText(0));
    // The timer starts only here, after base set-up, not in the constructor.
    m_timer.start();
    GetDlgItem(this, kRemainingLabelId)->hide();
    m_remaining->hide();
    return true;
}

// May run on either thread. The atomic mark is set first and the text is formatted outside the
// lock. Only the write to the shared string holds m_textLock.
void CBuildDirectoryDlg::RefreshElapsed(uint32_t now)
{
    m_lastRefresh = now;
    const QString text = QString::fromStdString(FormatElapsed(now, m_startTick.load()));
    std::lock_guard<std::mutex> lock(m_textLock);
    m_elapsedText = text;
}

// Interface thread only, since it sets label texts. It reads the three shared strings under the
// lock the worker writes them under.
void CBuildDirectoryDlg::ShowTexts()
{
    std::lock_guard<std::mutex> lock(m_textLock);
    m_title->setText(m_titleText);
    m_remaining->setText(m_remainingText);
    m_elapsed->setText(m_elapsedText);
}

QString CBuildDirectoryDlg::StepTitle(const char* title)
{
    static constexpr std::pair<const char*, const char*> kSteps[] = {
        {"Reading partition parameters...", "build.step.reading-parameters"},
        {"Building Directories...", "build.step.building-directories"},
        {"Reading files", "build.step.reading-files"},
        {"Building RAW file tree.", "build.step.building-raw"},
        {"Building normal files...", "build.step.building-normal"},
        {"Building layout...", "build.step.building-layout"},
        {"Fixing directories...", "build.step.fixing-directories"},
        {"Building lost files...", "build.step.building-lost"},
    };
    std::string text = title ? title : "";
    // A file system's prefix ("NTFS:") stays, in front of the translated step.
    std::string prefix;
    // Only a colon before index 8 counts as a prefix. For "NTFS:Building Directories...", the
    // colon at 4 gives the prefix "NTFS: " and the text "Building Directories...". That text
    // matches the second entry exactly.
    if (const size_t colon = text.find(':'); colon != std::string::npos && colon < 8) {
        prefix = text.substr(0, colon + 1) + ' ';
        text = text.substr(colon + 1);
    }
    for (const auto& [english, key] : kSteps) {
        if (text != english) continue;
        const QString translated = CResourceLibrary::Instance().LoadText(QString::fromLatin1(key));
        if (!translated.isEmpty()) return QString::fromStdString(prefix) + translated;
    }
    // No match, or an empty translation, returns the whole original title unchanged, prefix
    // included, read as UTF-8.
    return QString::fromUtf8(title ? title : "");
}

// Called by the worker at each phase. It resets the clock and the position and stores the
// translated title under the lock. It then posts the range and a text refresh for the interface
// thread to carry out.
int CBuildDirectoryDlg::Begin(const char* title, int total)
{
    const uint32_t now = Now();
    m_startTick = now;
    m_lastRefresh = now;
    m_total = total;
    m_position = 0;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_titleText = StepTitle(title);
        m_elapsedText = QStringLiteral("00:00:00");
    }
    m_port->Post(UM_BUILD_RANGE, 0, LPARAM(total));
    m_port->Post(UM_BUILD_TEXTS);
    // The title is data, never a format: a '%' in a volume label must not be read as a conversion.
    LogInfo("%s", title ? title : "");
    return CheckCancel();
}

int CBuildDirectoryDlg::Step(int n)
{
    m_stepCount += n;
    m_port->Post(UM_BUILD_STEP, WPARAM(n));
    return CheckCancel();
}

// m_position is also read when a later range message arrives, so the bar keeps this position
// across a range change.
int CBuildDirectoryDlg::SetPos(int n)
{
    m_stepCount += 1;
    m_position = n;
    m_port->Post(UM_BUILD_POSITION, WPARAM(n));
    return CheckCancel();
}

int CBuildDirectoryDlg::Finish()
{
    m_total = 0;
    m_stepCount = 0;
    // lParam 1 fills the bar to its maximum, whatever wParam says.
    m_port->Post(UM_BUILD_POSITION, 0, 1);
    return CheckCancel();
}

int CBuildDirectoryDlg::CheckCancel()
{
    // Once cancelled, it returns -1 at once without refreshing. The worker sees -1 from whichever
    // callback it calls next.
    if (m_cancelled.load()) return -1;
    const uint32_t now = Now();
    if (now - m_lastRefresh.load() > kRefreshMs) {
        RefreshElapsed(now);
        m_port->Post(UM_BUILD_TEXTS);
    }
    return 0;
}

void CBuildDirectoryDlg::customEvent(QEvent* e)
{
    CWindowMessage* m = CWindowMessage::From(e);
    // Events that are not port messages go to the base dialog, as do unknown message ids.
    if (!m) {
        CSearchSuperDlg::customEvent(e);
        return;
    }
    switch (m->Message()) {
    case UM_BUILD_TEXTS: ShowTexts(); break;
    case UM_BUILD_STEP:
        // A step never passes the maximum: maximum 100, value 98 and step 5 give 100.
        m_progressBar->setValue(std::min(m_progressBar->maximum(), m_progressBar->value() + int(m->WParam())));
        break;
    case UM_BUILD_RANGE:
        // A range of 0 would turn the bar into a busy indicator: it shows empty instead.
        m_progressBar->setRange(0, std::max<int>(1, int(m->LParam())));
        // The stored position is clamped to the new range: position 150 under a total of 100 shows
        // 100.
        m_progressBar->setValue(std::clamp(m_position.load(), 0, m_progressBar->maximum()));
        break;
    case UM_BUILD_POSITION:
        m_progressBar->setValue(m->LParam() == 1 ? m_progressBar->maximum()
                                                 : std::clamp(int(m->WParam()), 0, m_progressBar->maximum()));
        break;
    default: CSearchSuperDlg::customEvent(e);
    }
}

void CBuildDirectoryDlg::HideCancelButton()
{
    m_btnCancel.hide();
    // With this flag set, OnCancelCommand returns at once, so Escape and the close box no longer
    // ask either.
    m_cancelHidden = true;
}

void CBuildDirectoryDlg::OnCancelCommand()
{
    // A second Cancel while the question is open, or after a confirmed cancel, does nothing.
    if (m_cancelHidden || m_cancelled.load() || m_questionOpen.load()) return;
    m_questionOpen = 1;
    const int answer = ShowMessageBox(this, CResourceLibrary::Instance().LoadString(216), MB_YESNO);
    // Only Yes sets m_cancelled, which the worker learns of through CheckCancel. With No the build
    // goes on, and the question can be asked again.
    if (answer == IDYES) {
        m_cancelled = 1;
        m_btnCancel.setEnabled(false);
        setWindowTitle(CResourceLibrary::Instance().LoadString(402));
    }
    m_questionOpen = 0;
}
