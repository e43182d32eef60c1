#include "toolkit/Settings.h"

#include <QSettings>
#include <QString>

#include "platform/Error.h"

namespace toolkit {
namespace {
QString entry(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}
}  // namespace

void SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kova"),
                       QString::fromStdString(appName));
    settings.setValue(entry(section, key), QString::fromStdString(value));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw platform::Error(platform::err::PathFileAccess, "Path/File access error");
    }
}

std::string GetSetting(const std::string& appName, const std::string& section,
                       const std::string& key, const std::string& fallback) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kova"),
                       QString::fromStdString(appName));
    return settings.value(entry(section, key), QString::fromStdString(fallback))
        .toString()
        .toStdString();
}

}  // namespace toolkit
