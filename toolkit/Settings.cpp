#include "toolkit/Settings.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include "Error.h"
#include "UserDirs.h"
#include "toolkit/Paths.h"

namespace toolkit {
namespace {
// The slash separates QSettings groups: "Main" and "Path" give "Main/Path", but "a" with "b/c"
// names the same entry as "a/b" with "c".
QString entry(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}

// UTF-8 text is kept as text, readable in the file. Other bytes (a picture
// directory with a Latin-1 name) as bytes, which the text would replace.
QVariant stored(const std::string& value) {
    if (isUtf8(value)) return QString::fromStdString(value);
    return QByteArray(value.data(), static_cast<qsizetype>(value.size()));
}
}  // namespace

void SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(platform::productName()),
                       QString::fromStdString(appName));
    // A value stored already is not written again: the saver stores its
    // folder at each start, and the file's rewrite (a sync to the disk)
    // would come before the first picture.
    const QVariant wanted = stored(value);
    const QVariant now = settings.value(entry(section, key));
    if (now.isValid() && now.typeId() == wanted.typeId() && now == wanted &&
        settings.status() == QSettings::NoError) {
        return;
    }
    settings.setValue(entry(section, key), wanted);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw platform::Error(platform::err::PathFileAccess, "Path/File access error");
    }
}

std::string GetSetting(const std::string& appName, const std::string& section,
                       const std::string& key, const std::string& fallback) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(platform::productName()),
                       QString::fromStdString(appName));
    const QVariant value = settings.value(entry(section, key));
    if (!value.isValid()) return fallback;
    // Checked before toString(), which would decode the bytes as UTF-8 and lose the invalid ones.
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray().toStdString();
    return value.toString().toStdString();
}

}  // namespace toolkit
