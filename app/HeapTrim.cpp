#include "HeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Large blocks from the heap rather than from mappings of their own, which go
// back to the system as soon as they are freed; up to 32 MiB free at the
// heap's top stays there until our trim.
void KeepFreedPagesUntilTrimmed()
{
#if defined(__GLIBC__)
    constexpr int kKept = 32 << 20;  // also the largest block the C library lets the heap serve
    mallopt(M_MMAP_THRESHOLD, kKept);
    mallopt(M_TRIM_THRESHOLD, kKept);
#endif
}

void ReturnFreedPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

HeapTrim::HeapTrim(QObject* parent) : QObject(parent)
{
    KeepFreedPagesUntilTrimmed();
    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, &ReturnFreedPages);
}

void HeapTrim::soon()
{
    delay_.start(kDelayMs);
}

void HeapTrim::afterReading()
{
    delay_.start(kReadingMs);
}
