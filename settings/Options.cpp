// SPDX-License-Identifier: GPL-3.0-or-later
#include "Options.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <variant>

namespace {

using Member = std::variant<int Options::*, bool Options::*, QString Options::*>;

struct Field
{
    const char *key;
    Member member;
    // The value setDefaults() gives; an invalid QVariant means setDefaults() leaves the field.
    QVariant byDefault;
    // Numbers only: the range a stored value is brought into when it is read. The settings file
    // is outside text; a number far out of range would mean a capture that waits for days or
    // a recent list read 2^31 times.
    int minimum = 0;
    int maximum = 0;
};

// Every key of the "options" group, and the screencast settings. Stored files depend on these
// names: never rename one.
const Field fields[] = {
    {"options/delay", &Options::delay, 250, 0, Options::maximumDelayMs},
    {"options/copyUrlToClipboard", &Options::copyUrlToClipboard, true},
    {"options/delete_file", &Options::deleteFile, true},
    {"options/delete_other_files", &Options::deleteOtherFiles, false},
    {"options/startAtLogin", &Options::startAtLogin, true},
    {"options/automaticUpload", &Options::automaticUpload, true},
    {"options/https", &Options::https, true},
    {"options/urlShortener", &Options::urlShortener, false},
    {"options/editor", &Options::editor, false},
    {"options/invertedSelection", &Options::invertedSelection, false},
    {"options/captureCursor", &Options::captureCursor, false},
    {"options/preview", &Options::preview, false},
    {"options/launchEditorOnClick", &Options::launchEditorOnClick, true},
    {"options/fullScreenKey", &Options::fullScreenKey, {}},
    {"options/regionKey", &Options::regionKey, {}},
    {"options/activeWindowKey", &Options::activeWindowKey, {}},
    {"options/screencastKey", &Options::screencastKey, {}},
    {"options/uploadKey", &Options::uploadKey, {}},
    {"options/repeatKey", &Options::repeatKey, {}},
    {"options/annotateKey", &Options::annotateKey, {}},
    {"options/proxy", &Options::proxy, {}},
    {"options/suffix", &Options::suffix, QStringLiteral("png")},
    {"options/quality", &Options::quality, 70, 0, 100},
    {"options/mute", &Options::mute, true},
    {"options/retryCount", &Options::retryCount, 3, 0, Options::maximumRetryCount},
    {"options/lastUserName", &Options::lastUserName, {}},
    {"options/maxRecentList", &Options::maxRecentList, 20, 0, Options::maximumRecentList},
    {"screencast/frameRate", &Options::screencastFrameRate, 0, 0, Options::maximumFrameRate},
    {"screencast/format", &Options::screencastFormat, QStringLiteral("flv")},
    {"screencast/sound", &Options::screencastSound, QStringLiteral("microphone")},
    {"screencast/restoreToken", &Options::screencastRestoreToken, {}},
    {"tray/click", &Options::trayClick, QStringLiteral("region")},
};

// Read with the in-memory value as default, so a missing key keeps what setDefaults() gave.
// "options/preview" is deliberately absent: the flag is written but never read back.
const char *const loadOrder[] = {
    "options/delay",
    "options/delete_file",
    "options/delete_other_files",
    "options/https",
    "options/startAtLogin",
    "options/automaticUpload",
    "options/copyUrlToClipboard",
    "options/urlShortener",
    "options/editor",
    "options/invertedSelection",
    "options/captureCursor",
    "options/launchEditorOnClick",
    "options/quality",
    "options/suffix",
    "options/mute",
    "options/retryCount",
    "options/lastUserName",
    "options/maxRecentList",
    "screencast/frameRate",
    "screencast/format",
    "screencast/sound",
    "tray/click",
};

// Read with an empty default: a missing key gives an empty text whatever memory held.
const char *const loadOrderEmptyDefault[] = {
    "options/fullScreenKey", "options/regionKey", "options/activeWindowKey",
    "options/screencastKey", "options/uploadKey", "options/repeatKey",
    "options/annotateKey",   "options/proxy",     "screencast/restoreToken",
};

const char *const saveOrder[] = {
    "options/delay",
    "options/delete_file",
    "options/https",
    "options/delete_other_files",
    "options/startAtLogin",
    "options/copyUrlToClipboard",
    "options/automaticUpload",
    "options/urlShortener",
    "options/editor",
    "options/invertedSelection",
    "options/captureCursor",
    "options/preview",
    "options/launchEditorOnClick",
    "options/suffix",
    "options/quality",
    "options/mute",
    "options/retryCount",
    "options/lastUserName",
    "options/maxRecentList",
    "options/fullScreenKey",
    "options/regionKey",
    "options/activeWindowKey",
    "options/screencastKey",
    "options/uploadKey",
    "options/repeatKey",
    "options/annotateKey",
    "options/proxy",
    "screencast/frameRate",
    "screencast/format",
    "screencast/sound",
    "screencast/restoreToken",
    "tray/click",
};

const Field &field(const char *key)
{
    for (const Field &f : fields) {
        if (qstrcmp(f.key, key) == 0)
            return f;
    }
    Q_UNREACHABLE();
}

QVariant valueOf(const Options &o, const Field &f)
{
    return std::visit([&o](auto member) { return QVariant::fromValue(o.*member); }, f.member);
}

void assign(Options &o, const Field &f, const QVariant &v)
{
    std::visit(
        [&](auto member) {
            using T = std::decay_t<decltype(o.*member)>;
            o.*member = v.value<T>();
        },
        f.member);
}

// A stored number as an int within [minimum, maximum]. Older versions wrote some numbers as
// reals (quality), so a real is truncated toward zero; what is not a number at all (text, a
// list, NaN) keeps `fallback`.
int boundedNumber(const QVariant &stored, int fallback, int minimum, int maximum)
{
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return fallback;
    return int(qBound(double(minimum), std::trunc(value), double(maximum)));
}

const QString recentArray = QStringLiteral("recent");

// Longest name and link of a recent entry read back; anything longer did not come from us.
constexpr int maximumRecentNameLength = 1024;
constexpr int maximumRecentLinkLength = 2048;

bool plausibleRecent(const QString &name, const QString &link)
{
    if (name.isEmpty() || link.isEmpty() || name.size() > maximumRecentNameLength ||
        link.size() > maximumRecentLinkLength)
        return false;
    // A link is one line: the menu opens it and the clipboard would carry a second line along.
    return std::none_of(link.begin(), link.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

Options::Options()
{
    // Fields that setDefaults() leaves alone still need a defined start.
    delay = quality = retryCount = maxRecentList = screencastFrameRate = 0;
    setDefaults();
    load();
}

Options::~Options()
{
    save();
}

void Options::setDefaults()
{
    for (const Field &f : fields) {
        if (f.byDefault.isValid())
            assign(*this, f, f.byDefault);
    }
}

void Options::load()
{
    QSettings settings;
    for (const char *key : loadOrder) {
        const Field &f = field(key);
        const QVariant stored = settings.value(QLatin1String(key), valueOf(*this, f));
        if (const auto number = std::get_if<int Options::*>(&f.member)) {
            int &member = this->*(*number);
            // A negative bound of the recent list means the usual 20, not none at all.
            if (*number == &Options::maxRecentList && stored.toDouble() < 0)
                member = 20;
            else
                member = boundedNumber(stored, member, f.minimum, f.maximum);
        } else {
            assign(*this, f, stored);
        }
    }
    // Values from outside: anything but the known names means the original kind and sound.
    screencastFormat = screencastFormat.trimmed().toLower();
    if (screencastFormat != QLatin1String("mp4") && screencastFormat != QLatin1String("webm"))
        screencastFormat = QStringLiteral("flv");
    screencastSound = screencastSound.trimmed().toLower();
    if (screencastSound != QLatin1String("desktop") && screencastSound != QLatin1String("both"))
        screencastSound = QStringLiteral("microphone");
    for (const char *key : loadOrderEmptyDefault)
        assign(*this, field(key), settings.value(QLatin1String(key), QString()));

    importLegacyRecent();

    const int stored = settings.beginReadArray(recentArray);
    const int n = qMin(stored, maxRecentList);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        const QString name = settings.value(QStringLiteral("name")).toString();
        const QString link = settings.value(QStringLiteral("link")).toString();
        if (plausibleRecent(name, link))
            recent.append({name, link});
    }
    settings.endArray();
}

void Options::importLegacyRecent()
{
    recent.clear();
    QSettings settings;
    for (const char *key : {"data/recentUpload2", "data/recentUpload1", "data/recentUpload0"}) {
        const QVariant value = settings.value(QLatin1String(key));
        if (!value.isValid())
            continue;
        const QStringList parts = value.toString().split(QLatin1Char('|'));
        // A value without "|" carries no link: nothing to offer the user, so it is dropped.
        if (parts.size() < 2 || !plausibleRecent(parts.at(0), parts.at(1)))
            continue;
        recent.prepend({parts.at(0), parts.at(1)});
    }
    settings.remove(QStringLiteral("data"));
}

void Options::save() const
{
    QSettings settings;
    for (const char *key : saveOrder)
        settings.setValue(QLatin1String(key), valueOf(*this, field(key)));

    // Entries of an earlier, longer list must not show through the gaps of this one.
    settings.remove(recentArray);
    settings.beginWriteArray(recentArray);
    const int n = qMin(recent.size(), maxRecentList);
    for (int i = 0; i < n; ++i) {
        // An incomplete entry is not written, but keeps its index.
        settings.setArrayIndex(i);
        const RecentUpload &entry = recent.at(i);
        if (!entry.name.isEmpty() && !entry.link.isEmpty()) {
            settings.setValue(QStringLiteral("name"), entry.name);
            settings.setValue(QStringLiteral("link"), entry.link);
        }
    }
    settings.endArray();
}

void Options::addRecent(const QString &name, const QString &link)
{
    recent.prepend({name, link});
    while (recent.size() > qMax(0, maxRecentList))
        recent.removeLast();
    save();
}
