#include "core/report/pdf_file.h"

#include <QCryptographicHash>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vyz::report {

PdfFile::PdfFile() {
    // A comment of bytes above 127 tells file-transfer programs the file is binary.
    out_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
}

int PdfFile::Reserve() {
    offsets_.append(-1);
    return int(offsets_.size());
}

void PdfFile::RequireVersion(char minor) {
    out_[7] = std::max(out_[7], minor);
}

void PdfFile::begin(int id) {
    offsets_[id - 1] = out_.size();
    out_ += QByteArray::number(id) + " 0 obj\n";
}

void PdfFile::Object(int id, const QByteArray& body) {
    begin(id);
    out_ += body;
    out_ += "\nendobj\n";
}

void PdfFile::Stream(int id, const QByteArray& dictionary, const QByteArray& data, bool deflate) {
    begin(id);
    if (!deflate) {
        out_ +=
            "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n";
        out_ += data;
        out_ += "\nendstream\nendobj\n";
        return;
    }
    // Qt's zlib stream without its four-byte length in front: what FlateDecode reads. The
    // fastest level: a full archive's pages come out a fifth larger than at the default level,
    // in a quarter of the time.
    const QByteArray packed = qCompress(data, 1);
    const qsizetype length = packed.size() - 4;
    out_ += "<< " + dictionary + " /Length " + QByteArray::number(length) +
            " /Filter /FlateDecode >>\nstream\n";
    out_.append(packed.constData() + 4, length);
    out_ += "\nendstream\nendobj\n";
}

QByteArray PdfFile::Finish(int root, int info) {
    const qsizetype xref = out_.size();
    out_ += "xref\n0 " + QByteArray::number(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char entry[24];
    for (const qint64 offset : offsets_) {
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
        out_ += entry;
    }
    // The file's identifier: a digest of its contents.
    const QByteArray id = QCryptographicHash::hash(out_, QCryptographicHash::Md5).toHex().toUpper();
    out_ += "trailer\n<< /Size " + QByteArray::number(offsets_.size() + 1) + " /Root " +
            QByteArray::number(root) + " 0 R /Info " + QByteArray::number(info) + " 0 R /ID [<" +
            id + "> <" + id + ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return std::move(out_);
}

void AppendNumber(QByteArray& out, double v) {
    // Thousandths of a point are far below what any device shows.
    long long n = std::llround(v * 1000);
    char text[32];
    char* end = text + sizeof text;
    char* p = end;
    *--p = ' ';
    const bool negative = n < 0;
    if (negative) n = -n;
    int fraction = int(n % 1000);
    n /= 1000;
    if (fraction != 0) {
        int digits = 3;
        while (fraction % 10 == 0)
            fraction /= 10, --digits;
        while (digits-- > 0) {
            *--p = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (negative) *--p = '-';
    out.append(p, end - p);
}

QByteArray PdfTextString(const QString& text) {
    QByteArray out = "<FEFF";
    for (const QChar c : text) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%04X", unsigned(c.unicode()));
        out += hex;
    }
    return out + '>';
}

} // namespace vyz::report
