// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfficeWindowTitle.h"

namespace {

const QString separator = QStringLiteral(" - ");

// "<document> - <words>" (current versions) or "<words> - <document>" (older ones).
QString documentBeside(const QString &title, const QString &words)
{
    const QString suffix = separator + words;
    if (title.endsWith(suffix)) {
        return title.left(title.size() - suffix.size());
    }
    const QString prefix = words + separator;
    if (title.startsWith(prefix)) {
        return title.mid(prefix.size());
    }
    return QString();
}

} // namespace

QVector<OfficeWindowTitle::Document> OfficeWindowTitle::documents(const QString &title)
{
    QVector<Document> result;
    const QString word = QStringLiteral("Microsoft Word");
    const QString excel = QStringLiteral("Microsoft Excel");
    if (title.contains(word)) {
        result.append({Word, documentBeside(title, word)});
    }
    if (title.contains(excel)) {
        result.append({Excel, documentBeside(title, excel)});
    }
    const QString writer = separator + QStringLiteral("LibreOffice Writer");
    const QString calc = separator + QStringLiteral("LibreOffice Calc");
    if (title.endsWith(writer) && title.size() > writer.size()) {
        result.append({Writer, title.left(title.size() - writer.size())});
    }
    if (title.endsWith(calc) && title.size() > calc.size()) {
        result.append({Calc, title.left(title.size() - calc.size())});
    }
    return result;
}

QString OfficeWindowTitle::applicationName(Application application)
{
    switch (application) {
    case Word:
        return QStringLiteral("Word.Application");
    case Excel:
        return QStringLiteral("Excel.Application");
    case Writer:
        return QStringLiteral("LibreOffice Writer");
    case Calc:
        return QStringLiteral("LibreOffice Calc");
    }
    return QString();
}
