// The "Total Files Found" figure an intelligent-search dialog stands on once its search has ended, so that a
// road test compares the figure the user sees beside the page that followed with the tree or list it shows.
#pragma once

#include "views/devices/CIntelligentSearchingDialog.h"

#include <QApplication>
#include <QLabel>
#include <QString>

namespace wizardtest {

struct SearchFigureWatch {
    // The figure of the search dialog shown now, and what it is said to count; empty when none is shown.
    static QString Shown(QString* label = nullptr)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CIntelligentSearchingDialog*>(w); dlg && dlg->isVisible()) {
                if (label) *label = dlg->Value(CIntelligentSearchingDialog::kCollapsedLabelId)->text();
                return dlg->Value(CIntelligentSearchingDialog::kCollapsedValueId)->text();
            }
        return {};
    }
};

} // namespace wizardtest
