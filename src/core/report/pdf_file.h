// A PDF file put together object by object in memory: numbered objects, streams (compressed),
// the cross-reference table and the trailer. What the objects say is the caller's business.
#pragma once

#include <QByteArray>
#include <QList>

namespace vyz::report {

class PdfFile {
public:
    PdfFile();

    // A new object number; its object may be written later.
    int Reserve();
    // Writes object `id` with the body `body` (a dictionary, an array, ...).
    void Object(int id, const QByteArray& body);
    // Writes object `id` as a stream of `data`, deflated unless `deflate` is false, with
    // `dictionary` (the entries inside "<< >>" besides the length and the filter).
    void Stream(int id, const QByteArray& dictionary, const QByteArray& data, bool deflate = true);
    // The file needs PDF 1.`minor` at least (1.4 otherwise).
    void RequireVersion(char minor);
    // The whole file, with the catalogue `root` and the document information `info`.
    QByteArray Finish(int root, int info);

private:
    void begin(int id);

    QByteArray out_;
    QList<qint64> offsets_; // of object i + 1; -1 while not written
};

// Appends `v` as a PDF number (up to three decimals, no exponent) and a blank.
void AppendNumber(QByteArray& out, double v);
// A PDF text string of `text` (UTF-16, big-endian, with its byte order mark), in hexadecimal.
QByteArray PdfTextString(const QString& text);

} // namespace vyz::report
