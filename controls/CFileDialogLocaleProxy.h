// Qt's file dialog in the interface language: its own texts come from Qt's translations, but its views
// write sizes and dates as the system's locale does (LANG, often C or English), not as the language the user
// chose. This proxy writes them with the default locale, which the interface language sets.
#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

class CFileDialogLocaleProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The columns of the dialog's file model.
    static constexpr int kNameColumn = 0;
    static constexpr int kSizeColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;
};

// Gives a dialog that uses Qt's own widgets the proxy (the dialog owns it), places wide enough for their
// names and columns wide enough for what they show; a native dialog is left as it is.
void UseInterfaceLocale(QFileDialog& dialog);
