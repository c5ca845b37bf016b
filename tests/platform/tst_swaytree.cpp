// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortalScreenshot.h"
#include "SwayIpc.h"
#include "SwayTree.h"

#include <QtTest>

namespace {

// A tree as sway 1.7 answers GET_TREE, cut to the fields that matter: root, an output, a
// workspace with a split container holding two windows, and a floating window.
QByteArray tree(const QString &focusedName)
{
    // Children go in through extra as finished JSON, so the tree is built from the leaves up to
    // the root.
    const auto node = [&focusedName](const QString &name, const QString &type, const QString &extra,
                                     const QString &rect) {
        // All five values are filled in by one arg() call, so a percent sign inside an inserted
        // child is not taken for a placeholder. A focusedName that matches no node leaves the
        // whole tree unfocused.
        return QStringLiteral(R"({"name":"%1","type":"%2","focused":%3,"rect":%4%5})")
            .arg(name, type, name == focusedName ? QStringLiteral("true") : QStringLiteral("false"),
                 rect, extra);
    };
    const QString left = node("left", "con", R"(,"app_id":"foot","pid":11,"nodes":[])",
                              R"({"x":0,"y":30,"width":960,"height":1050})");
    // app_id is null here, so a window cannot be recognised by that field alone.
    const QString right =
        node("right", "con", R"(,"app_id":null,"window":4194307,"pid":12,"nodes":[])",
             R"({"x":960,"y":30,"width":960,"height":1050})");
    const QString split =
        node("split", "con", R"(,"layout":"splith","nodes":[)" + left + "," + right + "]",
             R"({"x":0,"y":30,"width":1920,"height":1050})");
    // Hangs under the workspace's floating_nodes, not its nodes, so a search that follows only
    // nodes would miss it.
    const QString floating =
        node("float", "floating_con", R"(,"app_id":"pavucontrol","pid":13,"nodes":[])",
             R"({"x":1100,"y":200,"width":400,"height":300})");
    const QString workspace =
        node("1", "workspace", R"(,"nodes":[)" + split + R"(],"floating_nodes":[)" + floating + "]",
             R"({"x":0,"y":30,"width":1920,"height":1050})");
    const QString output = node("HEADLESS-1", "output", R"(,"nodes":[)" + workspace + "]",
                                R"({"x":0,"y":0,"width":1920,"height":1080})");
    return node("root", "root", R"(,"nodes":[)" + output + "]",
                R"({"x":0,"y":0,"width":1920,"height":1080})")
        .toUtf8();
}

} // namespace

// Tests the parts of the sway and portal support that need no running compositor: finding the
// focused window in a GET_TREE answer, laying out an IPC message, and building the path of a
// portal request. The inputs are fixed bytes and strings, and the last test removes the one
// environment variable that could lead to a real sway.
class TestSwayTree : public QObject
{
    Q_OBJECT

private slots:
    void focusedWindow_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("Wayland window in a split") << tree("left") << QRect(0, 30, 960, 1050);
        QTest::newRow("XWayland window (app_id null, X window id)")
            << tree("right") << QRect(960, 30, 960, 1050);
        QTest::newRow("floating window") << tree("float") << QRect(1100, 200, 400, 300);
        // The workspace has focus and a rectangle of its own, yet the result is empty: focus alone
        // does not make a node a window.
        QTest::newRow("empty workspace focused: no window") << tree("1") << QRect();
        // The split has type con just like a window, but it has children and no pid.
        QTest::newRow("a split container focused: no single window") << tree("split") << QRect();
        QTest::newRow("output focused") << tree("HEADLESS-1") << QRect();
        QTest::newRow("nothing focused") << tree("none") << QRect();
        QTest::newRow("not JSON") << QByteArray("i3-ipc garbage") << QRect();
        QTest::newRow("empty reply") << QByteArray() << QRect();
        // This parses as JSON, but its top level is not an object.
        QTest::newRow("JSON array instead of a tree") << QByteArray("[1,2]") << QRect();
        // The position (5, 5) must not leak out: without a size the result is a null rectangle,
        // not an empty one at that place.
        QTest::newRow("focused window without a size")
            << QByteArray(R"({"type":"root","nodes":[{"type":"con","focused":true,"pid":1,)"
                          R"("rect":{"x":5,"y":5,"width":0,"height":0}}]})")
            << QRect();
    }

    void focusedWindow()
    {
        QFETCH(QByteArray, json);
        QFETCH(QRect, expected);
        QCOMPARE(SwayTree::focusedWindowRect(json), expected);
    }

    void treeTooDeepIsNotWalked()
    {
        // Taken alone, this node is a valid focused window at (1, 2) of 3 by 4, so an empty result
        // can come only from its depth.
        QByteArray json = R"({"type":"con","focused":true,"pid":1,)"
                          R"("rect":{"x":1,"y":2,"width":3,"height":4}})";
        // Each round wraps the tree once more, which leaves the window below 200 containers.
        for (int i = 0; i < 200; ++i)
            json = R"({"type":"con","nodes":[)" + json + "]}";
        QCOMPARE(SwayTree::focusedWindowRect(json), QRect());
    }

    void messageLayout()
    {
        const QByteArray message = SwayIpc::encode(SwayIpc::GetTree, "ab");
        QCOMPARE(message.left(6), QByteArray("i3-ipc"));
        // Six bytes of magic, four of length, four of type and two of payload: 16 in all.
        QCOMPARE(message.size(), 6 + 4 + 4 + 2);
        quint32 length = 0;
        quint32 type = 0;
        // Copied with memcpy because offset 6 is not aligned for a quint32. Both numbers are in
        // the machine's own byte order.
        memcpy(&length, message.constData() + 6, 4);
        memcpy(&type, message.constData() + 10, 4);
        // The length counts the payload "ab" alone, not the 14 bytes before it.
        QCOMPARE(length, 2u);
        QCOMPARE(type, 4u);
        QCOMPARE(message.right(2), QByteArray("ab"));
    }

    void portalRequestPath_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("expected");
        // D-Bus path elements allow only letters, digits and underscores, so the colon is dropped
        // and each dot replaced: ":1.42" becomes "1_42".
        QTest::newRow("unique name") << ":1.42"
                                     << "/org/freedesktop/portal/desktop/request/1_42/tok";
        QTest::newRow("several dots") << ":1.2.3"
                                      << "/org/freedesktop/portal/desktop/request/1_2_3/tok";
    }

    void portalRequestPath()
    {
        QFETCH(QString, sender);
        QFETCH(QString, expected);
        QCOMPARE(PortalScreenshot::requestPath(sender, QStringLiteral("tok")), expected);
    }

    void withoutSwayThereIsNoWindow()
    {
        // Cleared so the result is the same when the tests run inside a sway session.
        qunsetenv("SWAYSOCK");
        QVERIFY(!SwayIpc::isAvailable());
        QCOMPARE(SwayIpc::focusedWindowRect(), QRect());
    }
};

QTEST_GUILESS_MAIN(TestSwayTree)
#include "tst_swaytree.moc"
