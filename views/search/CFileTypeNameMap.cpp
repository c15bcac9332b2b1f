// File-type name map: extensions grouped under the desktop's name for their type.
#include "views/search/CFileTypeNameMap.h"

#include <QLocale>
#include <QMimeDatabase>

#include <algorithm>
#include <set>
#include <strings.h>

// A function-local static, so the one map is built on first call and shared by every caller.
CFileTypeNameMap& CFileTypeNameMap::GetInstance()
{
    static CFileTypeNameMap s_map;
    return s_map;
}

void CFileTypeNameMap::Add(const std::string& typeName, const std::string& extension)
{
    // try_emplace stores the extension only when the name is new; otherwise it is appended after
    // ";", so Add("JPEG image", ".jpeg") then Add("JPEG image", ".jpg") leaves ".jpeg;.jpg". An
    // extension already in the list is not checked for.
    auto [it, inserted] = m_entries.try_emplace(typeName, extension);
    if (!inserted) it->second += ";" + extension;
}

std::string CFileTypeNameMap::Lookup(const std::string& typeName) const
{
    const auto it = m_entries.find(typeName);
    return it == m_entries.end() ? std::string() : it->second;
}

void CFileTypeNameMap::Build(std::vector<std::pair<std::string, std::string>> extensions,
                             const std::string& allFilesText, const std::string& fileText)
{
    // '.' sorts below every digit and letter, so in the map's key order ".00…" comes first, then
    // ".01…", then any name that begins with a letter or digit.
    Add(".00" + allFilesText, "*");
    Add(".01" + (fileText.empty() ? std::string("File") : fileText), "*");
    // After sorting, each type's list comes out in extension order; stable_sort keeps pairs with
    // equal extensions in their input order.
    std::stable_sort(extensions.begin(), extensions.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [extension, name] : extensions) {
        if (name.empty() || extension.empty() || extension[0] != '.') continue;
        if (strcasecmp(extension.c_str(), ".Folder") == 0) continue;
        // Only an ASCII lowercase first byte is raised, so "png image" and "Png image" land under
        // one key; other first bytes are left as they are.
        if (name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
        Add(name, extension);
    }
}

void CFileTypeNameMap::BuildFromMimeDatabase(const std::string& allFilesText, const std::string& fileText,
                                             const std::string& localeName)
{
    // The database words its comments in the default locale's language: the interface's, while the map is
    // built.
    const QLocale before;
    // setDefault changes the default locale for the whole process until it is restored below.
    if (!localeName.empty()) QLocale::setDefault(QLocale(QString::fromStdString(localeName)));
    std::vector<std::pair<std::string, std::string>> extensions;
    std::set<std::string> seen;
    const QMimeDatabase db;
    for (const QMimeType& type : db.allMimeTypes()) {
        for (const QString& suffix : type.suffixes()) {
            const std::string extension = "." + suffix.toStdString();
            // The seen set keeps only the first type that lists a suffix; later types with the
            // same suffix add nothing.
            if (!seen.insert(extension).second) continue;
            // An extension claimed by several types is entered under the one the desktop prefers for it.
            const QMimeType preferred = db.mimeTypeForFile("x." + suffix, QMimeDatabase::MatchExtension);
            // When the extension lookup yields no valid type, the type that listed the suffix
            // supplies the comment.
            extensions.emplace_back(extension, (preferred.isValid() ? preferred : type).comment().toStdString());
        }
    }
    if (!localeName.empty()) QLocale::setDefault(before);
    Build(std::move(extensions), allFilesText, fileText);
}
