// Resource lookup over the language bundle and the program's own resources.
#include "controls/CResourceLibrary.h"

#include "core/CRecoverySettings.h"
#include "platform/Folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QResource>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration lives in a file-scope
// function.
static void InitProgramResources()
{
    Q_INIT_RESOURCE(salvix_program); // the English strings and skin, compiled into this library
}

namespace {

// Resources registered under kBundleRoot are read back through kBundlePrefix.
const QString kBundleRoot = QStringLiteral("/bundle");
const QString kBundlePrefix = QStringLiteral(":/bundle/");
const QString kProgramPrefix = QStringLiteral(":/program/");

// Reads prefix + bitmaps/<id>.png. A missing file gives a null image without attempting a load.
QImage ReadBitmap(const QString& prefix, unsigned id)
{
    const QString path = prefix + QStringLiteral("bitmaps/%1.png").arg(id);
    if (!QFile::exists(path)) return QImage();
    return QImage(path);
}

} // namespace

CResourceLibrary& CResourceLibrary::Instance()
{
    static CResourceLibrary* library = new CResourceLibrary; // lives to the end: windows ask during exit
    return *library;
}

CResourceLibrary::CResourceLibrary()
{
    InitProgramResources();
    QString error;
    // A failed load is ignored, and lookups then find nothing in the built-in table.
    m_programStrings.LoadFile(kProgramPrefix + QStringLiteral("strings.tsv"), &error);
}

bool CResourceLibrary::LoadLanguageBundle(const QString& absolutePath, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Both checks run before the lock and before anything is unregistered, so a bad path leaves
    // the current bundle in place.
    if (!QFileInfo(absolutePath).isAbsolute())
        return fail(QStringLiteral("language bundle path is not absolute: %1").arg(absolutePath));
    if (!QFileInfo(absolutePath).isFile())
        return fail(QStringLiteral("language bundle not found: %1").arg(absolutePath));

    std::lock_guard<std::mutex> g(m_lock);
    const QString previous = m_bundlePath;
    // Only one bundle occupies kBundleRoot, so the old one is unregistered first. restorePrevious
    // registers it again if the new one fails.
    if (!previous.isEmpty()) QResource::unregisterResource(previous, kBundleRoot);
    auto restorePrevious = [&] {
        if (!previous.isEmpty()) QResource::registerResource(previous, kBundleRoot);
    };
    if (!QResource::registerResource(absolutePath, kBundleRoot)) {
        restorePrevious();
        return fail(QStringLiteral("not a resource bundle: %1").arg(absolutePath));
    }
    // The table loads into a local and is moved in only on success, so a failure never leaves
    // half-replaced strings.
    CStringTable strings;
    QString why;
    if (!strings.LoadFile(kBundlePrefix + QStringLiteral("strings.tsv"), &why)) {
        QResource::unregisterResource(absolutePath, kBundleRoot);
        restorePrevious();
        return fail(QStringLiteral("%1: string table: %2").arg(absolutePath, why));
    }
    m_bundlePath = absolutePath;
    m_bundleStrings = std::move(strings);
    // Cached bitmaps may have come from the old bundle.
    m_bitmapCache.clear();
    // Sizes are written with the language's decimal separator ("635,91 KB" in German).
    const QString separator = m_bundleStrings.Contains(QStringLiteral("format.decimal"))
                                  ? m_bundleStrings.Find(QStringLiteral("format.decimal"))
                                  : QString();
    // Only a single ASCII character is taken. A missing, longer or non-ASCII value falls back to
    // '.'.
    GetRecoverySettings()->m_decimalSeparator =
        separator.size() == 1 && separator[0].unicode() < 128 ? char(separator[0].unicode()) : '.';
    return true;
}

void CResourceLibrary::UnloadLanguageBundle()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_bundlePath.isEmpty()) QResource::unregisterResource(m_bundlePath, kBundleRoot);
    m_bundlePath.clear();
    m_bundleStrings.Clear();
    m_bitmapCache.clear();
    // Unloading puts the separator back to '.'.
    GetRecoverySettings()->m_decimalSeparator = '.';
}

QString CResourceLibrary::LanguageBundlePath() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_bundlePath;
}

QString CResourceLibrary::BundlePathFor(const QString& languageName)
{
    // Gives <data folder>/<languageName>.rcc without checking that the file exists.
    const std::filesystem::path p = plat::DataFolder() / (languageName.toStdString() + ".rcc");
    return QString::fromStdString(p.string());
}

QString CResourceLibrary::LoadText(const QString& key) const
{
    std::lock_guard<std::mutex> g(m_lock);
    // The bundle answers when it has the key; otherwise the built-in table does.
    if (m_bundleStrings.Contains(key)) return m_bundleStrings.Find(key);
    return m_programStrings.Find(key);
}

QString CResourceLibrary::LoadProgramText(const QString& key) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_programStrings.Find(key);
}

QString CResourceLibrary::LoadProgramString(unsigned id) const
{
    return LoadProgramText(CStringTable::KeyOf(id));
}

QString CResourceLibrary::LoadString(unsigned id) const
{
    return LoadText(CStringTable::KeyOf(id));
}

QImage CResourceLibrary::FindBitmap(unsigned id) const
{
    // The lookup order is overrides, cache, bundle, then built-in. This takes no lock, so callers
    // must hold m_lock. Only found images are cached, so a missing id is searched again on every
    // call.
    if (auto it = m_overrides.find(id); it != m_overrides.end()) return it.value();
    if (auto it = m_bitmapCache.find(id); it != m_bitmapCache.end()) return it.value();
    QImage image;
    if (!m_bundlePath.isEmpty()) image = ReadBitmap(kBundlePrefix, id);
    if (image.isNull()) image = ReadBitmap(kProgramPrefix, id);
    if (!image.isNull()) m_bitmapCache.insert(id, image);
    return image;
}

QImage CResourceLibrary::LoadBitmap(unsigned id) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return FindBitmap(id);
}

QIcon CResourceLibrary::LoadIcon(unsigned id) const
{
    // There is no lock here because LoadBitmap takes the non-recursive mutex itself.
    const QImage image = LoadBitmap(id);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QStringList CResourceLibrary::BundleKeys() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_bundleStrings.Keys();
}

QList<unsigned> CResourceLibrary::BundleBitmapIds() const
{
    std::lock_guard<std::mutex> g(m_lock);
    QList<unsigned> ids;
    if (m_bundlePath.isEmpty()) return ids;
    // Only names that parse fully as unsigned numbers count: 120.png gives 120, and other names
    // are skipped.
    QDirIterator it(kBundlePrefix + QStringLiteral("bitmaps"));
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const unsigned id = it.fileInfo().completeBaseName().toUInt(&ok);
        if (ok) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void CResourceLibrary::SetOverrideBitmap(unsigned id, const QImage& image)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_overrides.insert(id, image);
}

void CResourceLibrary::ClearOverrideBitmaps()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_overrides.clear();
}

QString ProductName()
{
    // An empty text falls back to the built-in name.
    const QString name = CResourceLibrary::Instance().LoadString(346);
    return name.isEmpty() ? QStringLiteral("Salvix") : name;
}
