#include "HeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

void ReturnFreedPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

HeapTrim::HeapTrim(QObject* parent) : QObject(parent)
{
    delay_.setSingleShot(true);
    delay_.setInterval(kDelayMs);
    connect(&delay_, &QTimer::timeout, this, &ReturnFreedPages);
}

void HeapTrim::soon()
{
    delay_.start();
}
