// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVector>

// What the title of an office application's window says: which application it is and the name of
// the document it shows.
class OfficeWindowTitle
{
public:
    enum Application
    {
        Word,   // the title contains "Microsoft Word"
        Excel,  // the title contains "Microsoft Excel"
        Writer, // "<document> - LibreOffice Writer"
        Calc,   // "<document> - LibreOffice Calc"
    };

    struct Document
    {
        Application application;
        // The document's name as the title shows it (usually its file name); empty when the title
        // names the application in a form that does not tell the document.
        QString name;
    };

    // The documents the title names, Word before Excel before Writer before Calc. The words of the
    // Microsoft applications count anywhere in the title (case-sensitive), so one title may name
    // both; the LibreOffice applications only as the title's ending.
    static QVector<Document> documents(const QString &title);

    // The application's identifier as log lines name it ("Word.Application", "LibreOffice
    // Writer"...).
    static QString applicationName(Application application);
};
