#pragma once

// An address as a browser's address bar reads it: after a web scheme "\" is
// a path separator (http:\\host is http://host), and a text without a scheme
// is completed. Pure: the text in, the URL the engine would load out.

#include <QString>
#include <QUrl>

namespace browser {

// The URL to load, or an empty one when the text names nothing the engine
// can load (it would drop such a load without a word, and it would never
// end): no URL at all, a network address without a host, with a host that
// looks like an IPv4 address and is none or with an IPv6 zone, an escaped NUL
// in the path.
QUrl WebAddressUrl(const QString& address);

}  // namespace browser
