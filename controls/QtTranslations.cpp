// Qt's own texts in the interface language.
#include "controls/QtTranslations.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace {

// Qt 6 asks for the file dialog's type names ("Folder", "File", "Drive") under a context of its own, which the
// catalogues of some languages (Japanese) do not have yet; they keep the same texts under the file dialog's
// older context. A text the catalogue lacks under the new context is taken from there, so that a folder's
// type is not left in English.
class CQtBaseTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (text.isEmpty() && context && std::strcmp(context, "QAbstractFileIconProvider") == 0)
            text = QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
        return text;
    }
};

} // namespace

QString QtLocaleForBundle(const QString& bundleName)
{
    if (bundleName.compare(QLatin1String("Deutsch"), Qt::CaseInsensitive) == 0) return QStringLiteral("de");
    if (bundleName.compare(QLatin1String("Japanese"), Qt::CaseInsensitive) == 0) return QStringLiteral("ja");
    return {};
}

std::unique_ptr<QTranslator> InstallQtTranslations(const QString& bundleName)
{
    const QString locale = QtLocaleForBundle(bundleName);
    if (locale.isEmpty()) QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (locale.isEmpty() || !QCoreApplication::instance()) return nullptr;
    auto translator = std::make_unique<CQtBaseTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + locale, folder)) {
        LogError("Qt translation qtbase_%s not found in %s", locale.toUtf8().constData(), folder.toUtf8().constData());
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    // Qt's views (the file dialog's dates and sizes) write numbers and dates as the language does.
    QLocale::setDefault(QLocale(locale));
    return translator;
}
