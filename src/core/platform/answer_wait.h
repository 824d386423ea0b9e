// Waiting on the window's side for the USB worker's answers, in one place. A party with a request
// out (the archive read, the display image requests) is looked at every 5 ms by one timer while
// nothing waits for it; a command that waits for its answer looks every millisecond (a wait of
// up to 1 ms on the answering event) and lets the window handle its events between the looks.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace vyz {

class AnswerWait : public QObject {
    Q_OBJECT
public:
    static AnswerWait& Instance();

    // `look(0)` runs every 5 ms until Unwatch(party) or until `party` is destroyed.
    void Watch(QObject* party, std::function<void(int waitMs)> look);
    void Unwatch(QObject* party);
    // The synchronous wait: until `done`, the window's events are handled and `look(1)` runs.
    static void Until(const std::function<bool()>& done,
                      const std::function<void(int waitMs)>& look);

private:
    AnswerWait();
    void lookAll();

    struct Party {
        QObject* party;
        std::function<void(int)> look;
    };
    std::vector<Party> parties_;
    QTimer timer_;
};

} // namespace vyz
