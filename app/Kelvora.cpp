// Kelvora: spins a web page.

#include <QApplication>
#include <QScreen>
#include <cfenv>
#include <cstdio>
#include <string>
#include <variant>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

#include "CaptureService.h"
#include "CommandLine.h"
#include "Dialogs.h"
#include "CompareCommand.h"
#include "GalleryFile.h"
#include "HeadlessCommands.h"
#include "OwnFolder.h"
#include "EngineNeeds.h"
#include "TerminationSignals.h"
#include "Texts.h"
#include "TextureSeam.h"
#include "Translation.h"
#include "UnitMain.h"

namespace {

// All floating-point exceptions masked, extended precision, round to nearest:
// faults in the graphics libraries give infinities or NaNs instead of traps.
void MaskFloatingPointExceptions()
{
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__i386__) || defined(__x86_64__)
    const fpu_control_t controlWord = 0x133F;
    __fpu_control = controlWord;  // the default for threads started from here on
    _FPU_SETCW(controlWord);
#endif
    // SSE and other units start with every exception masked already.
}

// Qt on Wayland takes a window whose last frame the compositor has not
// acknowledged within 100 ms for hidden, until it does. The page and the
// spinning view lie in windows inside the main one, and count as shown only
// while it does: after a stall of the compositor that held up both, an inner
// window whose acknowledgement came first was never drawn again (the page
// froze). Without the time limit the acknowledgements still pace the drawing.
// Set before any window is made; a user's own setting stands.
void KeepDrawingThroughCompositorStalls()
{
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT"))
        qputenv("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT", "0");
}

void ShowCentred(QWidget& window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
}

constexpr int kExitUsage = 2;

std::string ProgramName(const char* argv0)
{
    const std::string path = argv0 ? argv0 : "kelvora";
    return path.substr(path.rfind('/') + 1);
}

int RunWindow(int argc, char* argv[], const std::string& program)
{
    MaskFloatingPointExceptions();
    KeepDrawingThroughCompositorStalls();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvora"));
    InstallTranslation(ChooseWindowLanguage());
    // Said before the window shows: the engine would end the program at its start.
    if (const auto refusal = browser::SandboxRefusal()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), refusal->c_str());
        ShowErrorBox(*refusal == browser::kSandboxRefusedAsRoot ? Texts::SandboxRefusedAsRoot()
                                                                : QString::fromStdString(*refusal));
        return 1;
    }
    InstallTextureSeam();
    TForm1 form;
    Form1 = &form;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &form, [&form] {
        form.close();
        QCoreApplication::exit(0);  // ends the loop of a message box still open, too
    });
    ShowCentred(form);
    return application.exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string program = ProgramName(argv[0]);
    const auto parsed = request::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* refused = std::get_if<request::UsageError>(&parsed)) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), refused->message.c_str(), request::UsageText(program).c_str());
        return kExitUsage;
    }
    const request::Command& command = std::get<request::Command>(parsed);
    switch (command.action) {
    case request::Command::Action::Help:
        std::fputs(request::HelpText(program).c_str(), stdout);
        return 0;
    case request::Command::Action::Version:
        std::printf("%s %s\n", program.c_str(), KELVORA_VERSION);
        return 0;
    case request::Command::Action::Snapshot:
        MaskFloatingPointExceptions();
        return cli::RunSnapshot(command, argv[0]);
    case request::Command::Action::Record:
        MaskFloatingPointExceptions();
        return cli::RunRecord(command, argv[0]);
    case request::Command::Action::Serve:
        MaskFloatingPointExceptions();
        return service::RunService(command, argv[0]);
    case request::Command::Action::Gallery:
        return cli::RunGallery(command);
    case request::Command::Action::Compare:
        return cli::RunCompare(command);
    case request::Command::Action::Window:
        break;
    }
    if (command.ownFolder) {
        const std::string refused = cli::EnterOwnFolder();
        if (!refused.empty()) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), refused.c_str());
            return 1;
        }
    }
    return RunWindow(argc, argv, program);
}
