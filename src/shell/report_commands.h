// The report and the exports of the File menu: Print (the table as a paged report in the
// engine's preview, from which the operator prints and exports), and the CSV and map exports of
// the archive's records, written by the same exporters as the converter's.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QString;

namespace vyz {

enum class MapFormat;
class TForm1;
namespace report {
class Report;
}

class ReportCommands : public QObject {
    Q_OBJECT
public:
    // Wires Print; the two export commands join the File menu after Save.
    explicit ReportCommands(TForm1& window);

    void Print();
    void ExportCsv(); // asks for the CSV choices and the file
    void ExportMap(); // asks for the file; its filter or suffix chooses the format
    // Write the export to `path` without asking (a failure is shown); true when written.
    bool ExportCsvTo(const QString& path);
    bool ExportMapTo(const QString& path, MapFormat format);
    // What the printed report adds to the table (the analysis's lot summary and the lot map);
    // the window wires it.
    void SetPrintExtras(std::function<void(report::Report&)> extras) {
        printExtras_ = std::move(extras);
    }

private:
    void retitle();

    TForm1& window_;
    std::function<void(report::Report&)> printExtras_;
    QAction* exportCsv_;
    QAction* exportMap_;
};

} // namespace vyz
