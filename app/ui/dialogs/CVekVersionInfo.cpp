// CVekVersionInfo: one GET with a transfer time-out, then the document read
// with QDomDocument.
#include "CVekVersionInfo.h"

#include "ProgramConstants.h"
#include "ShellSeams.h"

#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

namespace {

// A product element is read only when its first child element has exactly this text.
const QString kProductCode = QStringLiteral("Quillon");

// The version's numbers, or an empty list when a part is not a number.
QList<qulonglong> VersionNumbers(const QString& text) {
    // "2.10.3" gives [2, 10, 3]. "2.x", "1..2" and "+1" all give an empty list, because each part
    // must be non-empty, start with a digit and parse as a number.
    QList<qulonglong> numbers;
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    for (const QString& part : parts) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        if (!ok || part.isEmpty() || !part.front().isDigit()) return {};
        numbers.append(n);
    }
    return numbers;
}

} // namespace

CVekVersionInfo::CVekVersionInfo(QObject* parent)
    : QObject(parent), m_current(QString::fromUtf16(quillon::kVersionText)) {}

CVekVersionInfo::~CVekVersionInfo() = default;

// The results are reset so a repeated Start never reports the previous ones. The network manager
// is made once and reused.
void CVekVersionInfo::Start(const QUrl& address, int timeoutMs) {
    m_finished = false;
    m_fetched = false;
    m_latest.clear();
    m_changes.clear();
    if (m_network == nullptr) m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(address.isEmpty() ? QUrl(QString::fromUtf16(quillon::kVersionCheckAddress))
                                              : address);
    // A server that accepts and never answers ends the check too.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnReply(reply); });
}

void CVekVersionInfo::OnReply(QNetworkReply* reply) {
    // deleteLater keeps the reply valid while it is read below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0, meaning no HTTP status, is accepted; otherwise only 2xx is. On failure
    // m_latest stays empty, so IsNewerVersion is false, and Finished is emitted either way.
    if (reply->error() == QNetworkReply::NoError && (status == 0 || (status >= 200 && status < 300))) {
        m_fetched = true;
        ParseVersionInfo(reply->readAll());
    }
    m_finished = true;
    emit Finished();
}

void CVekVersionInfo::ParseVersionInfo(const QByteArray& document) {
    m_latest.clear();
    m_changes.clear();
    QDomDocument dom;
    // A document that does not parse leaves both results empty.
    if (!dom.setContent(document)) return;
    const QDomElement root = dom.documentElement();
    // Every child of the root may be the product's element, the first too.
    for (QDomElement product = root.firstChildElement(); !product.isNull();
         product = product.nextSiblingElement()) {
        const QDomElement code = product.firstChildElement();
        // A product element with no child element ends the search.
        if (code.isNull()) return;
        if (code.text() != kProductCode) continue;
        // A later latestversion overwrites an earlier one. Each li is appended as " - text"
        // followed by CR LF.
        for (QDomElement e = code.nextSiblingElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName().compare(QStringLiteral("latestversion"), Qt::CaseInsensitive) == 0)
                m_latest = e.text();
            else if (e.tagName().compare(QStringLiteral("li"), Qt::CaseInsensitive) == 0)
                m_changes += QStringLiteral(" - %1\r\n").arg(e.text());
        }
        // Only the first matching product is read.
        return;
    }
}

// Parts are compared as numbers, one by one, with missing parts counting as 0. "1.10" against
// "1.9" is newer, while "1.2" against "1.2.0" is equal and so false. An unreadable version on
// either side also gives false.
bool CVekVersionInfo::IsNewer(const QString& latest, const QString& current) {
    const QList<qulonglong> a = VersionNumbers(latest);
    const QList<qulonglong> b = VersionNumbers(current);
    if (a.isEmpty() || b.isEmpty()) return false;
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qulonglong x = i < a.size() ? a[i] : 0;
        const qulonglong y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

bool CVekVersionInfo::IsNewerVersion() const {
    return IsNewer(m_latest, m_current);
}
