// Find dialog: the list is scanned from the selection on; when it holds no further match the folder tree
// is walked in pre-order from the selected folder, round to the first root item.
#include "views/search/CFindFileDlg.h"

#include "controls/CButtonPlus.h"
#include "controls/CResourceLibrary.h"
#include "controls/MessageBox.h"
#include "filesystems/tree/CFileNamePattern.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/IFileProperties.h"
#include "views/files/CFileListCtrl.h"
#include "views/files/CFileTreeCtrl.h"
#include "views/files/CTreeCtrlPlus.h"

#include <QCheckBox>
#include <QLabel>
#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <boost/regex.hpp>

namespace {

// A null node, or one without properties, counts as not a file, so folders and bare nodes never
// match.
bool IsFile(const CFileNode* node)
{
    return node && node->GetProperties() && !(node->GetProperties()->GetAttributes() & kFileAttrDirectory);
}

// A name typed for a find must not hold a character that no file name holds.
bool IsValidFindText(const std::string& text)
{
    // Compiled once on first use; regex_match must cover the whole text, so one listed character
    // rejects it, while wildcards and the empty text pass. Any exception from the engine counts as
    // invalid.
    static const boost::regex s_allowed(R"([^\x5c/:"<>|]*)");
    try {
        return boost::regex_match(text, s_allowed);
    } catch (...) {
        return false;
    }
}

} // namespace

CFindFileDlg::CFindFileDlg(CFileSystemNode* root, CFileListCtrl* list, CFileTreeCtrl* tree, QWidget* parent)
    : CSearchSuperDlg(kTemplate, parent), m_root(root), m_list(list), m_tree(tree)
{
    SetHelpTopic(kHelpTopic);
}

bool CFindFileDlg::OnInitDialog()
{
    setWindowTitle(CResourceLibrary::Instance().LoadString(kCaptionString));
    SetTemplateSize(250, 62);
    m_nameLabel = new QLabel(TemplateText(kNameEdit), this);
    PlaceControl(m_nameLabel, 7, 9, 52, 8);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setMaxLength(256);
    PlaceControl(m_nameEdit, 60, 7, 120, 12);
    m_matchCase = new QCheckBox(TemplateText(kMatchCaseCheck), this);
    PlaceControl(m_matchCase, 7, 28, 175, 10);
    m_wholeWord = new QCheckBox(TemplateText(kWholeWordCheck), this);
    PlaceControl(m_wholeWord, 7, 43, 175, 10);
    // Find Next and Close are bitmap buttons stacked at the right; the dialog grows to hold them.
    m_findNext = new CButtonPlus(324, 323, 322, 321, this);
    m_close = new CButtonPlus(61313, 61312, 61311, 61310, this);
    // Both buttons share this column, right of the check boxes (those end at 182 dialog units); y
    // also serves as the margin when the dialog is sized below.
    const int x = DialogUnits().ToPixelsX(188), y = DialogUnits().ToPixelsY(7);
    m_findNext->AttachToDialog(this, kFindNextButton, QRect(QPoint(x, y), m_findNext->GetBitmapSize()));
    m_close->AttachToDialog(this, kCloseButton,
                            QRect(QPoint(x, y + m_findNext->GetBitmapSize().height() + 4), m_close->GetBitmapSize()));
    m_findNext->setText(TemplateText(kFindNextButton)); // the bitmap carries the caption
    m_close->setText(TemplateText(kCloseButton));
    for (CButtonPlus* b : {m_findNext, m_close}) b->setFocusPolicy(Qt::StrongFocus);
    // The size only grows: to the right and bottom edges of the buttons plus that margin, never
    // below the template's size.
    setFixedSize(std::max(width(), std::max(m_findNext->geometry().right(), m_close->geometry().right()) + y),
                 std::max(height(), m_close->geometry().bottom() + y));
    connect(m_findNext, &QAbstractButton::clicked, this, [this] { OnFindNext(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { OnCancel(); });
    m_nameEdit->setFocus();
    return false;
}

CFileNode* CFindFileDlg::CurrentFile() const
{
    // A folder found by its name is the current item, even though the list has nothing selected.
    if (m_folderFound) return m_folderFound;
    if (!m_list || m_list->Items().empty()) return nullptr;
    const int selected = m_list->GetSelectedItem();
    // With no selection (index -1) the first list item counts as current.
    return m_list->GetItemNode(selected >= 0 ? selected : 0);
}

void CFindFileDlg::OnFindNext()
{
    QString text = m_nameEdit->text();
    // An empty box searches for "*".
    if (text.isEmpty()) text = QStringLiteral("*");
    const bool matchCase = m_matchCase->isChecked();
    const bool wholeWord = m_wholeWord->isChecked();
    const std::string narrow = text.toStdString();
    // Text with a forbidden character is reported as "no files" and nothing is searched.
    if (!IsValidFindText(narrow)) {
        ShowMessageBox(this, kNoFilesString, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const CFileNamePattern pattern(NAME_PATTERN_PARAM{narrow, matchCase, wholeWord, 1});
    const ScanResult result = Search(pattern);
    if (result == kBackAtStart) {
        ShowMessageBox(this, kNoMoreFilesString, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Not found still falls through and sets m_searched, so the next press with the same text ends
    // in kBackAtStart and shows the "no more files" message instead.
    if (result == kNotFound) ShowMessageBox(this, kNoFilesString, MB_OK | MB_ICONINFORMATION);
    if (!m_startMarker) m_startMarker = CurrentFile();
    // Changing the text or either option moves the start marker to the file just found, so the
    // round is counted afresh for the new find.
    if (text != m_lastText || matchCase != m_lastMatchCase || wholeWord != m_lastWholeWord) {
        m_lastText = text;
        m_lastMatchCase = matchCase;
        m_lastWholeWord = wholeWord;
        m_startMarker = CurrentFile();
    }
    m_searched = true;
}

CFindFileDlg::ScanResult CFindFileDlg::ScanList(const CFileNamePattern& pattern, bool afterCurrent)
{
    if (!m_list) return kNotFound;
    const int count = int(m_list->Items().size());
    if (count == 0) return kNotFound;
    int i = m_list->GetSelectedItem();
    // With nothing selected, i is -1 and becomes 0 whether or not afterCurrent is set, so the scan
    // begins at the first item.
    if (afterCurrent) ++i;
    if (i < 0) i = 0;
    while (i < count) {
        CFileNode* node = m_list->GetItemNode(i);
        if (IsFile(node) && pattern.IsMatch(node->GetProperties())) {
            // A file is now the match, so the folder found before no longer counts as current.
            m_folderFound = nullptr;
            m_list->SelectNode(node);
            // Reaching the marker as a match only means a full round once some find has already
            // run.
            return node == m_startMarker && m_searched ? kBackAtStart : kFound;
        }
        ++i;
        // Passing the marker without a match also ends the scan as a full round.
        if (node == m_startMarker) return kBackAtStart;
    }
    return kNotFound;
}

bool CFindFileDlg::FolderNameMatches(const QTreeWidgetItem* item, const CFileNamePattern& pattern) const
{
    const CFileNode* folder = CTreeCtrlPlus::NodeOf(item);
    return folder && folder->GetProperties() && pattern.IsMatch(folder->GetProperties());
}

bool CFindFileDlg::FolderHoldsMatch(const QTreeWidgetItem* item, const CFileNamePattern& pattern) const
{
    const CFileNode* folder = CTreeCtrlPlus::NodeOf(item);
    if (!folder) return false;
    for (const CFileNode* c = folder->GetFirstChild(); c; c = c->GetNextSibling())
        if (IsFile(c) && pattern.IsMatch(c->GetProperties())) return true;
    return false;
}

QTreeWidgetItem* CFindFileDlg::NextInPreOrder(QTreeWidgetItem* item)
{
    // Pre-order: first child, else the next sibling of the nearest ancestor that has one; past the
    // last item it wraps to the first root. For roots A (children B, C) and D: A, B, C, D, A.
    if (item->childCount() > 0) return item->child(0);
    QTreeWidget* tree = item->treeWidget();
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        QTreeWidgetItem* parent = at->parent();
        const int index = parent ? parent->indexOfChild(at) : tree->indexOfTopLevelItem(at);
        const int siblings = parent ? parent->childCount() : tree->topLevelItemCount();
        if (index + 1 < siblings) return parent ? parent->child(index + 1) : tree->topLevelItem(index + 1);
    }
    return tree->topLevelItem(0);
}

CFindFileDlg::ScanResult CFindFileDlg::Search(const CFileNamePattern& pattern)
{
    // A folder found by its name stands selected in the tree with none of its files: the find goes on from
    // its first file.
    const ScanResult first = ScanList(pattern, !m_folderFound);
    m_folderFound = nullptr;
    if (first == kFound) return kFound;
    // A round completed by the very first find is reported as "not found".
    if (first == kBackAtStart) return m_searched ? kBackAtStart : kNotFound;
    if (!m_startMarker) m_startMarker = CurrentFile();
    if (m_tree) {
        QTreeWidgetItem* start = m_tree->GetSelectedItem();
        // The walk stops on returning to the selected folder; with no selected folder the tree is
        // not walked.
        for (QTreeWidgetItem* item = start ? NextInPreOrder(start) : nullptr; item && item != start;
             item = NextInPreOrder(item)) {
            if (FolderNameMatches(item, pattern)) {
                // The folder itself is what is found: the tree selects it, its list shows its files with
                // none of them selected, so that a file is not taken for the match.
                m_tree->Tree()->setCurrentItem(item);
                CFileNode* folder = CTreeCtrlPlus::NodeOf(item);
                m_folderFound = folder;
                if (m_list) m_list->ClearSelection();
                return folder == m_startMarker && m_searched ? kBackAtStart : kFound;
            }
            // A folder with neither a matching name nor a matching file is passed over without
            // being selected.
            if (!FolderHoldsMatch(item, pattern)) continue;
            m_tree->Tree()->setCurrentItem(item);
            const ScanResult r = ScanList(pattern, false);
            if (r == kFound) return kFound;
            // Back at the start ends the walk; the list is then tried once more from its top.
            if (r == kBackAtStart) break;
        }
    }
    if (m_list && !m_list->Items().empty()) {
        // Selecting the first item and scanning with afterCurrent false checks the list from its
        // top, that item included.
        m_list->SelectNode(m_list->GetItemNode(0));
        if (ScanList(pattern, false) == kFound) return kFound;
    }
    // After at least one find, nothing left to find reads as having come round.
    return m_searched ? kBackAtStart : kNotFound;
}
