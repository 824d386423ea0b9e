#include "shell/viewer_commands.h"

#include "gui/common/message_box.h"
#include "gui/viewer/screenshot_window.h"
#include "shell/about_dialog.h"
#include "shell/docking.h"
#include "shell/main_window.h"
#include "shell/usb_readout.h"
#include "vyz_version.h"

#include <QLabel>

namespace vyz {

ViewerCommands::ViewerCommands(TForm1& window) : QObject(&window), window_(window) {
    connect(window.AScreenshot, &QAction::triggered, this, &ViewerCommands::Screenshot);
    connect(window.AAbout, &QAction::triggered, this, &ViewerCommands::About);
}

void ViewerCommands::Screenshot() {
    ViewerHost host;
    host.mainWindow = &window_;
    const WorkerEvents& events = window_.Usb().Events();
    host.events = {events.hScreenRdEvent, events.hScrReadedEvent};
    host.statusMessage = [this](const QString& text) { window_.SetStatusBarGeneral(text); };
    host.errorMessage = [this](const QString& text) {
        window_.SetStatusBarGeneral(text);
        ShowMessageBox(&window_, QMessageBox::Warning, window_.windowTitle(), text);
    };
    host.help = [this] { window_.AHelpExecute(); };
    auto* viewer = new TfrmScreenshot(std::move(host));
    new ToolWindowDock(viewer, &window_);
    viewer->show();
    // The first image is asked for as soon as the viewer is on the screen; the wait keeps the
    // interface responsive, and the viewer may be closed (and destroyed) during it.
    viewer->BtnGetPictureClick();
}

void ViewerCommands::About() {
    // The build date is split once, at the first showing.
    static const BuildDateTokens date = SplitBuildDate(QString::fromLatin1(version::BuildDate));
    TAboutBox box(&window_);
    box.ProductName->setText(window_.windowTitle());
    box.ShowVersion(QString::fromUtf8(version::InternalName),
                    QString::fromUtf8(version::FileVersion),
                    QString::fromUtf8(version::LegalCopyright), date);
    box.move(window_.geometry().center() - box.rect().center());
    box.exec();
}

} // namespace vyz
