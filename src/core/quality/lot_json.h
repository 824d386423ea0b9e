// What the readers of calibrations and rule sets share: the problem they report about untrusted
// input (a text pair with its arguments and, for text files, the line), and the checked reading
// of JSON fields, which stops at the first field that is missing, of the wrong kind or out of
// range and names it.
#pragma once

#include "core/record/text_pair.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace vyz::analysis {

// An argument of a problem's text: a value as it stands, or a text in each language.
struct ProblemArg {
    ProblemArg(const QString& value) : ru(value), en(value) {}
    ProblemArg(const TextPair& pair)
        : ru(QString::fromUtf8(pair.ru)), en(QString::fromUtf8(pair.en)) {}
    ProblemArg(QString russian, QString english) : ru(std::move(russian)), en(std::move(english)) {}
    QString ru, en;
    const QString& In(int lang) const { return lang == 0 ? ru : en; }
};
using ProblemArgs = std::vector<ProblemArg>;

struct Problem {
    TextPair text{nullptr, nullptr};
    ProblemArgs args; // %1, %2, ... of the text
    int line = 0;     // 1-based line of a text file it was found on; 0: none
    explicit operator bool() const { return text.ru != nullptr; }
    QString Text(int lang) const;
};
Problem MakeProblem(const TextPair& text, ProblemArgs args = {}, int line = 0);

// Files larger than this are not read as calibrations, site lists or rule sets.
inline constexpr qsizetype MaxInputBytes = 4 << 20;

// The top-level object of `bytes`, which must name `format` in its "format" field and a
// "formatVersion" from 1 to `newestVersion`; `notThisKind` is the problem when it is not such a
// file at all.
std::optional<QJsonObject> ReadJsonDocument(const QByteArray& bytes, const char* format,
                                            int newestVersion, const TextPair& notThisKind,
                                            Problem* problem);
// A JSON document of `object` with the format's name and version first.
QByteArray WriteJsonDocument(QJsonObject object, const char* format, int version);

// Checked reads from one object; `path` names it in problems ("sites[2]"). After the first
// problem every read returns nothing and the problem stays the first one.
class JsonFields {
public:
    JsonFields(const QJsonObject& object, QString path, Problem* problem)
        : object_(object), path_(std::move(path)), problem_(problem) {}

    bool Failed() const { return problem_ && *problem_; }
    QString String(const char* key, int maxLength, bool required);
    // A finite number; null or absent gives nullopt (a problem only when required).
    std::optional<double> Number(const char* key, bool required);
    std::optional<int> Integer(const char* key, int min, int max);
    std::optional<QJsonArray> Array(const char* key, int maxItems, bool required);
    std::optional<QJsonObject> Object(const char* key, bool required);
    // One of `names` (a null-terminated list), as its index.
    std::optional<int> Choice(const char* key, const char* const* names);
    void Fail(const TextPair& text, ProblemArgs args);
    QString Name(const char* key) const;

private:
    std::optional<QJsonValue> value(const char* key, bool required);

    QJsonObject object_;
    QString path_;
    Problem* problem_;
};

} // namespace vyz::analysis
