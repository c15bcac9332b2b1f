// The recovery-mode page.
#include "wizard/CRecoveryModeSelectPage.h"

#include "controller/CRecoveryModeSelectController.h"
#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "core/LanguageHelpers.h"
#include "platform/Log.h"
#include "wizard/WizardSkin.h"

#include <QPainter>

namespace {

// One entry per mode button: the four bitmaps handed to CButtonPlus, the prompt shown while the
// button is pointed at, the mode and photo flag that OnCommand passes on when it is clicked, and
// the button's fixed position on the page.
struct ModeButtonSpec {
    std::array<unsigned, 4> bitmaps; // normal, hover, pushed, disabled
    unsigned prompt;                 // string of the prompt text
    int mode;
    bool photo;
    QPoint position;
};

// The photo entry reuses mode 1, the same mode as the format entry, so only its photo flag tells
// the two apart in ApplyModeToOptions; the controller itself receives just the mode.
const ModeButtonSpec kModes[4] = {
    {wizard_skin::kDeletedMode, 199, 0, false, {46, 161}},
    {wizard_skin::kFormatMode, 200, 1, false, {282, 161}},
    {wizard_skin::kPartitionMode, 201, 2, false, {516, 161}},
    {wizard_skin::kPhotoMode, 61235, 1, true, {752, 161}},
};

constexpr unsigned kDefaultPrompt = 300;
// DescriptionShown pairs these with prompts shifted by one: the default prompt shows 194, prompt
// 199 shows 195, 200 shows 196, 201 shows 197, and the photo prompt shows kPhotoDescription.
constexpr unsigned kDescriptionIds[4] = {194, 195, 196, 197};
constexpr unsigned kPhotoDescription = 61236;
constexpr int kTextPixels = 13; // 10 points

QString String(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id);
}

} // namespace

CRecoveryModeSelectPage::CRecoveryModeSelectPage(unsigned uCommentBmp)
{
    // A nonzero code from Init is kept in m_initError and logged; the page is still built, so
    // callers must check that code.
    m_initError = Init(uCommentBmp);
    if (m_initError != 0)
        LogError("Init CRecoveryModeSelectPage is false error=0x%x,GetLastError=%d", unsigned(m_initError), errno);
}

CRecoveryModeSelectPage::~CRecoveryModeSelectPage() = default;

int CRecoveryModeSelectPage::Init(unsigned uCommentBmp)
{
    InstallWizardSkin();
    // The buttons are made before any bitmap is loaded, so all four exist even when Init fails
    // early; OnCreate and Layout use them without a null check.
    for (int i = 0; i < 4; ++i)
        m_buttons[i] = std::make_unique<CButtonPlus>(kModes[i].bitmaps[0], kModes[i].bitmaps[1], kModes[i].bitmaps[2],
                                                     kModes[i].bitmaps[3]);
    if (!m_background.LoadBitmap(kBackgroundBitmap)) return kErrNoBackground;
    if (!m_comment.LoadBitmap(uCommentBmp)) return kErrNoComment;
    m_defaultPrompt = String(kDefaultPrompt);
    // The page opens on the default prompt, so the first description is shown until a button's
    // prompt replaces it.
    m_currentPrompt = m_defaultPrompt;
    for (int i = 0; i < 4; ++i) m_descriptions[i] = String(kDescriptionIds[i]);
    m_photoDescription = String(kPhotoDescription);
    return 0;
}

IWizardPageController* CRecoveryModeSelectPage::GetController()
{
    return m_controller;
}

void CRecoveryModeSelectPage::SetController(IRecoveryModeSelectController* pController)
{
    LogInfo("------------------------ParmInfo:IRecoveryModeSelectController* pController=%p",
            static_cast<void*>(pController));
    m_controller = pController;
}

int CRecoveryModeSelectPage::OnCreate()
{
    for (int i = 0; i < 4; ++i) {
        CButtonPlus* button = m_buttons[i].get();
        button->Create(QString(), WS_CHILD | WS_VISIBLE, RECT{}, this, kButtonIds[i]);
        button->SetPromptChange(this, String(kModes[i].prompt));
        // The button whose id is 2001 keeps the ordinary cursor; every other mode button shows a
        // pointing hand.
        if (kButtonIds[i] != 2001) button->SetCursor(Qt::PointingHandCursor);
        const unsigned id = kButtonIds[i];
        // The id is captured by value, so each button's click reaches OnCommand with its own id.
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
    return 0;
}

void CRecoveryModeSelectPage::OnPromptChange(unsigned, const QString& strPromptText)
{
    // The stored prompt decides which description Draw shows, through DescriptionShown, so a
    // repaint is requested.
    m_currentPrompt = strPromptText;
    update();
}

void CRecoveryModeSelectPage::OnPromptRestore(unsigned)
{
    m_currentPrompt = m_defaultPrompt;
    update();
}

bool CRecoveryModeSelectPage::OnCommand(unsigned id)
{
    // Options are applied even when no controller is set. Only a mode button's id returns true;
    // any other id returns false and is left for other handlers.
    for (int i = 0; i < 4; ++i) {
        if (kButtonIds[i] != id) continue;
        CRecoveryModeSelectController::ApplyModeToOptions(kModes[i].mode, kModes[i].photo);
        if (m_controller) {
            m_controller->SetMode(kModes[i].mode);
            m_controller->next();
        }
        return true;
    }
    return false;
}

void CRecoveryModeSelectPage::Layout(int, int)
{
    // For example, with the subtitle starting at 40 and the bottom area ending at 540, the split
    // falls at 230, and the subtitle and bottom areas meet there. The client size is ignored and
    // the buttons keep fixed spots.
    const int middle = (m_rcBottom.bottom - m_rcSubTitle.top) / 2 - 20;
    m_rcSubTitle.bottom = middle;
    m_rcBottom.top = middle;
    for (int i = 0; i < 4; ++i) m_buttons[i]->MoveTo(kModes[i].position.x(), kModes[i].position.y());
}

QRect CRecoveryModeSelectPage::DescriptionRect() const
{
    const int w = m_comment.GetSize().width();
    const int h = m_comment.GetSize().height();
    const RECT& b = m_rcBottom;
    const int y0 = b.top + (b.Height() - h) / 2;
    // Offsets are whole steps of the comment bitmap's size: with a 900 by 200 bitmap the text
    // starts 108 pixels in from the left, and 80 + 70 pixels below where the bitmap would sit
    // centred in the bottom area.
    return ToQRect(RECT{b.left + 3 * (w / 25), y0 + 2 * (h / 5) + 70, b.right - w / 25, b.bottom});
}

QString CRecoveryModeSelectPage::DescriptionShown() const
{
    // Prompts are matched by their loaded text, so the first id whose text equals the current
    // prompt wins; a prompt that matches none shows no description.
    const unsigned prompts[] = {kDefaultPrompt, 199, 200, 201, 61235};
    for (int i = 0; i < 5; ++i) {
        if (m_currentPrompt == String(prompts[i])) return i < 4 ? m_descriptions[i] : m_photoDescription;
    }
    return QString();
}

void CRecoveryModeSelectPage::Draw(QPainter* pDC)
{
    // The background is always stretched to 1000 by 575, whatever the page's actual size.
    m_background.DrawStretched(pDC, 0, 0, 1000, 575);
    QFont font(QString::fromLatin1(GetUIFontName()));
    font.setPixelSize(kTextPixels);
    pDC->setFont(font);
    pDC->setPen(QColor(0x22, 0x2a, 0x35));
    pDC->drawText(DescriptionRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, DescriptionShown().trimmed());
}
