// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// Whether a document that came from the network may be built into a DOM.
//
// The toolkit's DOM parser descends one stack frame per element level, so a few thousand nested
// elements exhaust the stack, and every element costs a node in memory. Before a document is
// built, it is scanned here with the streaming reader (which keeps its own small stack) and
// refused when it nests deeper, holds more elements or is longer than any real answer, or when it
// carries a document type (a service never sends one; entity declarations are where expansion
// attacks live). The scan also finds markup that is not well-formed; the document is then not
// built either, and the reason reads like the DOM parser's own.
class XmlBounds
{
public:
    struct Limits
    {
        int depth;       // element levels, the document element being level 1
        qint64 elements; // elements in the whole document
        qint64 bytes;    // size of the text as it arrived
    };

    // A reply of the service's REST interface: a status and a few dozen elements.
    static constexpr Limits reply{512, 100000, 16 << 20};
    // A folder-tree reply: a status and the tree as one long text of base64.
    static constexpr Limits treeReply{512, 100000, qint64(512) << 20};
    // One file of the folder tree: an element per folder and per file of the account, nested as
    // the folders are (two levels per folder).
    static constexpr Limits treeFile{512, 4000000, qint64(512) << 20};

    struct Verdict
    {
        bool ok = true;
        // When not ok: true for markup that is not well-formed (line and column say where),
        // false for a document refused for its shape.
        bool malformed = false;
        qint64 line = 0;
        qint64 column = 0;
        QString reason;
    };

    static Verdict check(const QString &text, const Limits &limits);
    // Reads the device from its current position to its end; the position is restored
    // afterwards when the device allows it.
    static Verdict check(QIODevice *device, const Limits &limits);
};
