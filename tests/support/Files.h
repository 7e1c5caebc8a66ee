#pragma once

#include <QByteArray>
#include <QString>

// The whole file, or empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// Creates or replaces the file with bytes (a Qt Test failure when it cannot).
void WriteFile(const QString& path, const QByteArray& bytes);
