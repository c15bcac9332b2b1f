// The properties of one found file or folder as Name/Value rows: first what a person reads (name, folder,
// size, times, state, where its data lies), then where its record or directory entry lies and its flags.
#pragma once

#include "controls/CSearchSuperDlg.h"

#include <QString>

#include <utility>
#include <vector>

class CFileNode;
class QTreeWidget;

class CPropertiesDlg : public CSearchSuperDlg {
    Q_OBJECT
public:
    static constexpr unsigned kTemplate = 333;
    static constexpr int kListId = 1133;

    explicit CPropertiesDlg(QWidget* parent = nullptr);
    ~CPropertiesDlg() override;

    // Not owned; set before the dialog runs.
    void SetFileNode(CFileNode* node) { m_node = node; }
    // What a person reads first, for a node of any file system: name, folder, size, times, state (deleted,
    // lost or present) and where its data lies; (label, value) in the interface language.
    static std::vector<std::pair<QString, QString>> UserRows(const CFileNode* node);
    QTreeWidget* List() const { return m_list; }

protected:
    bool OnInitDialog() override;

private:
    QTreeWidget* m_list;
    CFileNode* m_node = nullptr;
    QString m_yes;
    QString m_no;
};
