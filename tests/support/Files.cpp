/*
 * Reads or writes a whole file in one call: reading gives empty bytes on any failure, and writing
 * fails the current Qt test.
 */
#include "Files.h"

#include <QFile>
#include <QTest>

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
