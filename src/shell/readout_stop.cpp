#include "shell/readout_stop.h"

#include "core/platform/text_string.h"
#include "core/record/text_pair.h"
#include "shell/main_window.h"

#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

namespace vyz {

namespace {

const TextPair ReadStopped{"Чтение данных остановлено, таблица не изменена",
                           "Data read stopped, the table is unchanged"};
const TextPair StopCommandText{"Остановить чтение", "Stop reading"};

} // namespace

ReadoutStop::ReadoutStop(TForm1& window, QMenu* deviceMenu)
    : QObject(&window), window_(window), deviceMenu_(deviceMenu) {}

void ReadoutStop::SetRunning(bool running, bool lockPorts) {
    if (!stop_) {
        stop_ = new QAction(this);
        stop_->setObjectName("AStopRead");
        stop_->setShortcut(Qt::Key_Escape);
        stop_->setShortcutContext(Qt::WindowShortcut);
        window_.addAction(stop_);
        deviceMenu_->addAction(stop_);
        connect(stop_, &QAction::triggered, this, [this] { requested_ = true; });
        button_ = new QToolButton(window_.statusBar());
        button_->setObjectName("btnStopRead");
        button_->setDefaultAction(stop_);
        button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        window_.statusBar()->addPermanentWidget(button_);
    }
    requested_ = false;
    // A file open or a USB read may have hidden the progress bar; every read-out shows it.
    if (running) window_.ProgressBar1()->show();
    stop_->setText(Text(StopCommandText));
    stop_->setVisible(running);
    button_->setVisible(running);
    window_.SetArchiveBusy(running);
    if (!lockPorts) return;
    window_.AUSB->setEnabled(!running);
    for (QAction* a : window_.ACOM)
        a->setEnabled(!running);
}

QString ReadoutStop::StoppedText() const {
    return Text(ReadStopped);
}

} // namespace vyz
