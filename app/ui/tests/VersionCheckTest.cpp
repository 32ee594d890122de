// The new-version check against a small HTTP server of the test's own on
// 127.0.0.1: no answer (time-out), bad answers, a newer version; the check
// never waits on the caller's thread; versions compare by their numbers.
#include "CVekAppState.h"
#include "CVekUpdateDialog.h"
#include "CVekVersionInfo.h"

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers each request with `response` (raw bytes), or never when empty.
class LocalServer : public QObject {
public:
    // Listening on port 0 lets the system pick a free port, which Address reads back through
    // serverPort, so tests never clash over a fixed port.
    explicit LocalServer(QByteArray response) : m_response(std::move(response)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the loop drains
            // them all and counts each in connections.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                // The socket is the context object, so this handler goes away together with the
                // socket.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    // Nothing is sent until the blank line that ends the request headers has
                    // arrived; with an empty response the socket stays open and silent, so the
                    // client can only stop at its own time-out.
                    if (!m_request.contains("\r\n\r\n") || m_response.isEmpty())
                        return; // keep the connection open and silent
                    socket->write(m_response);
                    // disconnectFromHost closes only after the written bytes are sent, matching
                    // the Connection: close header.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl Address() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/version-check.php").arg(m_server.serverPort()));
    }
    // The tests read this to prove exactly one request per check, or none when the check is off.
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_response;
    QByteArray m_request;
};

// Content-Length is the body's byte count: a 10-byte body gives "Content-Length: 10".
QByteArray Http(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The first product, coded Other, carries a higher version under a lower-case tag, so a newer
// result can only come from the Quillon element, whose li items make the change list.
QByteArray Document(const QByteArray& version) {
    return "<?xml version=\"1.0\"?><products>"
           "<product><code>Other</code><latestversion>9.9.9</latestversion></product>"
           "<product><code>Quillon</code><LatestVersion>" +
           version + "</LatestVersion><li>Faster copies</li><li>Fewer clicks</li></product></products>";
}

// The cases show that fetched follows the HTTP status, not the body: a 200 with a body that is not
// XML counts as fetched, a 500 does not; the change list is filled even when the version is the
// same.
TEST(VersionCheckTest, AnswersOfTheServer) {
    struct Case {
        const char* why;
        QByteArray response; // empty: the server never answers
        bool fetched;
        bool newer;
        QString changes;
    };
    const Case cases[] = {
        {"no answer ends at the time-out", {}, false, false, {}},
        {"an HTTP failure", Http("500 Internal Server Error", Document("4.1.10")), false, false, {}},
        {"a body that is not XML", Http("200 OK", "<html><body>maintenance"), true, false, {}},
        {"no element for the program", Http("200 OK", "<p><x><code>Other</code></x></p>"), true, false, {}},
        {"the same version", Http("200 OK", Document("4.1.7")), true, false,
         " - Faster copies\r\n - Fewer clicks\r\n"},
        {"a newer version by its numbers", Http("200 OK", Document("4.1.10")), true, true,
         " - Faster copies\r\n - Fewer clicks\r\n"},
    };
    for (const Case& c : cases) {
        LocalServer server(c.response);
        CVekVersionInfo info;
        QSignalSpy finished(&info, &CVekVersionInfo::Finished);
        // The 300 passed here is the time-out; the 10-second wait below is far longer, so the
        // no-answer case must end on that time-out.
        info.Start(server.Address(), 300);
        // The request runs while the caller's thread goes on.
        EXPECT_FALSE(info.IsFinished()) << c.why;
        // wait runs the event loop, which is also what lets the server on this same thread accept
        // and answer.
        ASSERT_TRUE(finished.wait(10000)) << c.why;
        EXPECT_EQ(finished.count(), 1) << c.why;
        EXPECT_EQ(server.connections, 1) << c.why;
        EXPECT_EQ(info.IsFetched(), c.fetched) << c.why;
        EXPECT_EQ(info.IsNewerVersion(), c.newer) << c.why;
        EXPECT_EQ(info.GetChangeList(), c.changes) << c.why;
    }
}

TEST(VersionCheckTest, ComparesVersionsByTheirNumbers) {
    struct Case {
        const char* latest;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"4.1.10", "4.1.7", true}, // as text "4.1.10" < "4.1.7"
        {"4.2", "4.1.7", true},     {"10.0.0", "4.1.7", true},   {"4.1.7.1", "4.1.7", true},
        {"4.1.7", "4.1.7", false},  {"4.1.7.0", "4.1.7", false}, {"4.1.6", "4.1.7", false},
        {"4.0.99", "4.1.7", false}, {"", "4.1.7", false},        {"4.1.x", "4.1.7", false},
        {"4..8", "4.1.7", false},   {" 4.1.8 ", "4.1.7", true},  {"-5", "4.1.7", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVekVersionInfo::IsNewer(c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
}

TEST(VersionCheckTest, ShowAgainOffMakesNoRequest) {
    LocalServer server(Http("200 OK", Document("4.1.10")));
    CVekAppState state;
    QObject owner;
    state.ShowAgain = 0;
    EXPECT_EQ(StartNewVersionCheck(&owner, &state, server.Address(), 300), nullptr);
    // Running the loop for 200 ms gives any stray request time to reach the server before
    // connections is counted.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(server.connections, 0);
}

TEST(VersionCheckTest, ANewerVersionShowsTheNoticeWithItsChanges) {
    LocalServer server(Http("200 OK", Document("4.1.10")));
    CVekAppState state;
    state.ShowAgain = 1;
    QObject owner;
    QString shown, changes;
    // The notice runs modally and holds the thread, so a 10 ms timer firing inside its loop reads
    // the dialog and rejects it to let the check finish.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* notice = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = notice->objectName();
            changes = notice->findChild<QPlainTextEdit*>("id2843")->toPlainText();
            notice->reject();
        }
    });
    poll.start(10);
    CVekVersionInfo* info = StartNewVersionCheck(&owner, &state, server.Address(), 2000);
    ASSERT_NE(info, nullptr);
    QSignalSpy finished(info, &CVekVersionInfo::Finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(shown, "dlg6360");
    // The change list's "\r\n" line ends show as "\n" in the text box.
    EXPECT_EQ(changes, " - Faster copies\n - Fewer clicks\n");
}

} // namespace
