// The file-type page.
#include "wizard/CTypeOfFileToRecoveryPage.h"

#include "controller/CTypeOfFileToRecoveryController.h"
#include "controller/IWizardSheet.h"
#include "controls/ControlId.h"
#include "core/filetypes/CMapFileTypeInfo.h"
#include "platform/Log.h"
#include "views/files/CTypeRecoveryDrawTreeCtrl.h"

#include <QPainter>

CTypeOfFileToRecoveryPage::CTypeOfFileToRecoveryPage() = default;

// The shared controller's page pointer is cleared only while it still names this page, so a newer
// page registered in its place keeps its registration and the controller is not left pointing at a
// destroyed page.
CTypeOfFileToRecoveryPage::~CTypeOfFileToRecoveryPage()
{
    CTypeOfFileToRecoveryController* shared = GetTypeOfFileToRecoveryController();
    if (shared->GetPage() == this) shared->SetPage(nullptr);
}

IWizardPageController* CTypeOfFileToRecoveryPage::GetController()
{
    return m_controller;
}

void CTypeOfFileToRecoveryPage::SetController(ITypeOfFileToRecoveryController* pController)
{
    LogInfo("------------------------ParmInfo:ITypeOfFileToRecoveryController* pController=%p",
            static_cast<void*>(pController));
    m_controller = pController;
}

bool CTypeOfFileToRecoveryPage::IsAllTypesChecked()
{
    // This is false until OnCreate has made the tree, so before creation no type counts as chosen.
    return m_tree && m_tree->IsRootChecked();
}

CMapFileTypeInfo* CTypeOfFileToRecoveryPage::GetCatalogue()
{
    // This is null before OnCreate; the catalogue belongs to the tree, so the pointer is valid
    // only as long as the tree is.
    return m_tree ? &m_tree->GetCatalogue() : nullptr;
}

void CTypeOfFileToRecoveryPage::EnableNext(bool enable)
{
    // Next is switched on the sheet that parents the page, or on the globally registered sheet
    // when the parent is not one; with neither, the call does nothing.
    IWizardSheet* sheet = dynamic_cast<IWizardSheet*>(parentWidget());
    if (!sheet) sheet = GetWizardSheet();
    if (sheet) sheet->EnableNextButton(enable);
}

int CTypeOfFileToRecoveryPage::OnCreate()
{
    m_tree = new CTypeRecoveryDrawTreeCtrl(this);
    SetDlgCtrlID(m_tree, kTreeId);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->SetBkColor(RGB(255, 255, 255));
    m_tree->SetItemHeight(kItemHeight);
    m_tree->SetDefaultMouseHandling(false);
    m_tree->SetDrawOffset(kDrawOffset);
    m_tree->CreateCategoryImageList();
    m_tree->CreateStateImageList(kStateBitmap);
    m_tree->LoadFromXml(GetFileFilterPath().c_str());
    // The signal keeps Next in step with later changes to the ticks, and the next line sets its
    // first state from the types the XML loaded as checked.
    connect(m_tree, &CTypeOfFileToRecoveryTreeCtrl::checkedTypesChanged, this, [this](bool any) { EnableNext(any); });
    EnableNext(m_tree->HasCheckedType());
    return 0;
}

QRect CTypeOfFileToRecoveryPage::TreeRect() const
{
    // The tree spans from the subtitle's top-left to the bottom band's bottom-right; on an 800 by
    // 600 page that is (50,30) to (750,590).
    return ToQRect(RECT{m_rcSubTitle.left, m_rcSubTitle.top, m_rcBottom.right, m_rcBottom.bottom});
}

void CTypeOfFileToRecoveryPage::Layout(int, int)
{
    if (!m_tree) return;
    m_tree->setGeometry(TreeRect());
    m_tree->show();
}

void CTypeOfFileToRecoveryPage::Draw(QPainter* pDC)
{
    // The frame lies one pixel outside the tree on every side; a pen-drawn rectangle covers one
    // more pixel to the right and bottom, hence the second shrink by one.
    const QRect frame = TreeRect().adjusted(-1, -1, 1, 1);
    pDC->setPen(ToQColor(kFrameColour));
    pDC->setBrush(Qt::NoBrush);
    pDC->drawRect(frame.adjusted(0, 0, -1, -1));
}
