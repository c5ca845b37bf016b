// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmlBounds.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace {

// Decides whether an XML document may be built into a DOM, in one pass of a streaming reader that
// builds no tree. The check() functions test the length where it is known, then pass their reader
// to scan(), which stops at the first level or element over its limit: with a depth of 512, the
// 513th nested start tag is refused. A markup error ends the loop too, because atEnd() turns true
// on it.
XmlBounds::Verdict scan(QXmlStreamReader &reader, const XmlBounds::Limits &limits)
{
    XmlBounds::Verdict verdict;
    auto refuse = [&](const QString &reason) {
        verdict.ok = false;
        verdict.line = reader.lineNumber();
        verdict.column = reader.columnNumber();
        verdict.reason = reason;
        return verdict;
    };
    int depth = 0;
    qint64 elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > limits.depth)
                return refuse(
                    QStringLiteral("elements nested deeper than %1 levels").arg(limits.depth));
            if (++elements > limits.elements)
                return refuse(QStringLiteral("more than %1 elements").arg(limits.elements));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            return refuse(QStringLiteral("a document type declaration"));
        default:
            break;
        }
    }
    if (reader.hasError()) {
        // The returned copy is not needed here: refuse() also fills the captured verdict, to which
        // the malformed mark is then added.
        refuse(reader.errorString());
        verdict.malformed = true;
    }
    return verdict;
}

XmlBounds::Verdict tooLong(qint64 bytes)
{
    XmlBounds::Verdict verdict;
    verdict.ok = false;
    verdict.reason = QStringLiteral("longer than %1 bytes").arg(bytes);
    return verdict;
}

} // namespace

XmlBounds::Verdict XmlBounds::check(const QString &text, const Limits &limits)
{
    // UTF-8 takes at least one byte per character.
    if (text.size() > limits.bytes)
        return tooLong(limits.bytes);
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    return scan(reader, limits);
}

XmlBounds::Verdict XmlBounds::check(QIODevice *device, const Limits &limits)
{
    const qint64 start = device->pos();
    // Only the bytes from the current position on count. A sequential device has no known total
    // size, so this test passes it by.
    if (!device->isSequential() && device->size() - start > limits.bytes)
        return tooLong(limits.bytes);
    QXmlStreamReader reader(device);
    // The DOM is built without namespace processing; an undeclared prefix is no error there.
    reader.setNamespaceProcessing(false);
    const Verdict verdict = scan(reader, limits);
    // The scan has moved the device; going back lets the caller read the same document again.
    if (!device->isSequential())
        device->seek(start);
    return verdict;
}
