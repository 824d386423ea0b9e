#include "shell/status_line.h"

#include "gui/common/status_button.h"
#include "shell/status_window.h"
#include "shell/window_system.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTime>

namespace vyz {

namespace {

constexpr int StatusBarHeightMin = 19;

} // namespace

// The round link indicator in the status bar.
class LinkIndicator : public QWidget {
public:
    explicit LinkIndicator(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("PanelShapeLink"));
        setFixedSize(12, 13);
        colour_ = palette().color(QPalette::Button);
    }
    void setColour(const QColor& c) {
        colour_ = c;
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::black);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(1.5, 2.5, 8, 8));
    }

private:
    QColor colour_;
};

// The occupants are placed by hand (Layout), by the pixel rule of the four panels, rather than by
// the status bar's own layout.
StatusLine::StatusLine(QMainWindow& window) : QObject(&window), window_(window) {
    QStatusBar* bar = window.statusBar();
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(std::max(StatusBarHeightMin, window.fontMetrics().height() + 6));
    for (QFrame*& panel : panels_) {
        panel = new QFrame(bar);
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
    message_ = new StatusButton(bar);
    message_->setFlat(true);
    message_->setObjectName("sbStatus");
    message_->setFocusPolicy(Qt::NoFocus);
    connect(message_, &QPushButton::clicked, this, &StatusLine::ToggleHistory);
    panel1_ = new QLabel(bar);
    panel1_->setObjectName("StatusPanel1");
    progress_ = new QProgressBar(bar);
    progress_->setObjectName("ProgressBar1");
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setGeometry(0, 5, 136, 11);
    link_ = new LinkIndicator(bar);
    Layout();
}

void StatusLine::Layout() {
    QStatusBar* bar = window_.statusBar();
    const int height = bar->height();
    const int w1 = 140, w2 = 20;
    const int w0 = std::max(bar->width() - w1 - w2 - 20, 10);
    panels_[0]->setGeometry(0, 0, w0, height);
    panels_[1]->setGeometry(w0, 0, w1, height);
    panels_[2]->setGeometry(w0 + w1, 0, w2, height);
    panels_[3]->setGeometry(w0 + w1 + w2, 0, std::max(bar->width() - w0 - w1 - w2, 0), height);
    message_->setGeometry(1, 3, w0 - 2, height - 4);
    panel1_->setGeometry(w0 + 2, 1, w1 - 4, height - 2);
    progress_->move(w0 + 3, 5);
    link_->move(w0 + w1 + 6, (height - link_->height()) / 2);
}

void StatusLine::General(const QString& message) {
    const QTime now = QTime::currentTime();
    message_->SetMessage(message);
    QCoreApplication::processEvents();
    if (history_) history_->AppendLine(HistoryLine(now, message));
    QCoreApplication::processEvents();
}

void StatusLine::Plain(const QString& message) {
    message_->SetMessage(message);
    progress_->hide();
}

void StatusLine::PlaceHistory() {
    // Under a Wayland compositor the window stays where the compositor put it.
    if (!history_ || !history_->isVisible() || !WindowsPlaceable()) return;
    const QRect main = window_.frameGeometry();
    const QScreen* scr = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    const int screenHeight = scr ? scr->geometry().height() : 768;
    const QRect frame = history_->frameGeometry();
    const int h = frame.height();
    const int decorationWidth = frame.width() - history_->width();
    int top;
    if (h < screenHeight - main.top() - main.height())
        top = main.top() + main.height();
    else if (h < main.top())
        top = main.top() - h;
    else
        return;
    history_->move(main.left(), top);
    history_->resize(main.width() - decorationWidth, history_->height());
}

void StatusLine::ToggleHistory() {
    if (!history_) return;
    if (history_->isVisible()) {
        history_->hide();
    } else {
        history_->show();
        PlaceHistory();
    }
}

void StatusLine::MouseMoved() {
    const QPoint now = window_.pos();
    if (now == lastMouseMovePos_) return;
    PlaceHistory();
    lastMouseMovePos_ = now;
}

void StatusLine::SetLinkColour(const QColor& colour) {
    link_->setColour(colour);
}

QColor StatusLine::LinkColour() const {
    return link_->colour();
}

void StatusLine::SetPanel1Text(const QString& text) {
    panel1_->setText(text);
}

} // namespace vyz
