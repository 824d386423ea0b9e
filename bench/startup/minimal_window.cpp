// The references for the start-up benchmark: the least a Qt 6 Widgets program does to show a main
// window (an application object and an empty main window of the same size). With "--text" the
// window holds one line of text, so the font machinery starts too, as in any real window. With
// "--table" it holds what Qt itself needs to show a measurement table: a menu bar, a table view
// with two-line column titles and a status line (no tool bar, no program code).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(800, 600);
    const QByteArrayView mode = argc > 1 ? QByteArrayView(argv[1]) : QByteArrayView();
    if (mode == "--text") {
        window.setCentralWidget(new QLabel(QStringLiteral("Text"), &window));
    } else if (mode == "--table") {
        for (const char* title : {"File", "Read", "Port", "View", "Language", "Help"})
            window.menuBar()
                ->addMenu(QString::fromLatin1(title))
                ->addAction(QStringLiteral("Item"));
        auto* model = new QStandardItemModel(1, 8, &window);
        model->setHorizontalHeaderLabels({"Date and time", "Density\nkg/m^3", "Porosity\n%",
                                          "Temperature\n°C", "Thickness\nmm", "Mode",
                                          "Latitude\n(GLONASS/GPS)", "Longitude\n(GLONASS/GPS)"});
        auto* table = new QTableView(&window);
        table->setModel(model);
        window.setCentralWidget(table);
        window.statusBar()->addWidget(new QLabel(QStringLiteral("Ready"), &window));
    }
    window.show();
    return app.exec();
}
