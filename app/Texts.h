#pragma once

// The window's texts. Russian is their own language; another comes from the
// translation installed at start-up (Translation.h), so each text is looked
// up where it is used rather than kept.

#include <QCoreApplication>
#include <QString>

class Texts {
    Q_DECLARE_TR_FUNCTIONS(Texts)

public:
    // The caption of information messages and error boxes, and the taskbar
    // text. (Not Qt's applicationDisplayName, which Qt appends to captions.)
    static QString ApplicationTitle();
    static QString WindowCaption();
    static QString AddressExample();
    static QString ControlPanel();
    static QString Label1Caption();
    static QString SpinButton();
    static QString AboutPanel();
    static QString AboutText();
    static QString HintStop();
    static QString HintContinue();
    static QString EmptyAddress();
    static QString PageLoaded();
    static QString StopCaption();
    static QString ContinueCaption();
    static QString EnoughQuestion();
    static QString EnoughCaption();
    static QString DizzyJoke();
    static QString PageCrashed();
    static QString OutOfMemory();
    static QString UnknownError();
    static QString SandboxRefusedAsRoot();
};
