// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyBindingPlan.h"

#include <QPair>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Turns hotkeys in portable text into the spellings that sway, GNOME and the desktop portals
// expect, and builds the text of the sway include file. A fixed command table supplies titles,
// verbs and default keys. The modifier ranks from modifierRank link the spellings: each converter
// splits a combination at "+", ranks its parts and writes its own word for each rank. For sway,
// swayBoundKeys reads the combinations a configuration already binds, and swayInclude leaves those
// out, both sides being compared through normalized. Nothing here touches files or keeps state
// between calls.
struct Command
{
    const char *title;
    const char *verb;
    const char *defaultKeys;
};

// In the order of KeyBindingPlan::bindings' `keys`.
const Command commands[] = {
    {"Full screen", "--full", "Alt+Shift+3"},
    {"Draw region", "--region", "Alt+Shift+4"},
    {"Active window", "--window", "Alt+Shift+6"},
    {"Draw region and annotate", "--annotate", "Alt+Shift+2"},
    {"Screencast of a region", "--record", "Alt+Shift+S"},
};

// Modifier names in every spelling, to their one name and order.
int modifierRank(const QString &lower)
{
    // The ranks 0 to 3 are also indexes into modifierNames, the names in portalTrigger and the
    // flags in normalized, so a new modifier or another order must be carried through all of them.
    // The argument has to be lower case already.
    if (lower == QLatin1String("ctrl") || lower == QLatin1String("control"))
        return 0;
    if (lower == QLatin1String("alt") || lower == QLatin1String("mod1"))
        return 1;
    if (lower == QLatin1String("shift"))
        return 2;
    if (lower == QLatin1String("meta") || lower == QLatin1String("super") ||
        lower == QLatin1String("mod4") || lower == QLatin1String("logo"))
        return 3;
    // Not a modifier: callers treat the part as a key or an unknown word.
    return -1;
}

const char *const modifierNames[] = {"control", "mod1", "shift", "mod4"};

} // namespace

QVector<KeyBindingPlan::Binding> KeyBindingPlan::bindings(const QStringList &keys)
{
    QVector<Binding> result;
    int i = 0;
    for (const Command &c : commands) {
        // The index moves on before a switched-off entry is skipped, so later commands still meet
        // their own key. A list shorter than the table yields empty strings here, which lead to
        // the default keys below.
        const QString set = keys.value(i++).trimmed();
        // A hotkey the user switched off in the preferences gets no binding either.
        if (set.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
            continue;
        result.append({QLatin1String(c.title), QLatin1String(c.verb),
                       set.isEmpty() ? QLatin1String(c.defaultKeys) : set});
    }
    return result;
}

QString KeyBindingPlan::command(const QString &program, const QString &verb)
{
    // A program made only of these characters goes in bare. Anything else, an empty string
    // included, is put in single quotes, and a quote inside it closes the quoting, is escaped and
    // opens it again: it's becomes 'it'\''s'. The verb is appended unquoted, so it must be a plain
    // word such as those in the table.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    QString quoted = program;
    if (!plain.match(program).hasMatch())
        quoted = QLatin1Char('\'') +
                 QString(program).replace(QLatin1Char('\''), QLatin1String("'\\''")) +
                 QLatin1Char('\'');
    return quoted + QLatin1Char(' ') + verb;
}

QString KeyBindingPlan::swayKeys(const QString &portable)
{
    QStringList parts = portable.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    for (QString &part : parts) {
        // Shift and the key itself fall to the default branch and keep their spelling:
        // "Ctrl+Shift+Print" gives "Control+Shift+Print".
        switch (modifierRank(part.toLower())) {
        case 0:
            part = QStringLiteral("Control");
            break;
        case 1:
            part = QStringLiteral("Mod1");
            break;
        case 3:
            part = QStringLiteral("Mod4");
            break;
        default:
            break;
        }
    }
    return parts.join(QLatin1Char('+'));
}

QString KeyBindingPlan::portalTrigger(const QString &portable)
{
    // Indexed by modifierRank, so the order must match its ranks.
    static const char *const names[] = {"CTRL", "ALT", "SHIFT", "LOGO"};
    QStringList parts = portable.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        QString &part = parts[i];
        // The last part is the key, even when it is spelled like a modifier. Single characters are
        // lowered, longer key names keep their case: "Ctrl+S" gives "CTRL+s", "Ctrl+Print" gives
        // "CTRL+Print".
        const int rank = i == parts.size() - 1 ? -1 : modifierRank(part.toLower());
        if (rank >= 0)
            part = QLatin1String(names[rank]);
        else if (part.size() == 1)
            part = part.toLower();
    }
    return parts.join(QLatin1Char('+'));
}

QString KeyBindingPlan::gnomeAccelerator(const QString &portable)
{
    const QStringList parts = portable.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    QString text;
    for (int i = 0; i < parts.size(); ++i) {
        const QString part = parts.at(i);
        const bool last = i == parts.size() - 1;
        // The last part is forced to -1 so that it is written as the key, never as a modifier in
        // angle brackets.
        switch (last ? -1 : modifierRank(part.toLower())) {
        case 0:
            text += QStringLiteral("<Control>");
            break;
        case 1:
            text += QStringLiteral("<Alt>");
            break;
        case 2:
            text += QStringLiteral("<Shift>");
            break;
        case 3:
            text += QStringLiteral("<Super>");
            break;
        default:
            text += part;
        }
    }
    return text;
}

QString KeyBindingPlan::normalized(const QString &keys)
{
    QStringList parts = keys.toLower().split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    // What comes last counts as the key and the rest as modifiers, so only the order of the
    // modifiers is evened out.
    const QString key = parts.takeLast();
    // One flag per rank drops repeats and forgets the typed order: "Shift+Alt+3" and
    // "Mod1+Shift+3" both end as "mod1+shift+3".
    bool present[4] = {false, false, false, false};
    QStringList unknown; // kept as they are: a combination with them is another one
    for (const QString &part : parts) {
        const int rank = modifierRank(part);
        if (rank >= 0)
            present[rank] = true;
        else
            unknown << part;
    }
    QStringList out;
    for (int rank = 0; rank < 4; ++rank)
        if (present[rank])
            out << QLatin1String(modifierNames[rank]);
    // Sorted, so that two combinations with the same unknown words in a different order still
    // compare equal.
    unknown.sort();
    out << unknown << key;
    return out.join(QLatin1Char('+'));
}

QStringList KeyBindingPlan::swayBoundKeys(const QString &configText)
{
    QStringList bound;
    // Variables ("set $mod Mod4") stand for their values in the bindings after them; longer
    // names first, so that $mod does not eat into $modifier.
    QList<QPair<QString, QString>> variables;
    const QStringList lines = configText.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        QStringList words =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.size() >= 3 && words.first() == QLatin1String("set") &&
            words.at(1).startsWith(QLatin1Char('$'))) {
            variables.append({words.at(1), words.at(2)});
            std::stable_sort(
                variables.begin(), variables.end(),
                [](const QPair<QString, QString> &a, const QPair<QString, QString> &b) {
                    return a.first.size() > b.first.size();
                });
            continue;
        }
        // takeFirst also removes the word "bindsym", leaving flags, keys and command in the list.
        if (words.isEmpty() || words.takeFirst() != QLatin1String("bindsym"))
            continue;
        // Flags stand before the keys: in "bindsym --release $mod+x exec foo" the loop drops
        // "--release" and the next word is the combination.
        while (!words.isEmpty() && words.first().startsWith(QLatin1String("--")))
            words.removeFirst();
        if (words.isEmpty())
            continue;
        QString keys = words.first();
        for (const auto &variable : variables)
            keys.replace(variable.first, variable.second);
        // Normalised after the variables are filled in, since "$mod" itself has no rank: with $mod
        // set to Mod4, "$mod+x" becomes "mod4+x".
        bound << normalized(keys);
    }
    return bound;
}

QString KeyBindingPlan::marker()
{
    return QStringLiteral(
        "# Snapvale's capture commands, written by snapvale --install-keybindings");
}

QString KeyBindingPlan::swayInclude(const QString &program, const QVector<Binding> &bindings,
                                    const QStringList &taken, QStringList *skipped)
{
    QString text = marker() + QLatin1Char('\n');
    for (const Binding &binding : bindings) {
        const QString keys = swayKeys(binding.keys);
        if (keys.isEmpty())
            continue;
        // `taken` must hold normalised texts, as swayBoundKeys returns them. The sway spelling can
        // be compared this way because modifierRank knows Control, Mod1 and Mod4 too.
        if (taken.contains(normalized(keys))) {
            if (skipped)
                *skipped << keys;
            continue;
        }
        text += QStringLiteral("bindsym %1 exec %2\n").arg(keys, command(program, binding.verb));
    }
    return text;
}
