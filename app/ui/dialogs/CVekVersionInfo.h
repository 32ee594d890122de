// CVekVersionInfo: the new-version check. It asks the maker's web site for
// the version document (an XML document with one element per product; the
// element whose first child holds "Quillon" lists "latestversion" and the
// "li" lines of the change list) and says whether that version is newer.
//
// Relies on QtNetwork and QtXml. Guarantees: the request runs
// asynchronously (the window keeps painting) and ends within the time-out;
// Finished is emitted exactly once per Start, on the thread that started it.
// No answer, an HTTP failure, a document that does not parse or names no
// newer version all end as "not newer" and show nothing. Versions compare by
// their numbers, part by part (4.1.10 is newer than 4.1.7); a version text
// that is not numbers is never newer.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class CVekVersionInfo : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultTimeoutMs = 10000;

    explicit CVekVersionInfo(QObject* parent = nullptr);
    ~CVekVersionInfo() override;

    // Starts the request (the maker's address when none is given).
    void Start(const QUrl& address = QUrl(), int timeoutMs = kDefaultTimeoutMs);
    bool IsFinished() const { return m_finished; }
    // True when the request got a document (whatever it held).
    bool IsFetched() const { return m_fetched; }

    // Reads the document's texts; an unreadable document leaves them empty.
    void ParseVersionInfo(const QByteArray& document);
    bool IsNewerVersion() const;
    QString GetCurrentVersion() const { return m_current; }
    QString GetLatestVersion() const { return m_latest; }
    QString GetChangeList() const { return m_changes; }

    // True when `latest` is a version of numbers greater than `current`.
    static bool IsNewer(const QString& latest, const QString& current);

signals:
    void Finished();

private:
    void OnReply(QNetworkReply* reply);

    QString m_current;
    QString m_latest;
    QString m_changes;
    bool m_finished = false;
    bool m_fetched = false;
    QNetworkAccessManager* m_network = nullptr;
};
