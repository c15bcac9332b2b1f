// Records the "Total Files Found" figure an intelligent-search dialog shows each time it goes from the screen,
// and its label, so that a road test can compare the figure the user last saw with the tree or list then shown.
#pragma once

#include "views/devices/CIntelligentSearchingDialog.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QString>

namespace wizardtest {

class SearchFigureWatch : public QObject {
public:
    SearchFigureWatch() { qApp->installEventFilter(this); }
    ~SearchFigureWatch() override { qApp->removeEventFilter(this); }
    SearchFigureWatch(const SearchFigureWatch&) = delete;
    SearchFigureWatch& operator=(const SearchFigureWatch&) = delete;

    QString last;      // empty until a dialog has gone
    QString lastLabel; // what the figure was said to count

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Hide)
            if (auto* dlg = qobject_cast<CIntelligentSearchingDialog*>(o)) {
                last = dlg->Value(CIntelligentSearchingDialog::kCollapsedValueId)->text();
                lastLabel = dlg->Value(CIntelligentSearchingDialog::kCollapsedLabelId)->text();
            }
        return false;
    }
};

} // namespace wizardtest
