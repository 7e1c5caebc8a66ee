/*
 * Each box here uses plain-text format, so an error message's characters are never read as markup.
 * RunModalBox serves the modal boxes through exec(). ShowUnownedMessage shows a non-modal box and
 * waits in a local QEventLoop until the box's finished signal, so the caller blocks while other
 * windows keep taking input. RunHandler is where any escaping error becomes ShowErrorBox.
 */
#include "Dialogs.h"

#include <QEventLoop>
#include <QMessageBox>
#include <new>

#include "Texts.h"

namespace {

int RunModalBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

void ShowInformation(const QString& text)
{
    RunModalBox(QMessageBox::NoIcon, Texts::ApplicationTitle(), text, QMessageBox::Ok);
}

bool AskOkCancel(const QString& text, const QString& caption)
{
    return RunModalBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void ShowUnownedMessage(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

QString ErrorBoxText(const QString& message)
{
    // The isEmpty test guards back(). "Disk full" becomes "Disk full."; "Done." stays as it is,
    // and so does "Failed!", since '!' sorts before '.'.
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + '.';
    return message;
}

void ShowErrorBox(const QString& message)
{
    RunModalBox(QMessageBox::Critical, Texts::ApplicationTitle(), ErrorBoxText(message), QMessageBox::Ok);
}

// With noexcept, anything thrown by ShowErrorBox itself would end the program through
// std::terminate.
void RunHandler(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (const std::bad_alloc&) {
        ShowErrorBox(Texts::OutOfMemory());
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorBox(Texts::UnknownError());
    }
}
