// The RAW page of the Options dialog.
#include "views/options/CAdvanceSettingRAWPage.h"

#include "controls/CRawFileTypeTreeCtrl.h"
#include "controls/CResourceLibrary.h"
#include "controls/ShellFileInfo.h"
#include "controls/TreeStateImages.h"
#include "core/filetypes/CFileTypeFilter.h"
#include "core/filetypes/RawTypeTable.h"
#include "views/files/FileTypePictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <limits>

namespace {

// Asks ShellGetFileInfo for the small icon of a made-up name built from the extension, so "png" is
// asked as "file.png", with FILE_ATTRIBUTE_NORMAL and SHGFI_USEFILEATTRIBUTES passed together.
QIcon IconFor(const char* extension)
{
    SHFILEINFOA info;
    const QString name = QStringLiteral("file.") + QString::fromLatin1(extension);
    ShellGetFileInfo(name, FILE_ATTRIBUTE_NORMAL, &info, SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    return info.hIcon;
}

} // namespace

// Every caption is read from the resource library under keys that begin with "dialog.300.", the
// page's kTemplateId, so a loaded language bundle changes all of them.
CAdvanceSettingRAWPage::CAdvanceSettingRAWPage(QWidget* parent) : QWidget(parent)
{
    auto& lib = CResourceLibrary::Instance();
    // The check boxes are keyed by their control ids, so the recover box reads "dialog.300.1104",
    // while the fixed labels use words, as in "dialog.300.size".
    auto text = [&](const QString& key) { return lib.LoadText(QStringLiteral("dialog.300.") + key); };
    // Without auto-fill the white Window colour set below would not be painted behind the page.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_recoverRawBox = new QCheckBox(text(QString::number(kRecoverRawId)), this);
    m_rawOnlyBox = new QCheckBox(text(QString::number(kRawOnlyId)), this);
    m_sizeEdit = new QLineEdit(this);
    m_tree = new CRawFileTypeTreeCtrl(this);
    // The object names carry the same numeric ids as the text keys.
    m_recoverRawBox->setObjectName(QString::number(kRecoverRawId));
    m_rawOnlyBox->setObjectName(QString::number(kRawOnlyId));
    m_sizeEdit->setObjectName(QString::number(kSizeEditId));
    m_tree->setObjectName(QString::number(kTreeId));
    for (QCheckBox* box : {m_recoverRawBox, m_rawOnlyBox}) {
        QFont bold = box->font();
        bold.setWeight(QFont::Bold);
        box->setFont(bold);
    }
    // Twenty-four characters leave room for the 20 digits of the largest 64-bit size; OnSizeEdited
    // trims any text beyond the number anyway.
    m_sizeEdit->setMaxLength(24);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(m_recoverRawBox);
    auto* sizeRow = new QHBoxLayout;
    // The 20-pixel left margin indents the size row under the recover box it belongs to.
    sizeRow->setContentsMargins(20, 0, 0, 0);
    sizeRow->addWidget(new QLabel(text(QStringLiteral("size")), this));
    sizeRow->addWidget(m_sizeEdit, 1);
    sizeRow->addWidget(new QLabel(text(QStringLiteral("bytes")), this));
    layout->addLayout(sizeRow);
    layout->addWidget(m_rawOnlyBox);
    layout->addWidget(new QLabel(text(QStringLiteral("question")), this));
    layout->addWidget(m_tree, 1);

    InstallFileTypePictures();
    // The check-state pictures come from one bitmap strip, cut into pieces kStateWidth wide.
    m_tree->SetStateImageList(
        SplitImageStrip(lib.LoadBitmap(kFileTypeStateBitmap), CRawFileTypeTreeCtrl::kStateWidth, 0x0000FF));
    m_tree->setHeaderHidden(true);

    // clicked and textEdited fire only on user input, not on setChecked or setText, so
    // SetControls, Default and OnSizeEdited's own rewrite never call these handlers again.
    connect(m_recoverRawBox, &QCheckBox::clicked, this, [this] { OnRecoverRawClicked(); });
    connect(m_rawOnlyBox, &QCheckBox::clicked, this, [this] { m_rawOnly = m_rawOnlyBox->isChecked() ? 1 : 0; });
    connect(m_sizeEdit, &QLineEdit::textEdited, this, [this](const QString& t) { OnSizeEdited(t); });
}

// Only stores the values; nothing is shown until SetControls. typeIds may be null, in which case
// the tree gets no checks and Collect leaves every list alone.
void CAdvanceSettingRAWPage::Init(int recoverRaw, int rawOnly, uint64_t maxSize, std::vector<int>* typeIds)
{
    m_recoverRaw = recoverRaw;
    m_rawOnly = rawOnly;
    m_maxSize = maxSize;
    m_typeIds = typeIds;
}

QString CAdvanceSettingRAWPage::TypeLabel(int id)
{
    // The type's name in the interface language; the catalogue's own when the bundle has none.
    const QString translated = CResourceLibrary::Instance().LoadText(QStringLiteral("rawtype.%1").arg(id));
    // The translated key is "rawtype.<id>", so type 33 is looked up as "rawtype.33".
    return translated.isEmpty() ? QString::fromLatin1(GetRawTypeOptionsLabel(id)) : translated;
}

void CAdvanceSettingRAWPage::FillTree()
{
    // Clearing first keeps a second SetControls from listing every row twice.
    m_tree->clear();
    auto& lib = CResourceLibrary::Instance();
    // The groups and their types from the list of types, in its order.
    for (const RawTypeGroupRow& group : GetRawTypeGroups()) {
        // Group rows carry 0 as their data, while type rows carry the id in the upper 16 bits, so
        // type 47 is stored as 3080192.
        HTREEITEM parent =
            m_tree->InsertItem(lib.LoadText(QStringLiteral("dialog.300.group.") + QLatin1String(group.key)), 0);
        parent->setIcon(0, IconFor(group.iconExtension));
        // The whole list order is walked for each group and filtered by group, so types keep their
        // list order inside a group, and a type whose group matches no group row gets no row.
        for (int id : GetRawTypeIdsInListOrder()) {
            if (GetRawTypeGroup(id) != group.group) continue;
            HTREEITEM item = m_tree->InsertItem(TypeLabel(id), uint32_t(id) << 16, parent);
            item->setIcon(0, IconFor(GetRawTypeFileExtension(id)));
        }
    }
    // The types claimed for header scripts, under a group of their own.
    HTREEITEM custom = nullptr;
    // A null or empty name marks an unclaimed slot. The custom group row is only created on the
    // first claimed type, so without claims no such group appears.
    for (int id = kRawTypeFirstCustom; id <= kRawTypeLastCustom; ++id) {
        const char* name = GetRawTypeName(id);
        if (!name || !*name) continue;
        if (!custom) custom = m_tree->InsertItem(lib.LoadText(QStringLiteral("dialog.300.group.custom")), 0);
        HTREEITEM item =
            m_tree->InsertItem(QStringLiteral("(.%1)").arg(QString::fromLatin1(name)), uint32_t(id) << 16, custom);
        item->setIcon(0, IconFor(name));
    }
    // Checks are applied only after every row exists, since the type's row must be there to be
    // checked.
    if (m_typeIds)
        for (int id : *m_typeIds) m_tree->CheckType(id);
    m_tree->expandAll();
}

// FillTree comes first so the checks are in place before UpdateEnabling decides whether the tree
// can be edited.
void CAdvanceSettingRAWPage::SetControls()
{
    FillTree();
    m_recoverRawBox->setChecked(m_recoverRaw != 0);
    m_rawOnlyBox->setChecked(m_rawOnly != 0);
    m_sizeEdit->setText(QString::number(m_maxSize));
    UpdateEnabling();
}

// The enabling follows m_recoverRaw, not the box. Raw-only also needs m_allowRawOnly and the tree
// also needs m_treeEditable; a tree that cannot be edited is painted in the fixed colour instead
// of white.
void CAdvanceSettingRAWPage::UpdateEnabling()
{
    const bool recover = m_recoverRaw != 0;
    m_rawOnlyBox->setEnabled(recover && m_allowRawOnly);
    m_sizeEdit->setEnabled(recover);
    m_tree->setEnabled(recover && m_treeEditable);
    QPalette pal = m_tree->palette();
    pal.setColor(QPalette::Base, recover && m_treeEditable ? QColor(Qt::white) : QColor(236, 233, 216));
    m_tree->setPalette(pal);
}

void CAdvanceSettingRAWPage::OnRecoverRawClicked()
{
    m_recoverRaw = m_recoverRawBox->isChecked() ? 1 : 0;
    // Clearing the value together with the box keeps Collect from ever giving raw-only 1 while
    // recovery is 0 or raw-only is not allowed.
    if (!m_recoverRaw || !m_allowRawOnly) {
        m_rawOnly = 0;
        m_rawOnlyBox->setChecked(false);
    }
    UpdateEnabling();
}

// Reads leading decimal digits and stops at the first other character, so "-5" gives 0. The test
// value > (max - digit) / 10 is the same as value * 10 + digit > max without overflowing. For
// "18446744073709551616", after 19 digits the value is 1844674407370955161, and (max - 6) / 10 is
// 1844674407370955160, so the result is clamped to max; with a final 5 the two are equal and the
// sum is exactly max.
uint64_t CAdvanceSettingRAWPage::ParseSize(const QString& text)
{
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') break;
        const uint64_t digit = uint64_t(c.unicode() - u'0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::numeric_limits<uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

// The edit is rewritten only when the shown number differs, so plain digits keep the cursor where
// it is. "7z" becomes "7", "007" becomes "7", and emptied text becomes "0".
void CAdvanceSettingRAWPage::OnSizeEdited(const QString& text)
{
    m_maxSize = ParseSize(text);
    const QString shown = QString::number(m_maxSize);
    if (shown != text) m_sizeEdit->setText(shown);
}

void CAdvanceSettingRAWPage::Collect(int* recoverRaw, int* rawOnly, uint64_t* maxSize)
{
    // A null list means Collect rewrites nothing and only gives the three values.
    if (m_typeIds) {
        m_typeIds->clear();
        for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = m_tree->topLevelItem(g);
            for (int t = 0; t < group->childCount(); ++t)
                if (CRawFileTypeTreeCtrl::GetCheckState(group->child(t)) == 2)
                    m_typeIds->push_back(CRawFileTypeTreeCtrl::GetTypeId(group->child(t)));
        }
        // Companions are added only when the type filter is empty or raw-only is set.
        if (GetFileTypeFilter().GetCount() == 0 || m_rawOnly) {
            // The bound is taken before appending, so the added companions are not expanded again.
            // A companion of 0 means none. Duplicates are kept: with 69 checked the list becomes
            // {69, 68}.
            const size_t collected = m_typeIds->size();
            for (size_t i = 0; i < collected; ++i)
                if (const int companion = GetRawTypeCompanion((*m_typeIds)[i])) m_typeIds->push_back(companion);
        }
    }
    *recoverRaw = m_recoverRaw;
    *rawOnly = m_rawOnly;
    *maxSize = m_maxSize;
}

// The saved type list stays as it is until Collect. Checks are set only in an editable tree and
// only on the fixed range, so claimed custom types keep their state.
void CAdvanceSettingRAWPage::Default()
{
    m_maxSize = kDefaultSize;
    m_recoverRaw = 1;
    m_rawOnly = 0;
    m_sizeEdit->setText(QString::number(m_maxSize));
    m_recoverRawBox->setChecked(true);
    m_recoverRawBox->setEnabled(true);
    m_rawOnlyBox->setChecked(false);
    UpdateEnabling();
    if (m_treeEditable)
        for (int id = kRawTypeFirstFixed; id <= kRawTypeLastFixed; ++id) m_tree->CheckType(id);
}
