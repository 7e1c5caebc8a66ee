#include "WebAddress.h"

#include <QStringList>
#include <algorithm>
#include <optional>

namespace browser {

namespace {

bool IsWebScheme(const QString& scheme)
{
    static const QStringList kSchemes{"http", "https", "ftp", "file", "ws", "wss"};
    return kSchemes.contains(scheme.toLower());
}

bool IsHexPrefixed(QStringView text)
{
    return text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
}

bool IsDigitOfBase(QChar c, int base)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
}

// Written as a part of an IPv4 address is: ASCII decimal digits, or hex ones
// after 0x (none at all is 0).
bool LooksNumeric(QStringView label)
{
    const bool hex = IsHexPrefixed(label);
    const QStringView digits = hex ? label.mid(2) : label;
    return (hex || !digits.isEmpty()) &&
           std::all_of(digits.begin(), digits.end(), [&](QChar c) { return IsDigitOfBase(c, hex ? 16 : 10); });
}

// A part of an IPv4 address as written: hex after 0x, octal after 0,
// decimal else; nothing when it is none or too large to be one.
std::optional<quint64> IPv4PartValue(QStringView part)
{
    if (!LooksNumeric(part))
        return std::nullopt;
    int base = 10;
    if (IsHexPrefixed(part)) {
        base = 16;
        part = part.mid(2);
        if (part.isEmpty())
            return 0;
    } else if (part.size() > 1 && part.front() == QLatin1Char('0')) {
        base = 8;
        part = part.mid(1);
    }
    bool ok = false;
    const quint64 value = part.toULongLong(&ok, base);
    return ok ? std::optional(value) : std::nullopt;
}

// Whether a host that ends in a number (127.1, 0x7f000001, a.1) is an IPv4
// address in one of its written forms: the engine takes any other for no
// address at all.
bool IsNumericHostAnAddress(const QString& host)
{
    QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() > 1 && parts.back().isEmpty())
        parts.removeLast();
    if (host.contains(QLatin1Char(':')) || !LooksNumeric(parts.back()))
        return true;  // an IPv6 address, or a name
    if (parts.size() > 4)
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<quint64> value = IPv4PartValue(parts[i]);
        const quint64 limit = i + 1 < parts.size() ? 255 : (quint64(1) << (8 * (5 - parts.size()))) - 1;
        if (!value || *value > limit)
            return false;
    }
    return true;
}

// The engine drops a load it cannot parse without a word, and such a load
// would never end: a network address without a host, with a host that looks
// like an IPv4 address and is none or with an IPv6 address's zone (the
// engine knows none), or an escaped NUL in the path.
bool EngineCanLoad(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    if (IsWebScheme(scheme) && scheme != QLatin1String("file") && host.isEmpty())
        return false;
    return IsNumericHostAnAddress(host) && !host.contains(QLatin1Char('%')) &&
           !url.path(QUrl::FullyEncoded).contains(QLatin1String("%00"));
}

}  // namespace

QUrl WebAddressUrl(const QString& address)
{
    const qsizetype colon = address.indexOf(':');
    QString text = address;
    if (colon > 0 && IsWebScheme(address.left(colon)))
        text.replace('\\', '/');
    QUrl url(text, QUrl::TolerantMode);
    if (url.isValid() && url.scheme().isEmpty())
        url = QUrl::fromUserInput(text.trimmed());
    return url.isValid() && !url.isEmpty() && EngineCanLoad(url) ? url : QUrl();
}

}  // namespace browser
