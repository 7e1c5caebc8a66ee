// An address typed into the window or named by a list, from arbitrary bytes.

#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "WebAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl url = browser::WebAddressUrl(address);
    // What is taken is a URL, and a page on the network has a host to ask.
    const QString scheme = url.scheme();
    if (!url.isEmpty() && (!url.isValid() || ((scheme == "http" || scheme == "https") && url.host().isEmpty())))
        __builtin_trap();
    return 0;
}
