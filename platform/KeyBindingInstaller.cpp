// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyBindingInstaller.h"

#include "KeyBindingPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Offers key bindings for the capture commands to sway and, where its settings are found, to
// GNOME, and writes them once the user agrees. run() first collects the keys already bound on each
// desktop, then prints what it would write, asks, and only then changes anything. sway gets one
// file of its own in config.d; GNOME gets one custom keybinding per command, set through the
// gsettings tool. Entries from an earlier run are kept out of the collected keys, so running again
// renews them.
const char gnomeSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
const char gnomeBase[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

QString swayConfigDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/sway");
}

// Gives an empty text for a file that cannot be opened, just as for an empty one; callers treat
// both alike. Reads at most 4 MiB.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4 * 1024 * 1024));
}

// Blocks for up to five seconds and returns the trimmed output. `ok` becomes true only when the
// tool started, ended normally in time and returned 0; without it a failure shows only as whatever
// output there was, often none.
QString gsettings(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    const bool finished = process.waitForFinished(5000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool haveGnome()
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        return false;
    // Whole lines are compared, so a longer schema name that merely begins with this one does not
    // count.
    return gsettings({QStringLiteral("list-schemas")})
        .split(QLatin1Char('\n'))
        .contains(QLatin1String(gnomeSchema));
}

// The GVariant text of a list of strings: "['a', 'b']" or "@as []".
QStringList stringList(const QString &text)
{
    QStringList items;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("'([^']*)'")).globalMatch(text);
    while (it.hasNext())
        items << it.next().captured(1);
    return items;
}

// Backslashes are doubled before quotes are escaped: it's becomes 'it\'s'. The other way round,
// the backslash added for the quote would be doubled too and the quote would end the string early.
QString gvariantString(const QString &value)
{
    return QLatin1Char('\'') +
           QString(value)
               .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
               .replace(QLatin1Char('\''), QLatin1String("\\'")) +
           QLatin1Char('\'');
}

} // namespace

// Prefers the bare name when the PATH leads to the same file, with symbolic links resolved, so the
// binding does not depend on the install folder. Otherwise the path is made absolute, because a
// relative one such as ./build/snapvale would mean something else from the desktop's working
// directory.
QString KeyBindingInstaller::programForBindings(const QString &executable)
{
    if (!executable.contains(QLatin1Char('/')))
        return executable; // found on the PATH, as the desktop will find it
    const QFileInfo invoked(executable);
    const QString name = invoked.fileName();
    if (QFileInfo(QStandardPaths::findExecutable(name)).canonicalFilePath() ==
        invoked.canonicalFilePath())
        return name;
    return invoked.absoluteFilePath();
}

QString KeyBindingInstaller::swayIncludePath()
{
    return swayConfigDir() + QStringLiteral("/config.d/snapvale.conf");
}

int KeyBindingInstaller::run(const QString &program, const QStringList &keys, QTextStream &in,
                             QTextStream &out)
{
    const QVector<KeyBindingPlan::Binding> bindings = KeyBindingPlan::bindings(keys);

    // sway: what the user's configuration binds already.
    QStringList taken;
    const QString config = swayConfigDir() + QStringLiteral("/config");
    QString userConfig = readText(config);
    // Without a configuration of the user's own, the system-wide one supplies the bound keys. It
    // then also serves the config.d check after writing.
    if (userConfig.isEmpty())
        userConfig = readText(QStringLiteral("/etc/sway/config"));
    taken << KeyBindingPlan::swayBoundKeys(userConfig);
    const QDir configD(swayConfigDir() + QStringLiteral("/config.d"));
    for (const QFileInfo &file : configD.entryInfoList(QDir::Files)) {
        // Our own file from an earlier run is passed over; otherwise its keys would count as taken
        // and be left out of the new one.
        if (file.absoluteFilePath() != swayIncludePath())
            taken << KeyBindingPlan::swayBoundKeys(readText(file.absoluteFilePath()));
    }
    QStringList skipped;
    const QString include = KeyBindingPlan::swayInclude(program, bindings, taken, &skipped);
    const QString existing = readText(swayIncludePath());
    const bool usersFile =
        QFileInfo::exists(swayIncludePath()) && !existing.startsWith(KeyBindingPlan::marker());

    // GNOME: its custom keybindings.
    const bool gnome = haveGnome();
    QStringList gnomeTaken;
    QStringList gnomeList;
    if (gnome) {
        gnomeList = stringList(gsettings({QStringLiteral("get"), QLatin1String(gnomeSchema),
                                          QStringLiteral("custom-keybindings")}));
        for (const QString &path : gnomeList) {
            // Paths with our prefix come from an earlier run and will be overwritten, so their
            // keys do not count as taken.
            if (path.startsWith(QLatin1String(gnomeBase) + QStringLiteral("snapvale-")))
                continue;
            // gsettings prints the value quoted, such as '<Super>p'; the first list item is the
            // text without its quotes. It is kept in lower case, and accelerators are lowered
            // before each lookup, so <Super>P and <super>p match.
            const QString binding =
                stringList(gsettings({QStringLiteral("get"),
                                      QLatin1String(gnomeSchema) +
                                          QStringLiteral(".custom-keybinding:") + path,
                                      QStringLiteral("binding")}))
                    .value(0);
            gnomeTaken << binding.toLower();
        }
    }

    out << "These key bindings run the capture commands:\n\n";
    out << "sway, in " << swayIncludePath() << ":\n";
    if (usersFile)
        out << "  (left alone: that file is not one this program wrote)\n";
    else
        out << include;
    for (const QString &keys : skipped)
        out << "  (" << keys << " is bound in your sway configuration already: left out)\n";
    if (gnome) {
        out << "\nGNOME custom keyboard shortcuts:\n";
        for (const KeyBindingPlan::Binding &binding : bindings) {
            const QString accelerator = KeyBindingPlan::gnomeAccelerator(binding.keys);
            out << "  " << accelerator << "  " << KeyBindingPlan::command(program, binding.verb)
                << (gnomeTaken.contains(accelerator.toLower()) ? "  (taken: left out)" : "")
                << '\n';
        }
    }
    out << "\nWrite these key bindings? [y/N] ";
    out.flush();
    // Anything but y or yes means no, including an empty line or the end of the input. Declining
    // is not an error, hence the 0.
    const QString answer = in.readLine().trimmed().toLower();
    if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
        out << "Nothing was written.\n";
        return 0;
    }

    bool wrote = false;
    if (!usersFile) {
        // QSaveFile does not create folders, so config.d must exist first. It replaces the target
        // only on commit(), so a failed write leaves an earlier file as it was.
        QDir().mkpath(configD.absolutePath());
        QSaveFile file(swayIncludePath());
        if (file.open(QIODevice::WriteOnly) && file.write(include.toUtf8()) >= 0 && file.commit()) {
            wrote = true;
            out << "Wrote " << swayIncludePath() << ".\n";
            if (!userConfig.contains(QLatin1String("config.d")))
                out << "Add this line to your sway configuration (" << config
                    << ") and reload sway:\n  include " << swayIncludePath() << '\n';
        } else {
            out << "Could not write " << swayIncludePath() << ".\n";
        }
    }
    if (gnome) {
        QStringList list = gnomeList;
        for (const KeyBindingPlan::Binding &binding : bindings) {
            const QString accelerator = KeyBindingPlan::gnomeAccelerator(binding.keys);
            if (gnomeTaken.contains(accelerator.toLower()))
                continue;
            // The path depends only on the verb, without its first two characters, so a later run
            // sets the same entry again instead of adding a second one. The closing slash is
            // required of a GSettings path.
            const QString path = QLatin1String(gnomeBase) + QStringLiteral("snapvale-") +
                                 binding.verb.mid(2) + QLatin1Char('/');
            const QString schema =
                QLatin1String(gnomeSchema) + QStringLiteral(".custom-keybinding:") + path;
            bool ok = true;
            bool each = false;
            gsettings({QStringLiteral("set"), schema, QStringLiteral("name"),
                       QStringLiteral("Snapvale: ") + binding.title},
                      &each);
            ok = ok && each;
            gsettings({QStringLiteral("set"), schema, QStringLiteral("command"),
                       KeyBindingPlan::command(program, binding.verb)},
                      &each);
            ok = ok && each;
            gsettings({QStringLiteral("set"), schema, QStringLiteral("binding"), accelerator},
                      &each);
            ok = ok && each;
            // GNOME reads only the entries named in its list. A path joins it once, and only after
            // its name, command and binding were all accepted, so a half-set entry is not newly
            // listed.
            if (ok && !list.contains(path))
                list << path;
            wrote = wrote || ok;
        }
        // The setting is replaced as a whole, so the paths read at the start are written back
        // along with ours.
        QStringList quoted;
        for (const QString &path : list)
            quoted << gvariantString(path);
        bool ok = false;
        gsettings({QStringLiteral("set"), QLatin1String(gnomeSchema),
                   QStringLiteral("custom-keybindings"),
                   QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']')},
                  &ok);
        out << (ok ? "Added the GNOME keyboard shortcuts.\n"
                   : "Could not change the GNOME keyboard shortcuts.\n");
    }
    return wrote ? 0 : 1;
}
